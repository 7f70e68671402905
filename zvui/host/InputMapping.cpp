/*
 * Turns a host framework's pointer positions, key presses and button states into the toolkit's own
 * coordinates and events. A key press takes two steps: mapKey builds the event, then textOfferedBy
 * takes that event with the same press and decides which text it types. Both steps need the same
 * extendedKeys value, since it decides which key codes can appear. The functions keep no state
 * between calls.
 */
#include "zvui/host/InputMapping.h"

#include "zvui/render/Utf8.h"

namespace zvui::jucehost
{

namespace
{
// Multiplies before dividing, in double, to keep rounding small: design 800, position 300 and
// extent 1200 give 200. An extent of zero or less gives 0 instead of a division by zero.
float scaled(float design, float position, int32_t extent)
{
    if (extent <= 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(design) * static_cast<double>(position) /
                              static_cast<double>(extent));
}

char32_t lowerCase(char32_t c)
{
    return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

// Control codes (0 to 31 and 127 to 159) fail too, so a press whose character is 0 yields no text.
bool isPrintable(char32_t c)
{
    // Surrogates and the private-use block carry no text.
    return (c >= 32 && c <= 126) || (c >= 160 && c <= 0xF6FF && (c < 0xD800 || c > 0xDFFF)) ||
           (c >= 0xF900 && c <= 0x10FFFF);
}
} // namespace

// Each axis scales on its own, and nothing is clamped: a position outside the component lands
// outside the design area.
Point mapToRoot(const CoordinateSpace& space, Point position)
{
    if (space.nativeSize)
        return position;
    return {scaled(space.designWidth, position.x, space.componentWidth),
            scaled(space.designHeight, position.y, space.componentHeight)};
}

Rect fullSurfaceRect(const CoordinateSpace& space)
{
    if (space.nativeSize)
        return {0.0f, 0.0f, static_cast<float>(space.componentWidth < 0 ? 0 : space.componentWidth),
                static_cast<float>(space.componentHeight < 0 ? 0 : space.componentHeight)};
    return {0.0f, 0.0f, space.designWidth, space.designHeight};
}

// Letter case is ignored, and 0 means no match. A, C, V and X are absent because mapKey matches
// them earlier.
uint16_t extendedCodeOf(char32_t character)
{
    static constexpr struct
    {
        char32_t character;
        KeyCode key;
    } letters[] = {{U'z', KeyCode::Z}, {U'y', KeyCode::Y}, {U'b', KeyCode::B}, {U'd', KeyCode::D},
                   {U'e', KeyCode::E}, {U'f', KeyCode::F}, {U'h', KeyCode::H}, {U'j', KeyCode::J},
                   {U'k', KeyCode::K}, {U'l', KeyCode::L}, {U'u', KeyCode::U}, {U'w', KeyCode::W},
                   {U'+', KeyCode::Plus}, {U'=', KeyCode::Plus}, {U'-', KeyCode::Minus}};
    const char32_t c = lowerCase(character);
    for (const auto& letter : letters)
        if (letter.character == c)
            return static_cast<uint16_t>(letter.key);
    // Relies on the digit key codes being consecutive: '7' gives Digit0 + 7.
    if (c >= U'0' && c <= U'9')
        return static_cast<uint16_t>(static_cast<uint16_t>(KeyCode::Digit0) + (c - U'0'));
    return 0;
}

KeyEvent mapKey(const KeyPressInput& press, const KeyCodes& codes, bool extendedKeys)
{
    KeyEvent event;
    event.shift = press.shift;
    event.ctrl = press.ctrl;
    event.alt = press.alt;
    event.command = press.ctrl;
    event.rawKeyCode = press.keyCode < 0 ? 0 : press.keyCode;
    // Comparisons use the unclamped code, unlike rawKeyCode. The first match wins, so the named
    // keys take precedence over letters.
    const int32_t k = press.keyCode;
    const auto set = [&event](KeyCode code) { event.key = static_cast<uint16_t>(code); };
    if (k == codes.escape)
        set(KeyCode::Escape);
    else if (k == codes.returnKey)
        set(KeyCode::Return);
    else if (k == codes.space)
        set(KeyCode::Space);
    else if (k == codes.tab)
        set(KeyCode::Tab);
    else if (k == codes.backspace)
        set(KeyCode::Backspace);
    else if (k == codes.deleteKey)
        set(KeyCode::Delete);
    else if (k == codes.left)
        set(KeyCode::Left);
    else if (k == codes.right)
        set(KeyCode::Right);
    else if (k == codes.up)
        set(KeyCode::Up);
    else if (k == codes.down)
        set(KeyCode::Down);
    else if (k == codes.home)
        set(KeyCode::Home);
    else if (k == codes.end)
        set(KeyCode::End);
    else if (k == codes.pageUp)
        set(KeyCode::PageUp);
    else if (k == codes.pageDown)
        set(KeyCode::PageDown);
    else if (k == 'a' || k == 'A')
        set(KeyCode::A);
    else if (k == 'c' || k == 'C')
        set(KeyCode::C);
    else if (k == 'v' || k == 'V')
        set(KeyCode::V);
    else if (k == 'x' || k == 'X')
        set(KeyCode::X);
    else if (extendedKeys && k == codes.f9)
        set(KeyCode::F9);
    else if (extendedKeys && k == codes.f10)
        set(KeyCode::F10);
    else if (extendedKeys)
    {
        // The range check keeps negative and non-ASCII codes out of the character cast. Such a
        // press can still match by the character it types, for example '+'.
        uint16_t code = k >= 1 && k <= 127 ? extendedCodeOf(static_cast<char32_t>(k)) : 0;
        if (code == 0)
            code = extendedCodeOf(press.textCharacter);
        event.key = code;
    }
    return event;
}

std::string textOfferedBy(const KeyEvent& key, const KeyPressInput& press, bool extendedKeys)
{
    // The range test needs every extended key code to lie between Z and Minus in the enumeration.
    const bool offers = key.is(KeyCode::None) || key.is(KeyCode::Space) || key.is(KeyCode::A) ||
                        key.is(KeyCode::C) || key.is(KeyCode::V) || key.is(KeyCode::X) ||
                        (extendedKeys && key.key >= static_cast<uint16_t>(KeyCode::Z) &&
                         key.key <= static_cast<uint16_t>(KeyCode::Minus));
    std::string text;
    // Ctrl suppresses text so that a shortcut types nothing; alt does not.
    if (offers && !press.ctrl && isPrintable(press.textCharacter))
        appendUtf8(text, press.textCharacter);
    return text;
}

// Reports one button even when several are down: left wins over right, and right over middle.
PointerButton pressedButton(bool left, bool right, bool middle)
{
    if (left)
        return PointerButton::Left;
    if (right)
        return PointerButton::Right;
    if (middle)
        return PointerButton::Middle;
    return PointerButton::None;
}

} // namespace zvui::jucehost
