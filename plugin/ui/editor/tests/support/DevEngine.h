#pragma once

#include "plugin/processor/NurvoProcessor.h"
#include "testing/ScopedEnvironment.h"

#include <juce_core/juce_core.h>

namespace nurvo::ui::testing
{

// The per-user folders of a test that analyses for real, all inside its temporary folder; the engine's
// models come from the development engine, not from a download.
struct ScratchUserFolders
{
    explicit ScratchUserFolders(const juce::File& root)
        : config("XDG_CONFIG_HOME", root.getChildFile("config").getFullPathName().toRawUTF8()),
          data("XDG_DATA_HOME", root.getChildFile("data").getFullPathName().toRawUTF8()),
          cache("XDG_CACHE_HOME", root.getChildFile("cache").getFullPathName().toRawUTF8()),
          runtime("XDG_RUNTIME_DIR", root.getChildFile("runtime").getFullPathName().toRawUTF8()),
          models("NURVO_MODELS_DIR", nullptr)
    {
    }

    nurvo::testing::ScopedEnvironment config, data, cache, runtime, models;
};

inline bool devEngineBuilt()
{
    return juce::File(NURVO_DEV_ENGINE_DIR).getChildFile("nurvo-worker").existsAsFile();
}

// The processor analyses with the worker and the development engine, caching inside `temp`.
inline void connectDevEngine(NurvoProcessor& processor, const juce::File& temp)
{
    engine::EngineOptions options;
    options.engineFolder = juce::File(NURVO_DEV_ENGINE_DIR);
    options.cacheFolder = temp.getChildFile("analyses");
    options.modelPlaces = engine::ModelPlaces{{}, {}, temp.getChildFile("models")};
    processor.connectEngine(options);
}

} // namespace nurvo::ui::testing
