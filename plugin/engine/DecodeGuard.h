#pragma once

#include "plugin/engine/AudioDecoding.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace nurvo
{

// How long a decode may go without delivering a block before it counts as stuck: the CPU time its
// thread spends (a decoder looping on itself), or the wall time (a decoder blocked for good). A block
// takes milliseconds; opening the largest file the product takes costs well under a second.
struct DecodeStallLimits
{
    double cpuSeconds = 4.0;
    double wallSeconds = 30.0;
};

// A decode run by decodeGuarded: it polls `stop` as decodeAudioFile polls its cancel flag, and counts
// each step forward in `progress`.
using GuardedDecode =
    std::function<AudioDecodeResult(const std::atomic<bool>& stop, std::atomic<std::uint64_t>& progress)>;

// Runs `decode` on a thread of its own, so that a decoder that never returns holds neither the caller
// nor the host: the result once it ends; cancelled as soon as `cancel` is set (read before it starts);
// unreadable when it stops making progress. A thread given up on is left to end by itself at the lowest
// priority, and the module that holds its code stays loaded until the process ends.
AudioDecodeResult decodeGuarded(GuardedDecode decode, const std::atomic<bool>& cancel,
                                DecodeStallLimits limits = {});

// How many decodes this process has given up on.
int abandonedDecodes();

} // namespace nurvo
