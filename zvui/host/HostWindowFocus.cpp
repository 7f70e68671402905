// Talks to the X server through the framework's own connection, so that each request here is ordered with the
// framework's own focus requests.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "zvui/host/HostWindowFocus.h"

namespace zvui::jucehost
{

namespace
{

using juce::X11Symbols;
using juce::XWindowSystem;

::Display* display()
{
    auto* windowSystem = XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr && windowSystem->isX11Available() ? windowSystem->getDisplay() : nullptr;
}

struct TreePlace
{
    ::Window root = 0;
    ::Window parent = 0;
};

std::optional<TreePlace> placeOf(::Display* x, ::Window window)
{
    TreePlace place;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (X11Symbols::getInstance()->xQueryTree(x, window, &place.root, &place.parent, &children, &count) == 0)
        return std::nullopt;
    if (children != nullptr)
        X11Symbols::getInstance()->xFree(children);
    return place;
}

// The child of the root window that the window lies in (a top-level window, or a window manager's frame
// around one); 0 when the server no longer knows the window.
::Window topLevelOf(::Display* x, ::Window window)
{
    for (int depth = 0; depth < 64 && window != 0; ++depth)
    {
        const auto place = placeOf(x, window);
        if (!place)
            return 0;
        if (place->parent == place->root)
            return window;
        window = place->parent;
    }
    return 0;
}

// A window inside another program's window: not a child of the root, and not managed by a window manager
// (which marks the windows it manages with WM_STATE, whatever frame it puts around them).
bool isEmbedded(::Display* x, ::Window window)
{
    const auto place = placeOf(x, window);
    if (!place || place->parent == place->root)
        return false;
    const Atom state = juce::XWindowSystemUtilities::Atoms::getIfExists(x, "WM_STATE");
    if (state == 0)
        return true;
    const juce::XWindowSystemUtilities::GetXProperty property(x, window, state, 0, 2, false, AnyPropertyType);
    return !(property.success && property.numItems > 0);
}

// The host's windows may go at any time: an error about one is swallowed here instead of reaching the
// process's handler (which may be the host's, and end it).
class ErrorTrap
{
  public:
    explicit ErrorTrap(::Display* display) : x(display)
    {
        X11Symbols::getInstance()->xSync(x, False);
        previous = X11Symbols::getInstance()->xSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    }
    ~ErrorTrap()
    {
        X11Symbols::getInstance()->xSync(x, False);
        X11Symbols::getInstance()->xSetErrorHandler(previous);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

  private:
    ::Display* x;
    XErrorHandler previous = nullptr;
};

::Window focusedWindow(::Display* x)
{
    ::Window focus = 0;
    int revert = 0;
    X11Symbols::getInstance()->xGetInputFocus(x, &focus, &revert);
    // None and PointerRoot name no window.
    return focus > PointerRoot ? focus : 0;
}

bool isOwn(::Window own, ::Window window)
{
    auto* windowSystem = XWindowSystem::getInstanceWithoutCreating();
    return window == own || (windowSystem != nullptr && windowSystem->isParentWindowOf(own, window));
}

} // namespace

bool isWindowViewable(void* ownWindow)
{
    ::Display* x = display();
    const auto own = reinterpret_cast<::Window>(ownWindow);
    if (x == nullptr || own == 0)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const ErrorTrap trap(x);
    XWindowAttributes attributes{};
    return X11Symbols::getInstance()->xGetWindowAttributes(x, own, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

void HostWindowFocus::allowGrabs(void* ownWindow, bool allowed)
{
    ::Display* x = display();
    const auto own = reinterpret_cast<::Window>(ownWindow);
    if (x == nullptr || own == 0)
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    if (!isEmbedded(x, own))
        return;
    // The framework stamps its focus requests with the window's user time. A time older than the last focus
    // change makes the X server ignore the request; without the property the request counts at once.
    const Atom userTime = XWindowSystem::getInstance()->getAtoms().userTime;
    // A server that has never had a window manager lacks the atom, and no focus request is stamped there.
    if (userTime == None)
        return;
    if (allowed)
        X11Symbols::getInstance()->xDeleteProperty(x, own, userTime);
    else
    {
        const long oldest = 1;
        X11Symbols::getInstance()->xChangeProperty(x, own, userTime, XA_CARDINAL, 32, PropModeReplace,
                                                   reinterpret_cast<const unsigned char*>(&oldest), 1);
    }
    X11Symbols::getInstance()->xFlush(x);
}

void HostWindowFocus::remember(void* ownWindow)
{
    ::Display* x = display();
    const auto own = reinterpret_cast<::Window>(ownWindow);
    if (x == nullptr || own == 0)
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const ErrorTrap trap(x);
    const ::Window focus = focusedWindow(x);
    if (focus == 0 || isOwn(own, focus))
        return;
    const ::Window top = topLevelOf(x, own);
    if (top != 0 && topLevelOf(x, focus) == top)
        holder = focus;
}

bool HostWindowFocus::handBack(void* ownWindow)
{
    ::Display* x = display();
    const auto own = reinterpret_cast<::Window>(ownWindow);
    if (x == nullptr || own == 0 || holder == 0)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const ErrorTrap trap(x);
    if (!isOwn(own, focusedWindow(x)))
        return false;
    // The host may have closed or moved the window since: give the focus only to one still beside ours.
    XWindowAttributes attributes{};
    const ::Window top = topLevelOf(x, own);
    const ::Window remembered = holder;
    holder = 0;
    if (top == 0 || topLevelOf(x, remembered) != top ||
        X11Symbols::getInstance()->xGetWindowAttributes(x, remembered, &attributes) == 0 ||
        attributes.map_state != IsViewable)
        return false;
    X11Symbols::getInstance()->xSetInputFocus(x, remembered, RevertToParent, CurrentTime);
    return true;
}

} // namespace zvui::jucehost
