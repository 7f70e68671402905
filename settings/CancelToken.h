#pragma once

#include <functional>
#include <mutex>

namespace zv::updatenotice
{

// Shared between the service and one update check; cancelling it aborts that check's fetch from any
// thread. The hook runs under the token's mutex, so it must not call back into the token.
class CancelToken
{
  public:
    void cancel();
    bool isCancelled() const;
    // Runs the hook at once when the token is already cancelled.
    void setOnCancel(std::function<void()> hook);
    void clearOnCancel();

  private:
    mutable std::mutex mutex;
    bool cancelled = false;
    std::function<void()> onCancel;
};

} // namespace zv::updatenotice
