#pragma once

#include "plugin/processor/CaptureRecorder.h"

#include <chrono>
#include <thread>

namespace nurvo::test
{

// The writer thread works on its own; a test only waits for the state it reaches.
inline bool waitForState(const capture::CaptureRecorder& recorder, capture::CaptureState wanted)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (recorder.state() != wanted)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace nurvo::test
