#pragma once

#include "plugin/engine/DownloadOptions.h"
#include "plugin/engine/EngineFiles.h"
#include "plugin/engine/ModelPlaces.h"
#include "plugin/engine/ModelStore.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nurvo::engine
{

struct DownloadResult
{
    std::int32_t status = 0; // 0 done, 1 cancelled, 2 failed
    std::string error;       // the failure sentence when status is 2
};

// What model preparation tells the analysis job.
struct PreparedModels
{
    std::int32_t status = 0; // 0 done, 1 cancelled, 2 failed
    std::string error;
    juce::File stemsModel;
    juce::File noteModel; // the folder holding the note model, or the Engine 1.0 set folder
};

// The name of the lock that keeps downloads of different processes apart.
inline constexpr const char* modelDownloadLockName = "ZorvaneSound-Nurvo-model-download";

// Makes every file of the manifest's `files` list available, downloading the missing ones into
// places.user. Runs on the job's thread and returns when done, cancelled or failed.
PreparedModels prepareModels(const EngineFiles& engine, const ModelPlaces& places,
                             const juce::String& baseUrl, const DownloadProgress& progress,
                             DownloadCancel& downloadCancel, const CancelTest& jobCancel,
                             const DownloadOptions& options);

// The same for the Engine 1.0 set, then gathers the set into places.user / singleSet.
PreparedModels prepareSingleModels(const EngineFiles& engine, const ModelPlaces& places,
                                   const juce::String& baseUrl, const DownloadProgress& progress,
                                   DownloadCancel& downloadCancel, const CancelTest& jobCancel,
                                   const DownloadOptions& options);

// Fetches the models that are not yet in downloadFolder, one after another.
DownloadResult downloadModels(const std::vector<ModelFile>& models, const juce::String& baseUrl,
                              const juce::File& downloadFolder, const DownloadProgress& progress,
                              DownloadCancel& downloadCancel, const DownloadOptions& options);

} // namespace nurvo::engine
