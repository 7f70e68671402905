#include "plugin/ui/editor/DragAnswer.h"

// The framework's own X connection and its loaded Xlib functions.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace nurvo::ui
{

void answerFileDrag(const juce::Component& window, bool accepted)
{
#if JUCE_LINUX
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* peer = window.getPeer();
    if (peer == nullptr || !windowSystem->isX11Available())
        return;
    ::Display* display = windowSystem->getDisplay();
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // The source of a running drag owns the drag's selection.
    const ::Atom selection = x->xInternAtom(display, "XdndSelection", False);
    const ::Window source = x->xGetSelectionOwner(display, selection);
    if (source == None)
        return;
    XClientMessageEvent status{};
    status.type = ClientMessage;
    status.display = display;
    status.window = source;
    status.message_type = x->xInternAtom(display, "XdndStatus", False);
    status.format = 32;
    status.data.l[0] = static_cast<long>(reinterpret_cast<std::uintptr_t>(peer->getNativeHandle()));
    // Bit 1: a position for every move, so that each one gets its answer.
    status.data.l[1] = (accepted ? 1 : 0) | 2;
    status.data.l[4] = accepted ? static_cast<long>(x->xInternAtom(display, "XdndActionCopy", False)) : None;
    XEvent event{};
    event.xclient = status;
    x->xSendEvent(display, source, False, NoEventMask, &event);
    x->xFlush(display);
#else
    juce::ignoreUnused(window, accepted);
#endif
}

} // namespace nurvo::ui
