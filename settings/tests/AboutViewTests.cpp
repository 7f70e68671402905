/*
 * Checks the About view's layout, painting, accessibility text and input handling without a
 * window. ShownAbout puts a visible, focused view over a root of the editor's size, and a router
 * built on that root carries pointer, wheel and key events to it. Painting is recorded as a list
 * of draw calls, so rectangles, colours and fonts can be compared by number. Closing is seen as
 * the view turning invisible; it stays a child of the root and can still be queried.
 */
#include "settings/AboutView.h"
#include "zvui/core/InputRouter.h"
#include "zvui/core/tests/support/RecordingPaintContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace zv::settings
{
namespace
{

ProductConfig aboutConfig(const std::string& credit = {})
{
    ProductConfig config;
    config.name = "Nurvo";
    config.version = "0.11.16";
    config.aboutCredit = credit;
    return config;
}

// The extremes start inverted, so the first point sets all four edges. It takes the points as the
// verbs store them, so a curve's control points can make the box larger than the outline. A path
// without points gives a negative size.
zvui::Rect boundsOf(const zvui::Path& path)
{
    float left = std::numeric_limits<float>::max(), top = left, right = -left, bottom = -left;
    for (const auto& verb : path.verbs())
        for (std::size_t i = 0; i < verb.pointCount; ++i)
        {
            left = std::min(left, verb.points[i].x);
            right = std::max(right, verb.points[i].x);
            top = std::min(top, verb.points[i].y);
            bottom = std::max(bottom, verb.points[i].y);
        }
    return {left, top, right - left, bottom - top};
}

// The About view shown over a root of the editor's size, with the router that feeds it.
struct ShownAbout
{
    explicit ShownAbout(float width, float height, const std::string& credit = {})
    {
        root.setBounds({0.0f, 0.0f, width, height});
        about = &root.emplaceChild<AboutView>(aboutConfig(credit));
        about->setBounds({0.0f, 0.0f, width, height});
        about->setVisible(true);
        // The key tests hand their events to the router without naming a target, so the view needs
        // the focus beforehand.
        router.setFocus(*about, zvui::FocusReason::Programmatic);
    }

    zvui::testing::RecordingPaintContext painted()
    {
        zvui::testing::RecordingPaintContext context;
        about->paint(context);
        return context;
    }

    // A full click at one point. The press reports the held button in `buttons`, 2 for the right
    // one and 1 for any other, the middle one included; the release clears that field but keeps
    // the position and button.
    void release(float x, float y, zvui::PointerButton button = zvui::PointerButton::Left)
    {
        zvui::PointerEvent down;
        down.position = down.rootPosition = {x, y};
        down.button = static_cast<std::uint8_t>(button);
        down.buttons = button == zvui::PointerButton::Right ? 2 : 1;
        router.pointerDown(down);
        zvui::PointerEvent up = down;
        up.buttons = 0;
        router.pointerUp(up);
    }

    zvui::View root;
    // Owned by root, so it dangles once the view has been removed and destroyed.
    AboutView* about = nullptr;
    // Built from root, so it must stay declared after it: root is then constructed first and
    // destroyed last.
    zvui::InputRouter router{root};
};

TEST(AboutView, TheCardAndItsPartsScaleWithTheEditorWidth)
{
    for (const float scale : {1.0f, 2.0f})
    {
        ShownAbout shown(1000.0f * scale, 620.0f * scale, "Made with care");
        const auto s = scale;
        // The card is centred: (1000 - 300) / 2 = 350 and (620 - 214) / 2 = 203. Close is centred
        // across it and ends 18 above its bottom edge: 203 + 214 - 18 - 28 = 371. The logo box
        // starts 26 below its top.
        EXPECT_EQ(shown.about->card(), (zvui::Rect{350.0f * s, 203.0f * s, 300.0f * s, 214.0f * s}));
        EXPECT_EQ(shown.about->closeButton(), (zvui::Rect{452.0f * s, 371.0f * s, 96.0f * s, 28.0f * s}));
        EXPECT_EQ(shown.about->logoBox(), (zvui::Rect{483.0f * s, 229.0f * s, 34.0f * s, 30.0f * s}));

        const auto context = shown.painted();
        const auto fills = context.all("fillRect");
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0]->colour, zvui::Colour::fromFramework(0xB005070D));
        const auto rounded = context.all("fillRoundedRect");
        // The order matters as well as the count: the card comes first, so the button is painted
        // over it.
        ASSERT_EQ(rounded.size(), 2u);
        EXPECT_EQ(rounded[0]->rect, shown.about->card());
        EXPECT_FLOAT_EQ(rounded[0]->numbers[0], 10.0f * s);
        EXPECT_EQ(rounded[1]->rect, shown.about->closeButton());
        EXPECT_FLOAT_EQ(rounded[1]->numbers[0], 5.0f * s);
        const auto strokes = context.all("strokeRoundedRect");
        ASSERT_EQ(strokes.size(), 2u);
        // Inset by half a pixel on each side, so the one-pixel outline stays inside the button.
        // Neither the inset nor the stroke scales: at scale 2 the outline is 191 by 55 at (904.5,
        // 742.5).
        EXPECT_EQ(strokes[1]->rect,
                  (zvui::Rect{452.0f * s + 0.5f, 371.0f * s + 0.5f, 96.0f * s - 1.0f, 28.0f * s - 1.0f}));
        EXPECT_FLOAT_EQ(strokes[1]->stroke.width, 1.0f);

        // The wide logo fills its box's width with its proportions kept, centred in the box's height.
        const auto logo = context.all("fillPath");
        ASSERT_EQ(logo.size(), 1u);
        const auto mark = boundsOf(*logo[0]->path);
        EXPECT_NEAR(mark.x, 483.0f * s, 0.01f * s);
        EXPECT_NEAR(mark.width, 34.0f * s, 0.01f * s);
        EXPECT_NEAR(mark.y + mark.height / 2.0f, 244.0f * s, 0.01f * s);
        EXPECT_LT(mark.height, 30.0f * s);

        const auto texts = context.all("drawText");
        // The four text lines, then the label of the Close button.
        ASSERT_EQ(texts.size(), 5u);
        const struct
        {
            // Tops count from the card's upper edge, and tracking is a fraction of the font size.
            const char* text;
            float top, height, size, tracking;
            std::int32_t weight;
        } lines[] = {{"NURVO", 68, 28, 22, 5.0f / 14.0f, 400},
                     {"ZORVANE SOUND", 98, 11, 8, 3.0f / 7.0f, 400},
                     {"Version 0.11.16", 122, 14, 11, 0.02f, 500},
                     {"Made with care", 140, 14, 11, 0.02f, 500}};
        for (std::size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(texts[i]->text, lines[i].text);
            EXPECT_FLOAT_EQ(texts[i]->rect.x, 350.0f * s);
            EXPECT_FLOAT_EQ(texts[i]->rect.y, (203.0f + lines[i].top) * s);
            // Wider than the card by one letter spacing, 22 * 5 / 14 or about 7.86 for the first
            // line. This keeps a text whose last letter also carries the spacing centred in the
            // card.
            EXPECT_FLOAT_EQ(texts[i]->rect.width, (300.0f + lines[i].size * lines[i].tracking) * s);
            EXPECT_FLOAT_EQ(texts[i]->rect.height, lines[i].height * s);
            EXPECT_FLOAT_EQ(texts[i]->font.size, lines[i].size * s);
            EXPECT_FLOAT_EQ(texts[i]->font.letterSpacing, lines[i].size * lines[i].tracking * s);
            EXPECT_EQ(texts[i]->font.weight, lines[i].weight);
            EXPECT_EQ(texts[i]->options.horizontalAlignment, 1);
        }
        EXPECT_EQ(texts[4]->text, "Close");
        EXPECT_EQ(texts[4]->rect, shown.about->closeButton());
        EXPECT_FLOAT_EQ(texts[4]->font.size, 12.0f * s);
    }
}

