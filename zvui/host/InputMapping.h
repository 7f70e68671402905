#pragma once

#include "zvui/core/Geometry.h"
#include "zvui/core/InputEvents.h"

#include <cstdint>
#include <string>

namespace zvui::jucehost
{

// How component coordinates relate to the root view's.
struct CoordinateSpace
{
    float designWidth = 0.0f;
    float designHeight = 0.0f;
    int32_t componentWidth = 0;
    int32_t componentHeight = 0;
    bool nativeSize = false;
};

// A component position in root coordinates; a side without extent maps to 0.
Point mapToRoot(const CoordinateSpace& space, Point componentPosition);
// The rectangle the host invalidates when everything must be painted again.
Rect fullSurfaceRect(const CoordinateSpace& space);

// Framework-neutral description of one key press.
struct KeyPressInput
{
    int32_t keyCode = 0;
    char32_t textCharacter = 0;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

struct KeyCodes
{
    int32_t escape, returnKey, space, tab, backspace, deleteKey, left, right, up, down, home, end, pageUp,
        pageDown, f9, f10;
};

// The toolkit key of a press; `extendedKeys` adds letters, digits, plus, minus, F9 and F10.
KeyEvent mapKey(const KeyPressInput& press, const KeyCodes& codes, bool extendedKeys);
// The lower-case letter, digit or sign code of the extended mapping, 0 for other characters.
uint16_t extendedCodeOf(char32_t character);
// The UTF-8 text the press offers before key handling, empty when it offers none.
std::string textOfferedBy(const KeyEvent& key, const KeyPressInput& press, bool extendedKeys);

PointerButton pressedButton(bool left, bool right, bool middle);

} // namespace zvui::jucehost
