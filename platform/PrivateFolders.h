#pragma once

#include <juce_core/juce_core.h>

namespace nurvo::platform
{

// Creates the folder and any missing parents, each new one readable by the user alone (mode 0700).
// Existing folders keep their mode. True when the folder exists afterwards.
bool createPrivateFolder(const juce::File& folder);

} // namespace nurvo::platform
