#include "plugin/ui/editor/tests/support/StrandedXEvents.h"

// The framework's own X connection and its loaded Xlib functions.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "juce_events/native/juce_linux_EventLoopInternal.h"

namespace nurvo::ui::testing
{

void handStrandedXEvents()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    if (!windowSystem->isX11Available())
        return;
    ::Display* display = windowSystem->getDisplay();
    auto* x = juce::X11Symbols::getInstance();
    int queued = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = x->xEventsQueued(display, QueuedAlready);
    }
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(x->xConnectionNumber(display));
}

void handAllSentXEvents()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    if (!windowSystem->isX11Available())
        return;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xSync(windowSystem->getDisplay(), False);
    }
    handStrandedXEvents();
}

} // namespace nurvo::ui::testing
