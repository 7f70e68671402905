#pragma once

#include "settings/NoticeState.h"
#include "settings/UpdateNotice.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace zv::updatenotice
{

// One product's state file, shared by every subscription of that product in the process.
struct Channel
{
    explicit Channel(Config configuration) : config(std::move(configuration)) {}

    const Config config;
    std::int32_t subscribers = 0; // guarded by the service's mutex
    bool queued = false;          // guarded by the service's mutex
    std::mutex ioMutex;           // serialises reading and writing the state file
    std::mutex stateMutex;        // guards state
    NoticeState state;
    std::atomic<bool> loaded{false};
    bool lastWriteFailed = false; // guarded by ioMutex

    std::int64_t now() const;
    NoticeState copyState();
    // Reads the state file the first time it is needed; the default state when it cannot be read.
    void loadOnce();
    // Applies change to the state as stored on disk (another process may have changed it) and writes
    // it back when it differs. False when a needed write failed; the change holds in memory then.
    bool changeState(const std::function<void(NoticeState&)>& change);
    // The worker's part of one check: claim the day's check, fetch, store a valid feed.
    void runCheck(CancelToken& token);
};

// Notices on and no check within the last day (a check time well in the future counts as none).
bool isCheckDue(const NoticeState& state, std::int64_t nowMs);

} // namespace zv::updatenotice
