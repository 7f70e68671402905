#pragma once

// Xlib's names clash with the framework's (KeyPress, Window): include this after the framework's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace nurvo::testing
{

// The X server's picture of the screen, as the user sees it: it shows what windows of other programs or of
// embedded plug-ins drew, and what nobody has painted over.
class ScreenPixels
{
  public:
    ScreenPixels() : display(XOpenDisplay(nullptr)) {}
    ~ScreenPixels()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    ScreenPixels(const ScreenPixels&) = delete;
    ScreenPixels& operator=(const ScreenPixels&) = delete;

    // 0xRRGGBB of the pixels of a rectangle of the screen, read in one go; empty when the server refuses.
    std::function<unsigned long(int, int)> grab(int x, int y, int width, int height)
    {
        if (display == nullptr)
            return {};
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return {};
        std::vector<unsigned long> pixels(static_cast<std::size_t>(width * height));
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels[static_cast<std::size_t>(row * width + column)] = XGetPixel(image, column, row) & 0xffffff;
        XDestroyImage(image);
        return [pixels = std::move(pixels), x, y, width](int px, int py)
        { return pixels[static_cast<std::size_t>((py - y) * width + (px - x))]; };
    }

    // A window's place on the screen and its size; all 0 where the server does not know the window.
    XRectangle windowBounds(::Window window) const
    {
        ::Window root = 0;
        ::Window child = 0;
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
        unsigned border = 0;
        unsigned depth = 0;
        if (display == nullptr || XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth) == 0
            || XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) == 0)
            return {};
        return {static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(width),
                static_cast<unsigned short>(height)};
    }

    Display* display;
};

} // namespace nurvo::testing
