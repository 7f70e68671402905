#pragma once

#include "plugin/engine/DownloadOptions.h"
#include "plugin/engine/EngineFiles.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace nurvo::engine
{

// Bytes done of the download batch running in this process; read by jobs that wait for it.
extern std::atomic<std::int64_t> batchBytesDone;

enum class Step : int
{
    Done = 0,
    Cancelled = 1,
    Failed = 2,
};

// The start of every download failure sentence; a tail naming the cause follows directly.
inline constexpr const char* downloadFailure = "Nurvo could not download its engine";

// Brings one model file from the download server into downloadFolder / sha256 / name, resuming a kept
// ".part" file, and puts it in place only when its size and SHA-256 match the manifest. Runs on the job's
// thread; a cancel from another thread aborts it. `error` is set only when Failed is returned.
Step fetch(const ModelFile& model, const juce::String& baseUrl, const juce::File& downloadFolder,
           std::int64_t earlierBytes, std::int64_t batchTotal, const DownloadProgress& progress,
           DownloadCancel& cancel, const DownloadOptions& options, std::string& error);

// The address of a model under the base location: base without trailing "/", digest, escaped name.
std::string modelAddress(const juce::String& baseUrl, const ModelFile& model);

// The address a redirect leads to, or nothing when it may not be followed: at most 5 redirects,
// http or https only, never from https to http; a location beginning with "/" keeps scheme and host.
std::optional<std::string> redirectAddress(const std::string& current, const std::string& location,
                                           int redirectsSoFar);

} // namespace nurvo::engine
