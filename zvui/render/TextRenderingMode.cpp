/*
 * Keeps one process-wide mode in an atomic and an override for each thread; a scope saves its
 * thread's pair on entry and puts it back on exit, so nested scopes must end in reverse order, on
 * their own thread.
 */
#include "zvui/render/TextRenderingMode.h"

#include <atomic>

namespace zvui
{

namespace
{
std::atomic<uint64_t> processMode{0};
thread_local bool threadOverridden = false;
thread_local uint64_t threadMode = 0;
} // namespace

uint64_t activeTextRenderingMode()
{
    return threadOverridden ? threadMode : processMode.load(std::memory_order_relaxed);
}

void setProcessTextRenderingMode(uint64_t mode)
{
    processMode.store(mode, std::memory_order_relaxed);
}

ScopedTextRenderingMode::ScopedTextRenderingMode(uint64_t mode)
    : hadOverride(threadOverridden), previous(threadMode)
{
    threadOverridden = true;
    threadMode = mode;
}

ScopedTextRenderingMode::~ScopedTextRenderingMode()
{
    threadOverridden = hadOverride;
    threadMode = previous;
}

} // namespace zvui
