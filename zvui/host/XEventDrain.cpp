#include "zvui/host/XEventDrain.h"

// The framework's own X connection and its loaded Xlib functions.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "juce_events/native/juce_linux_EventLoopInternal.h"

#include <dlfcn.h>

#include <atomic>

namespace zvui::jucehost
{

namespace
{

// Often enough that a stranded click is handled before anyone notices it waited.
constexpr int drainIntervalMs = 10;

// The framework's connection when it is open; never opens one.
::Display* openFrameworkDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr && windowSystem->isX11Available() ? windowSystem->getDisplay() : nullptr;
}

// The handler that was the process's before ours; set once, before ours is installed.
std::atomic<XErrorHandler> handlerBefore{nullptr};

// Any thread that reads from any connection may call it.
int dropOwnErrors(::Display* display, XErrorEvent* error)
{
    if (display != nullptr && display == openFrameworkDisplay())
        return 0;
    // Another module that chains the same way may have put itself on top and then recorded us as its
    // predecessor: the chain then comes back here, and must end instead of going round for ever.
    thread_local bool passingOn = false;
    if (passingOn)
        return 0;
    const XErrorHandler before = handlerBefore.load();
    if (before == nullptr)
        return 0;
    passingOn = true;
    const int result = before(display, error);
    passingOn = false;
    return result;
}

// Puts the earlier handler back when this code is unloaded (a host closing the plug-in's module), so that the
// process never calls into code that is gone. Xlib is looked up again then: the framework's own table of its
// functions may already be deleted, and Xlib itself is only used if it is still loaded.
struct HandlerRestore
{
    std::atomic<bool> installed{false};

    ~HandlerRestore()
    {
        if (!installed.load())
            return;
        void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (xlib == nullptr)
            return;
        using SetHandler = XErrorHandler (*)(XErrorHandler);
        if (auto* set = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetErrorHandler")))
        {
            // Only ours is taken out: a handler installed above it stays.
            const XErrorHandler current = set(handlerBefore.load());
            if (current != &dropOwnErrors)
                set(current);
        }
        dlclose(xlib);
    }
};

HandlerRestore restore;

} // namespace

bool hasXDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    return windowSystem->isX11Available() && windowSystem->getDisplay() != nullptr;
}

void keepOwnXErrorsFromTheHost()
{
    if (openFrameworkDisplay() == nullptr)
        return;
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // A host may have set a handler of its own since: ours goes on top again and passes on to that one.
    const XErrorHandler current = x->xSetErrorHandler(&dropOwnErrors);
    if (current != &dropOwnErrors)
        handlerBefore = current;
    restore.installed = true;
}

XEventDrain::XEventDrain()
{
    startTimer(drainIntervalMs);
}

XEventDrain::~XEventDrain()
{
    stopTimer();
}

void XEventDrain::timerCallback()
{
    handQueuedXEvents();
}

void handQueuedXEvents()
{
    ::Display* display = openFrameworkDisplay();
    if (display == nullptr)
        return;
    auto* x = juce::X11Symbols::getInstance();
    int queued = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = x->xEventsQueued(display, QueuedAlready);
    }
    // The framework's own handler for the connection reads and dispatches every queued event.
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(x->xConnectionNumber(display));
}

} // namespace zvui::jucehost
