/*
 * Lets one thread abort a request that another has in flight.
 */
#include "plugin/engine/DownloadOptions.h"

#include "plugin/engine/HttpStream.h"

namespace nurvo::engine
{

void DownloadCancel::cancel()
{
    // Set before locking, so a stream registered later is refused and one registered earlier is
    // aborted below.
    cancelled.store(true);
    std::lock_guard lock(mutex);
    if (active != nullptr)
        active->cancel();
}

bool DownloadCancel::setActive(HttpStream* stream)
{
    std::lock_guard lock(mutex);
    // Clearing with nullptr still works after a cancel.
    if (stream != nullptr && cancelled.load())
        return false;
    active = stream;
    return true;
}

} // namespace nurvo::engine
