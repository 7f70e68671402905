#pragma once

#include "platform/DownloadServer.h"
#include "plugin/engine/DownloadOptions.h"
#include "plugin/engine/ModelPlaces.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace nurvo::engine
{

// What the processor hands to the engine link and the worker runner; passed by value.
struct EngineOptions
{
    juce::File engineFolder;  // empty: search the standard engine folders
    juce::File cacheFolder;   // empty: the analysis cache's default folder
    std::int32_t threads = 0; // worker threads for the note models; 0 or less: automatic
    double maxSeconds = 1200.0;
    std::uint64_t cacheMaxBytes = 500000000;
    std::uint64_t cacheTargetBytes = 400000000;
    int linkIntervalMs = 20;
    std::optional<ModelPlaces> modelPlaces; // unset: defaultModelPlaces()
    juce::String modelBaseUrl = defaultModelBaseUrl();
    DownloadOptions download;
    std::optional<std::function<void()>> onDecoded;
    std::optional<std::function<void(const juce::File&)>> onVocalStem;

    static juce::String defaultModelBaseUrl() { return "https://" NURVO_DOWNLOAD_SERVER_HOST "/nurvo-models"; }
};

} // namespace nurvo::engine
