#pragma once

#include <juce_core/juce_core.h>

namespace nurvo::engine
{

// The three folders that model files are looked for in; an empty file means "not available".
// Only `user` is ever written to.
struct ModelPlaces
{
    juce::File custom;  // NURVO_MODELS_DIR, read-only
    juce::File machine; // the per-machine models folder, read-only
    juce::File user;    // the per-user models folder, where downloads go
};

} // namespace nurvo::engine
