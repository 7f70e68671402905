/*
 * Checks how window positions, key presses and held buttons turn into design-space points, key
 * events and one pointer button. The tests are mostly tables of inputs and expected results run
 * through free functions, sharing only the constant key codes, so they can run in any order. A key
 * case goes through two steps: mapKey builds an event from the press, and textOfferedBy then needs
 * that event together with the same press.
 */
#include "zvui/host/InputMapping.h"

#include <gtest/gtest.h>

namespace zvui::jucehost
{
namespace
{

// Arbitrary framework codes for the named keys, away from the letters and digits.
const KeyCodes codes{27,          13,          32,          9,           8,           0x10000 + 1,
                     0x10000 + 2, 0x10000 + 3, 0x10000 + 4, 0x10000 + 5, 0x10000 + 6, 0x10000 + 7,
                     0x10000 + 8, 0x10000 + 9, 0x10078,     0x10079};

TEST(InputMapping, WindowPositionsMapIntoTheDesignSpace)
{
    struct Case
    {
        CoordinateSpace space;
        Point in;
        Point out;
    };
    // Each axis scales on its own by design size over component size: x 100 in a 500 wide
    // component gives 100 * 1000 / 500 = 200. A zero or negative component size yields 0 on that
    // axis alone, while the other still scales. With the flag set the point passes through
    // unchanged.
    const Case cases[] = {
        {{1000, 620, 500, 310, false}, {100, 50}, {200, 100}},
        {{1000, 620, 1000, 620, false}, {123.5f, 7}, {123.5f, 7}},
        {{1000, 620, 2000, 1240, false}, {1999, 1239}, {999.5f, 619.5f}},
        {{1000, 620, 1500, 310, false}, {750, 155}, {500, 310}},
        {{1000, 620, 0, 310, false}, {10, 10}, {0, 20}},
        {{1000, 620, 500, -5, false}, {10, 10}, {20, 0}},
        {{1000, 620, 500, 310, true}, {100, 50}, {100, 50}},
    };
    for (const Case& c : cases)
    {
        const Point mapped = mapToRoot(c.space, c.in);
        EXPECT_FLOAT_EQ(mapped.x, c.out.x) << c.space.componentWidth << " x " << c.space.componentHeight;
        EXPECT_FLOAT_EQ(mapped.y, c.out.y) << c.space.componentWidth << " x " << c.space.componentHeight;
    }
    // Computed in double: 1000 * 1 / 3 rounds once, to the float nearest a third of 1000.
    EXPECT_EQ(mapToRoot({1000, 620, 3, 3, false}, {1, 1}).x, static_cast<float>(1000.0 / 3.0));
}

// The flag picks the design size or the component size. A negative component size becomes 0, so
// the rect never has a negative extent.
TEST(InputMapping, FullSurfaceRectFollowsTheCoordinateChoice)
{
    EXPECT_EQ(fullSurfaceRect({1000, 620, 500, 310, false}), (Rect{0, 0, 1000, 620}));
    EXPECT_EQ(fullSurfaceRect({1000, 620, 500, 310, true}), (Rect{0, 0, 500, 310}));
    EXPECT_EQ(fullSurfaceRect({1000, 620, -4, 310, true}), (Rect{0, 0, 0, 310}));
}

TEST(InputMapping, KeyTable)
{
    struct Case
    {
        const char* name;
        KeyPressInput press;
        bool extended;
        uint16_t key;
        std::string text;
    };
    // The third and fourth values of a press are shift and ctrl. Key and text are separate
    // results: Q without the extension has key 0 and still offers "q", while tab has key 4 and
    // offers nothing. Plus is found through its character, as 0x200 is none of the codes above,
    // and shares key 41 with equals.
    const Case cases[] = {
        {"escape", {27, 27}, false, 1, ""},
        {"tab never offers text", {9, '\t'}, false, 4, ""},
        {"shift tab", {9, '\t', true}, false, 4, ""},
        {"space offers a space", {32, ' '}, false, 3, " "},
        {"plain c offers text first", {'C', 'c'}, false, 16, "c"},
        {"ctrl c gives no text", {'C', 3, false, true}, false, 16, ""},
        {"ctrl c with a printable character still no text", {'C', 'c', false, true}, false, 16, ""},
        {"other letter without the extension", {'Q', 'q'}, false, 0, "q"},
        {"f9 without the extension", {0x10078, 0}, false, 0, ""},
        {"f9 with it", {0x10078, 0}, true, 43, ""},
        {"f10 with it", {0x10079, 0}, true, 44, ""},
        {"z with it", {'Z', 'z'}, true, 19, "z"},
        {"digit 7", {'7', '7'}, true, 38, "7"},
        {"plus through its text", {0x200, '+'}, true, 41, "+"},
        {"equals", {'=', '='}, true, 41, "="},
        {"minus", {'-', '-'}, true, 42, "-"},
        {"no extended code", {'Q', 'q'}, true, 0, "q"},
        {"accented letter", {0, U'\u00e9'}, false, 0, "\xc3\xa9"},
        {"private use is no text", {0, U'\uF700'}, false, 0, ""},
        {"a surrogate is no text", {0, char32_t(0xD800)}, false, 0, ""},
        {"return", {13, '\r'}, true, 2, ""},
    };
    for (const Case& c : cases)
    {
        const KeyEvent event = mapKey(c.press, codes, c.extended);
        EXPECT_EQ(event.key, c.key) << c.name;
        EXPECT_EQ(textOfferedBy(event, c.press, c.extended), c.text) << c.name;
        // Command mirrors ctrl in every row, also when neither is held.
        EXPECT_EQ(event.command, event.ctrl) << c.name;
        EXPECT_EQ(event.shift, c.press.shift) << c.name;
    }
    // The raw code survives even where the key is 0, and a negative framework code is stored as 0.
    EXPECT_EQ(mapKey({0x10078, 0}, codes, false).rawKeyCode, 0x10078);
    EXPECT_EQ(mapKey({-5, 0}, codes, false).rawKeyCode, 0);
}

TEST(InputMapping, ThePressedButtonPrefersLeftThenRightThenMiddle)
{
    EXPECT_EQ(pressedButton(true, true, true), PointerButton::Left);
    EXPECT_EQ(pressedButton(false, true, true), PointerButton::Right);
    EXPECT_EQ(pressedButton(false, false, true), PointerButton::Middle);
    EXPECT_EQ(pressedButton(false, false, false), PointerButton::None);
}

} // namespace
} // namespace zvui::jucehost