TEST(AboutView, AnEmptyCreditLeavesTheFourthLineOutAndMovesNothing)
{
    ShownAbout shown(1000.0f, 620.0f);
    const auto context = shown.painted();
    const auto texts = context.all("drawText");
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[2]->text, "Version 0.11.16");
    // 203 + 122, the same place as with a credit.
    EXPECT_FLOAT_EQ(texts[2]->rect.y, 325.0f);
    EXPECT_EQ(texts[3]->text, "Close");
    // An assertion that ends the test, as the next lines dereference the pointer.
    ASSERT_NE(shown.about->semantics(), nullptr);
    EXPECT_EQ(shown.about->semantics()->label, "About Nurvo");
    EXPECT_EQ(shown.about->semantics()->description, "Nurvo 0.11.16, Zorvane Sound.");
    EXPECT_TRUE(shown.about->textLegibility().off);

    ShownAbout credited(1000.0f, 620.0f, "Thanks to all testers");
    // The credit is given without a full stop; the description adds it.
    EXPECT_EQ(credited.about->semantics()->description,
              "Nurvo 0.11.16, Zorvane Sound. Thanks to all testers.");
}

TEST(AboutView, ReleasesOnCloseOrOutsideTheCardCloseIt)
{
    // At this size the card covers 350 to 650 across and 203 to 417 down, and Close covers 452 to
    // 548 across and 371 to 399 down.
    const struct
    {
        float x, y;
        zvui::PointerButton button;
        bool closes;
    } cases[] = {
        {100, 100, zvui::PointerButton::Left, true},   // outside the card
        {100, 100, zvui::PointerButton::Right, false}, // a right-click never closes
        {650, 300, zvui::PointerButton::Left, true},   // the card's right edge belongs outside
        {649.9f, 300, zvui::PointerButton::Left, false},
        {452, 371, zvui::PointerButton::Left, true},   // the Close button's left edge belongs inside
        {500, 385, zvui::PointerButton::Middle, true}, // Close, any button but the right one
        {500, 385, zvui::PointerButton::Right, false},
        {400, 250, zvui::PointerButton::Left, false}, // the card elsewhere
    };
    for (const auto& c : cases)
    {
        // A fresh view for each case, since a release that closes it leaves it hidden.
        ShownAbout shown(1000.0f, 620.0f);
        shown.release(c.x, c.y, c.button);
        EXPECT_EQ(!shown.about->isVisible(), c.closes) << c.x << ", " << c.y;
    }
}

