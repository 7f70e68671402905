#pragma once

#include <juce_core/juce_core.h>

namespace nurvo::platform
{

// Moves everything below `from` into `to` without replacing anything `to` already holds: an entry that `to`
// lacks is renamed into place (a folder as a whole), a folder present in both is merged the same way, and
// every folder of `from` that ends up empty is removed. Links are moved as links, never followed. An entry
// present in both, or one that cannot be renamed, stays where it was, so nothing is lost.
void mergeFolderInto(const juce::File& from, const juce::File& to);

// Moves a file to where it now belongs when it is still only at its earlier place.
void moveFileOnce(const juce::File& earlier, const juce::File& current);

// The product's folder in the user's data folder, after taking in what the earlier spelling of the maker's
// folder ("ZorvaneSound") held there. Cheap when there is nothing to take in, so it is called on every use.
juce::File userProductDataFolder();

} // namespace nurvo::platform
