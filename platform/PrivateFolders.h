#pragma once

#include <juce_core/juce_core.h>

namespace nurvo::platform
{

// Every folder below is made readable by the user alone (mode 0700), so other users can neither read
// nor plant files in it.

// Creates the folder and any missing parents. Existing folders keep their mode. True when the folder
// exists afterwards.
bool createPrivateFolder(const juce::File& folder);

// A new folder named prefix + six random characters (made by mkdtemp, so never one that existed), under
// $XDG_RUNTIME_DIR or else the user's cache folder ($XDG_CACHE_HOME, ~/.cache). An empty file when it
// cannot be made.
juce::File createUniquePrivateFolder(const juce::String& prefix);

} // namespace nurvo::platform
