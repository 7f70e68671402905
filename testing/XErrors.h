#pragma once

#include <gtest/gtest.h>

// Xlib's names clash with the framework's (KeyPress, Window): include this after the framework's headers.
#include <X11/Xlib.h>

#include <cstdlib>

namespace nurvo::testing
{

// Window tests call it before their first window: without a window manager the framework asks for atoms that
// do not exist, and Xlib's default handler would end the process.
inline void ignoreXErrors()
{
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

inline bool hasXDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

} // namespace nurvo::testing

// A window test's first step: skips the test where no X server is named, otherwise keeps Xlib from ending the
// process over the atoms a bare server lacks.
#define NURVO_NEED_X_SERVER()                                                                                \
    do                                                                                                       \
    {                                                                                                        \
        if (!::nurvo::testing::hasXDisplay())                                                                \
            GTEST_SKIP() << "no DISPLAY: the window tests need an X server (for example Xvfb)";              \
        ::nurvo::testing::ignoreXErrors();                                                                   \
    } while (false)
