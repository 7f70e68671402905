#pragma once

#include "testing/ScratchFolder.h"

#include <juce_core/juce_core.h>

namespace nurvo::testing
{

// A scratch folder seen as a juce::File, removed at the end of the test.
struct TempFolder
{
    TempFolder() : scratch("nurvo-engine-test-"), folder(juce::String(scratch.path().string())) {}
    juce::File operator/(const char* name) const { return folder.getChildFile(name); }

    ScratchFolder scratch;
    juce::File folder;
};

} // namespace nurvo::testing
