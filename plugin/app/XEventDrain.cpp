#include "plugin/app/XEventDrain.h"

// The framework's own X connection and its loaded Xlib functions.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "juce_events/native/juce_linux_EventLoopInternal.h"

namespace nurvo::app
{

namespace
{

// Often enough that a stranded click is handled before anyone notices it waited.
constexpr int drainIntervalMs = 10;

::Display* frameworkDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    return windowSystem->isX11Available() ? windowSystem->getDisplay() : nullptr;
}

} // namespace

bool hasXDisplay()
{
    return frameworkDisplay() != nullptr;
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
    ::Display* display = frameworkDisplay();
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

} // namespace nurvo::app
