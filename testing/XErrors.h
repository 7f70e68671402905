#pragma once

// Xlib's names clash with the framework's (KeyPress, Window): include this after the framework's headers.
#include <X11/Xlib.h>

namespace nurvo::testing
{

// Window tests call it before their first window: without a window manager the framework asks for atoms that
// do not exist, and Xlib's default handler would end the process.
inline void ignoreXErrors()
{
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

} // namespace nurvo::testing
