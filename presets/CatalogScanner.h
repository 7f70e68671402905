#pragma once

#include "presets/Catalog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace nurvo::presets
{

// Keeps one catalog current on its own thread. A rescan request cancels the build in progress, so a
// burst of requests costs one further build for the newest generation. Requests and waits may come
// from any thread.
template <typename DocumentType> class CatalogScanner
{
  public:
    using CatalogPointer = std::shared_ptr<const zv::preset::Catalog<DocumentType>>;

    // Publishes the factory-only catalog of generation 0 and starts the thread (std::system_error when
    // it cannot start).
    CatalogScanner(zv::preset::LibrarySpec<DocumentType> spec, std::vector<std::filesystem::path> folders)
        : spec_(std::move(spec)), folders_(std::move(folders))
    {
        published_ = zv::preset::buildCatalog(spec_, {}, 0, nullptr);
        thread_ = std::thread([this] { run(); });
    }

    ~CatalogScanner()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
            pending_ = true;
        }
        requestArrived_.notify_all();
        thread_.join();
    }

    CatalogScanner(const CatalogScanner&) = delete;
    CatalogScanner& operator=(const CatalogScanner&) = delete;

    void requestRescan()
    {
        {
            const std::lock_guard lock(mutex_);
            requested_.fetch_add(1);
            pending_ = true;
        }
        requestArrived_.notify_all();
    }

    // The first catalog at least as new as the requests made before the call, or, when the time
    // limit passes first, whatever is published then. A limit of 0 never waits.
    CatalogPointer waitForCatalog(std::int32_t timeLimitMilliseconds)
    {
        const std::uint64_t target = requested_.load();
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(std::max<std::int32_t>(timeLimitMilliseconds, 0));
        std::unique_lock lock(mutex_);
        publication_.wait_until(lock, deadline, [&] { return published_->generation >= target; });
        return published_;
    }

    CatalogPointer refresh(std::int32_t timeLimitMilliseconds)
    {
        requestRescan();
        return waitForCatalog(timeLimitMilliseconds);
    }

    // Whether a newer request or the shutdown waits, so that the build in progress stops at its next
    // entry; for callers that follow the scanner (tests, tools).
    bool isBuildCancelled() const { return pending_.load(); }

  private:
    void run()
    {
        std::uint64_t served = 0;
        for (;;)
        {
            std::uint64_t target = 0;
            {
                std::unique_lock lock(mutex_);
                requestArrived_.wait(lock, [&] { return stop_ || requested_.load() > served; });
                if (stop_)
                    return;
                target = requested_.load();
                pending_ = false;
            }
            CatalogPointer result;
            try
            {
                result = zv::preset::buildCatalog(spec_, folders_, target, &pending_);
            }
            catch (...)
            {
                // Waiters must stop waiting even when a build fails: they get the previous list, marked.
                const std::lock_guard lock(mutex_);
                auto copy = std::make_shared<zv::preset::Catalog<DocumentType>>(*published_);
                copy->generation = target;
                copy->stats.failed = true;
                result = std::move(copy);
            }
            {
                const std::lock_guard lock(mutex_);
                if (stop_)
                    return;
                if (!result->stats.cancelled && requested_.load() == target &&
                    published_->generation < target)
                    published_ = std::move(result);
                if (published_->generation >= target)
                    served = target;
            }
            publication_.notify_all();
        }
    }

    const zv::preset::LibrarySpec<DocumentType> spec_;
    const std::vector<std::filesystem::path> folders_;
    std::atomic<std::uint64_t> requested_{0};
    bool stop_ = false;
    std::atomic<bool> pending_{false}; // also the cancel flag of the running build
    std::mutex mutex_;
    std::condition_variable requestArrived_;
    std::condition_variable publication_;
    CatalogPointer published_;
    std::thread thread_;
};

} // namespace nurvo::presets
