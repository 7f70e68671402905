#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace nurvo::engine
{

// The folders that model files are looked for in; an empty file means "not available".
// Only `user` is ever written to.
struct ModelPlaces
{
    juce::File custom;               // NURVO_MODELS_DIR, read-only
    std::vector<juce::File> machine; // the per-machine models folders in search order, read-only
    juce::File user;                 // the per-user models folder, where downloads go
};

} // namespace nurvo::engine
