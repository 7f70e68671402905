#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <memory>

namespace nurvo::testing
{

// Runs the framework's message loop in short slices until `done` holds, and says whether it came. The limit
// only ends a test that would hang: other tests share the machine and the X server, and on a loaded machine a
// window, a frame or an event comes when it comes.
inline bool runMessagesUntil(const std::function<bool()>& done,
                             std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    for (const auto end = std::chrono::steady_clock::now() + limit; !done();)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    return true;
}

// Runs the message loop until every message posted before the call has been handled.
inline bool runPostedMessages()
{
    auto reached = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([reached] { *reached = true; });
    return runMessagesUntil([&reached] { return *reached; });
}

} // namespace nurvo::testing
