#pragma once

#include <functional>
#include <thread>
#include <utility>

namespace nurvo
{

// Starts a thread running the task; throws std::system_error when the system refuses one. Passed in where
// work must go on without the thread, so that a refused start can be exercised.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

inline std::thread startThread(std::function<void()> task)
{
    return std::thread(std::move(task));
}

} // namespace nurvo
