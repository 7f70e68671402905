#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace nurvo::engine
{

class HttpStream;

// What model downloads read of the engine options.
struct DownloadOptions
{
    // Connection time-out of each request; a transfer that stalls for as long fails too.
    std::int32_t connectTimeoutMs = 20000;
    std::int32_t chunkBytes = 65536; // read buffer size and the largest single read
    // When set, replaces the volume's free-space query for the given folder.
    std::function<std::int64_t(const juce::File& folder)> freeSpace;
};

// The cancellation of one job's downloads. cancel() may run on any thread; once cancelled it stays so.
class DownloadCancel
{
  public:
    DownloadCancel() = default;
    DownloadCancel(const DownloadCancel&) = delete;
    DownloadCancel& operator=(const DownloadCancel&) = delete;

    // Sets the flag, then aborts the request in flight so that a blocking connect or read returns.
    void cancel();
    bool isCancelled() const { return cancelled.load(); }

    // Used by the fetch: registers the stream in flight (nullptr clears it). Returns false, and registers
    // nothing, when the download is already cancelled.
    bool setActive(HttpStream* stream);

  private:
    std::mutex mutex;
    HttpStream* active = nullptr; // not owned
    std::atomic<bool> cancelled{false};
};

// Progress of a download: bytes done and bytes in total; may be empty. Called on the job's thread.
using DownloadProgress = std::function<void(std::int64_t done, std::int64_t total)>;

} // namespace nurvo::engine
