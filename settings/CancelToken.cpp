/*
 * Guards the cancelled flag and the hook with one mutex, so a cancellation cannot slip between
 * testing the flag and storing the hook.
 */
#include "settings/CancelToken.h"

namespace zv::updatenotice
{

void CancelToken::cancel()
{
    std::lock_guard<std::mutex> lock(mutex);
    cancelled = true;
    if (onCancel)
        onCancel();
}

bool CancelToken::isCancelled() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return cancelled;
}

void CancelToken::setOnCancel(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(mutex);
    onCancel = std::move(hook);
    if (cancelled && onCancel)
        onCancel();
}

// Waits for a running hook to finish, because cancel() holds the mutex throughout.
void CancelToken::clearOnCancel()
{
    std::lock_guard<std::mutex> lock(mutex);
    onCancel = nullptr;
}

} // namespace zv::updatenotice