TEST(AboutView, HoverOverCloseRepaintsAndTheWheelIsSwallowed)
{
    // At scale 2 Close covers 904 to 1096 across and 742 to 798 down. The first move lands on its
    // centre, and the second, at y = 700, is above it but still on the card.
    ShownAbout shown(2000.0f, 1240.0f);
    zvui::PointerEvent move;
    move.position = move.rootPosition = {1000.0f, 770.0f};
    EXPECT_TRUE(shown.router.pointerMove(move));
    EXPECT_TRUE(shown.about->isCloseHovered());
    // Hovering adds one rounded fill to the card's and the button's own.
    EXPECT_EQ(shown.painted().count("fillRoundedRect"), 3u);
    move.position = move.rootPosition = {1000.0f, 700.0f};
    shown.router.pointerMove(move);
    EXPECT_FALSE(shown.about->isCloseHovered());

    zvui::WheelEvent wheel;
    wheel.position = wheel.rootPosition = {10.0f, 10.0f};
    wheel.deltaY = 1.0f;
    // The wheel turns outside the card, where a left click would close the view; here the event is
    // consumed and the view stays.
    EXPECT_TRUE(shown.router.wheel(wheel));
    EXPECT_TRUE(shown.about->isVisible());
}

TEST(AboutView, EscapeReturnAndSpaceCloseItAndEveryOtherKeyIsSwallowed)
{
    for (const auto key : {zvui::KeyCode::Tab, zvui::KeyCode::Left, zvui::KeyCode::Down, zvui::KeyCode::A,
                           zvui::KeyCode::Delete})
    {
        ShownAbout shown(1000.0f, 620.0f);
        zvui::KeyEvent event;
        event.key = static_cast<std::uint16_t>(key);
        // True means the key was consumed, although the view does nothing visible with it.
        EXPECT_TRUE(shown.router.keyDown(event));
        EXPECT_TRUE(shown.about->isVisible()) << static_cast<int>(key);
    }
    ShownAbout letters(1000.0f, 620.0f);
    zvui::KeyEvent letter;
    // A plain character code instead of a KeyCode value, to cover typed letters as well.
    letter.key = 'q';
    EXPECT_TRUE(letters.router.keyDown(letter));
    EXPECT_TRUE(letters.about->isVisible());

    for (const auto key : {zvui::KeyCode::Escape, zvui::KeyCode::Return, zvui::KeyCode::Space})
    {
        ShownAbout shown(1000.0f, 620.0f);
        zvui::KeyEvent event;
        event.key = static_cast<std::uint16_t>(key);
        EXPECT_TRUE(shown.router.keyDown(event));
        EXPECT_FALSE(shown.about->isVisible()) << static_cast<int>(key);
    }
}

TEST(AboutView, ItTellsItsOwnerFirstWhenItGoes)
{
    ShownAbout shown(1000.0f, 620.0f);
    bool told = false;
    shown.about->onDestroyed = [&] { told = true; };
    // reset destroys the view at once, while `told` still exists. `told` is declared after `shown`
    // and would go first at the end of the test, leaving the callback with a dead reference.
    shown.root.removeChild(*shown.about).reset();
    EXPECT_TRUE(told);
}

} // namespace
} // namespace zv::settings
