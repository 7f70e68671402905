#pragma once

#include "settings/CancelToken.h"
#include "settings/HttpGet.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zv::updatenotice
{

// Fixed per subscription.
struct Config
{
    std::string productId;
    std::string version;
    juce::File stateFile; // also the identity of the product's channel
    std::string userAgent;
    bool showNews = false;
    std::string feedUrl;
    // Replaces the HTTPS fetch when set.
    std::function<detail::FetchResult(const detail::FetchRequest&, CancelToken&)> fetch;
    // Milliseconds since 1970-01-01 UTC when set; else the system time.
    std::function<std::int64_t()> clock;
    std::int32_t firstCheckDelayMs = 3000;
};

// What a settings menu shows.
struct Status
{
    bool enabled = true;
    bool updateAvailable = false;
    std::string latestVersion;
    bool hasNews = false;
    std::string newsId;
    std::string newsText;
};

class Service;
struct Channel;

struct Subscription
{
    std::shared_ptr<Service> service;
    std::shared_ptr<Channel> channel;
};

// Everything here runs on the caller's (message) thread; the checks run on the service's one worker
// thread. A subscription must be given back with unsubscribe.
Subscription subscribe(Config config);
void unsubscribe(Subscription& subscription);
// Schedules a check after the configured delay when one is due: notices on and no check for a day,
// counted across every process that shares the state file.
void checkIfDue(Subscription& subscription);
Status status(Subscription& subscription);
bool isEnabled(Subscription& subscription);
// Switching off also cancels a check of this product that is under way.
void setEnabled(Subscription& subscription, bool enabled);

// Blocks until no check is queued or running. For tests and orderly shutdown.
void waitUntilIdle(Subscription& subscription);

} // namespace zv::updatenotice
