#pragma once

#include "settings/Channel.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zv::updatenotice
{

// Process-wide: one channel per product state file and one worker thread that runs the checks one
// after the other. The worker ends when nothing is queued and starts again with the next check.
class Service
{
  public:
    // The process's service, made when none is alive; it lives as long as a subscription holds it.
    static std::shared_ptr<Service> shared();

    Service() = default;
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // The channel of config's state file, with one more subscriber.
    std::shared_ptr<Channel> attach(const Config& config);
    // One subscriber fewer; the last one cancels the channel's check and forgets the channel.
    void detach(const std::shared_ptr<Channel>& channel);
    void schedule(const std::shared_ptr<Channel>& channel, std::int32_t delayMs);
    // Takes the channel out of the queue and cancels its check when one is running.
    void cancelChecks(const std::shared_ptr<Channel>& channel);
    void waitUntilIdle();

  private:
    using Clock = std::chrono::steady_clock;
    struct Entry
    {
        std::shared_ptr<Channel> channel;
        Clock::time_point due;
    };

    void workerLoop();
    void removeFromQueue(Channel& channel); // under mutex
    // Under lock: cancels the channel's running check and waits until it has ended.
    void cancelAndWait(std::unique_lock<std::mutex>& lock, const Channel& channel);

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::map<juce::String, std::shared_ptr<Channel>> channels;
    std::vector<Entry> queue;
    std::thread worker;
    bool running = false;
    bool stopping = false;
    std::shared_ptr<Channel> current;
    std::shared_ptr<CancelToken> currentToken;
};

} // namespace zv::updatenotice
