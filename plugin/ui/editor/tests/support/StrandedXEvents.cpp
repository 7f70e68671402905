#include "plugin/ui/editor/tests/support/StrandedXEvents.h"

// The framework's own X connection and its loaded Xlib functions.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "zvui/host/XEventDrain.h"

namespace nurvo::ui::testing
{

void handStrandedXEvents()
{
    // Opens the framework's connection if no window has yet.
    if (juce::XWindowSystem::getInstance()->isX11Available())
        zvui::jucehost::handQueuedXEvents();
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
