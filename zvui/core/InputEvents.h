#pragma once

#include "zvui/core/Geometry.h"

#include <cstdint>

namespace zvui
{

// Keys with a toolkit meaning. With the host's extended mapping switched on, other keys carry their
// lower-case character code in KeyEvent::key.
enum class KeyCode : uint16_t
{
    None = 0,
    Escape = 1,
    Return = 2,
    Space = 3,
    Tab = 4,
    Backspace = 5,
    Delete = 6,
    Left = 7,
    Right = 8,
    Up = 9,
    Down = 10,
    Home = 11,
    End = 12,
    PageUp = 13,
    PageDown = 14,
    A = 15,
    C = 16,
    V = 17,
    X = 18,
    // The extended keys: letters, digits, plus and minus.
    Z = 19,
    Y = 20,
    B = 21,
    D = 22,
    E = 23,
    F = 24,
    H = 25,
    J = 26,
    K = 27,
    L = 28,
    U = 29,
    W = 30,
    Digit0 = 31,
    Digit1 = 32,
    Digit2 = 33,
    Digit3 = 34,
    Digit4 = 35,
    Digit5 = 36,
    Digit6 = 37,
    Digit7 = 38,
    Digit8 = 39,
    Digit9 = 40,
    Plus = 41,
    Minus = 42,
    F9 = 43,
    F10 = 44,
};

enum class PointerButton : uint8_t
{
    None = 0,
    Left = 1,
    Right = 2,
    Middle = 3,
};

struct KeyEvent
{
    uint16_t key = 0;
    uint8_t shift = 0;
    uint8_t ctrl = 0;
    uint8_t alt = 0;
    uint8_t command = 0;
    int32_t rawKeyCode = 0;
    uint8_t isRepeat = 0;

    bool is(KeyCode code) const { return key == static_cast<uint16_t>(code); }
};

struct PointerEvent
{
    uint32_t pointerId = 0;
    // In the receiving view's coordinates; the router rewrites it for every view it calls.
    Point position;
    // In root coordinates; the router never changes it.
    Point rootPosition;
    uint8_t button = 0;
    // Bit 0 left, bit 1 right, bit 2 middle held.
    uint8_t buttons = 0;
    uint8_t shift = 0;
    uint8_t ctrl = 0;
    uint8_t alt = 0;
    uint8_t command = 0;
    uint8_t clickCount = 1;
    uint8_t wasDragged = 0;
};

struct WheelEvent
{
    Point position;
    Point rootPosition;
    float deltaX = 0.0f;
    float deltaY = 0.0f;
    uint8_t shift = 0;
    uint8_t ctrl = 0;
    uint8_t alt = 0;
    uint8_t command = 0;
    uint8_t isSmooth = 0;
    uint8_t isReversed = 0;
};

struct FrameInfo
{
    // Nanoseconds of the frame scheduler's steady clock.
    uint64_t time = 0;
    // Nanoseconds since the previous frame ran; 0 for the first frame.
    int64_t delta = 0;
    uint64_t frameNumber = 0;
};

enum class EventResponse : uint8_t
{
    Ignored = 0,
    Handled = 1,
    // The view handled a pointer-down and wants that pointer's further drag and release events.
    Capture = 2,
};

inline bool isHandled(EventResponse response)
{
    return response != EventResponse::Ignored;
}

enum class FocusReason : uint8_t
{
    Pointer = 0,
    Keyboard = 1,
    Programmatic = 2,
    Escape = 3,
    Removed = 4,
};

enum class CursorKind : uint8_t
{
    Default = 0,
    PointingHand = 1,
    Text = 2,
    Crosshair = 3,
    ResizeHorizontal = 4,
    ResizeVertical = 5,
    ResizeDiagonal = 6,
    Grab = 7,
    Hidden = 8,
};

} // namespace zvui
