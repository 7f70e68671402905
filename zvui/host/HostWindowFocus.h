#pragma once

namespace zvui::jucehost
{

// True while the window shows on the screen: it and every window around it are mapped. A host may hide or
// destroy its window around an editor that it keeps; the editor's own window is then still mapped, but not
// viewable. False when the server no longer knows the window, and without an X connection.
bool isWindowViewable(void* ownWindow);

// The keyboard focus of the window system as an editor embedded in a host's window meets it. The framework
// gives its window the focus on every press; while the editor wants no keys, the host keeps them, so its own
// shortcuts go on working. A window of another top-level window (another program, or the desktop around a
// standalone window) is never touched. Message thread only; windows are the framework's native handles.
class HostWindowFocus
{
  public:
    // Inside a host's window (one that no window manager manages), the framework's grabs of the focus are
    // refused by the window system while `allowed` is false. Elsewhere nothing changes.
    void allowGrabs(void* ownWindow, bool allowed);
    // Before ours takes the keyboard: notes the window that holds it when that is not ours and lies in the
    // same top-level window.
    void remember(void* ownWindow);
    // When ours holds the keyboard, gives it back to the remembered window if that still can take it; true
    // when it was given back.
    bool handBack(void* ownWindow);

  private:
    unsigned long holder = 0;
};

} // namespace zvui::jucehost
