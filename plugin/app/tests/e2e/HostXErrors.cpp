/*
 * Gathers the process's X errors as text in one list behind a mutex, and passes waiting events of
 * the host framework's X connection on to the framework. noteXErrors installs the handler that
 * fills the list; takeNotedXErrors counts equal entries and empties it.
 */
#include "plugin/app/tests/e2e/HostXErrors.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace nurvo::hosttest
{

namespace
{

// Xlib calls the handler on whichever thread reads the error, so the list needs a lock.
std::mutex notedLock;
std::vector<std::string> noted;
std::atomic<const void*> probingDisplay{nullptr};

// Xlib ignores the returned value. The handler makes no X requests, which Xlib forbids here: it
// only compares pointers and stores text.
int noteError(::Display* display, XErrorEvent* error)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem != nullptr && display == windowSystem->getDisplay())
        return 0;
    if (display != nullptr && static_cast<const void*>(display) == probingDisplay.load())
        return 0;
    const std::lock_guard guard(notedLock);
    noted.push_back("request " + std::to_string(error->request_code) + " error " +
                    std::to_string(error->error_code));
    return 0;
}

} // namespace

void noteXErrors(const void* probeDisplay)
{
    // Set before the handler goes in, so the first error it sees is already filtered.
    probingDisplay = probeDisplay;
    XSetErrorHandler(noteError);
}

std::string takeNotedXErrors()
{
    const std::lock_guard guard(notedLock);
    // The map sorts by text, so the same errors give the same message whatever order they came in.
    std::map<std::string, int> kinds;
    for (const std::string& error : noted)
        ++kinds[error];
    noted.clear();
    std::string said;
    for (const auto& [kind, times] : kinds)
        said += (said.empty() ? "" : ", ") + std::to_string(times) + " x " + kind;
    return said;
}

void syncHostConnection()
{
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        if (::Display* display = windowSystem->getDisplay())
        {
            XSync(display, False);
            // XSync leaves the events it read in the connection's queue, where the loop only looks once more
            // bytes arrive on the socket: hand them to the framework now.
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(ConnectionNumber(display));
        }
}

bool hostEventsQueued()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    ::Display* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    // QueuedAlready neither flushes nor reads the socket, so asking does not change what it
    // reports.
    return display != nullptr && XEventsQueued(display, QueuedAlready) > 0;
}

} // namespace nurvo::hosttest
