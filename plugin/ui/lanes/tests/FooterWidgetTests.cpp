/*
 * Checks the footer's two controls: a chip that edits a value by dragging or keys, and a toggle
 * that is clicked and shows its choice beside a chevron. Both pair an upper-cased label with a
 * value text, and both describe themselves for accessibility from these. Tests dispatch events or
 * call setters, then read the value, callback counts, semantics or a recorded paint. For the chip,
 * a change made by dragging is bracketed by a gesture's begin and end, and turning read-only must
 * close a gesture that is still open.
 */
#include "plugin/ui/lanes/FooterChip.h"
#include "plugin/ui/lanes/FooterToggle.h"
#include "plugin/ui/lanes/tests/support/StripTesting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nurvo::ui
{
namespace
{

using namespace nurvo::ui::testing;

// The event carries the key as a raw 16-bit number, hence the cast.
zvui::KeyEvent keyOf(zvui::KeyCode code)
{
    zvui::KeyEvent event;
    event.key = static_cast<uint16_t>(code);
    return event;
}

// A chip at 0.5 whose callbacks are logged. They capture this, so a fixture must stay where it was
// built and not be copied.
struct ChipFixture
{
    FooterChip chip{"Velocity"};
    std::vector<double> changes;
    int gestureBegins = 0;
    int gestureEnds = 0;

    ChipFixture()
    {
        chip.setPlacement({100.0f, 594.0f, 90.0f, 20.0f}, 1.0f);
        chip.onChange = [this](double value) { changes.push_back(value); };
        chip.onGestureBegin = [this] { ++gestureBegins; };
        chip.onGestureEnd = [this] { ++gestureEnds; };
        // The owner's own setValue does not report a change, even with onChange installed: the key
        // test counts three changes for three key presses, with none for this call.
        chip.setValue(0.5);
    }
};

// Right and up raise the value, left and down lower it, and 200 units cover the full range, so 20
// units are 0.1. The movement on both axes is summed before clamping: 20 right and 20 down give 0.
// Every press makes exactly one gesture, even when the value ends where it began.
TEST(FooterChip, DragsUpAndRightOverTwoHundredUnitsAndStepsByAHundredth)
{
    struct Case
    {
        zvui::Point to;
        double value;
    };
    const Case cases[] = {
        {{10.0f, -10.0f}, 0.6},   // 20 units up
        {{10.0f, 30.0f}, 0.4},    // 20 units down
        {{30.0f, 10.0f}, 0.6},    // 20 units right
        {{10.0f, -200.0f}, 1.0},  // clamped
        {{10.0f, 300.0f}, 0.0},
        {{30.0f, 30.0f}, 0.5},    // right and down cancel out
    };
    for (const Case& c : cases)
    {
        ChipFixture fixture;
        fixture.chip.dispatchPointerDown(pointerAt(10.0f, 10.0f));
        fixture.chip.dispatchPointerDrag(pointerAt(c.to.x, c.to.y));
        fixture.chip.dispatchPointerUp(pointerAt(c.to.x, c.to.y));
        EXPECT_NEAR(fixture.chip.value(), c.value, 1e-9) << c.to.x << ", " << c.to.y;
        EXPECT_EQ(fixture.gestureBegins, 1);
        EXPECT_EQ(fixture.gestureEnds, 1);
    }

    ChipFixture fixture;
    fixture.chip.dispatchKeyDown(keyOf(zvui::KeyCode::Up));
    EXPECT_NEAR(fixture.chip.value(), 0.51, 1e-9);
    // Goes from 0.51 through 0.50 to 0.49. Repeated steps of 0.01 are not exact in binary, so the
    // comparison needs a tolerance.
    fixture.chip.dispatchKeyDown(keyOf(zvui::KeyCode::Down));
    fixture.chip.dispatchKeyDown(keyOf(zvui::KeyCode::Down));
    EXPECT_NEAR(fixture.chip.value(), 0.49, 1e-9);
    EXPECT_EQ(fixture.changes.size(), 3u);
    EXPECT_EQ(fixture.chip.cursor({}), zvui::CursorKind::PointingHand);
}

TEST(FooterChip, DescribesItselfAsASliderNamedByItsLabel)
{
    ChipFixture fixture;
    fixture.chip.setValueText("64");
    const zvui::SemanticDescriptor* semantics = fixture.chip.semantics();
    ASSERT_NE(semantics, nullptr);
    EXPECT_EQ(semantics->role, static_cast<uint8_t>(zvui::SemanticRole::Slider));
    EXPECT_EQ(semantics->label, "VELOCITY");
    EXPECT_EQ(semantics->valueText, "64");
    EXPECT_EQ(semantics->step, 0.01);
    EXPECT_EQ(semantics->value, 0.5);

    // An empty accessible label means none was chosen, so the chip falls back to its visible
    // label.
    fixture.chip.setAccessibleLabel("");
    EXPECT_EQ(fixture.chip.semantics()->label, "VELOCITY");
    fixture.chip.setAccessibleLabel("Note velocity");
    EXPECT_EQ(fixture.chip.semantics()->label, "Note velocity");

    // A rename carries a derived accessible name with it, but not one the owner chose.
    FooterChip renamed("Swing");
    renamed.setLabel("Shuffle");
    EXPECT_EQ(renamed.label(), "SHUFFLE");
    EXPECT_EQ(renamed.semantics()->label, "SHUFFLE");
    // The accessible name set above outlives the rename, because the owner chose it.
    fixture.chip.setLabel("Gate");
    EXPECT_EQ(fixture.chip.semantics()->label, "Note velocity");
}

// The pointer is still down when the chip turns read-only. The gesture has to end right then,
// since later pointer events are ignored and a host would otherwise wait for an end that never
// comes.
TEST(FooterChip, ReadOnlyTakesNoInputAndClosesARunningGesture)
{
    ChipFixture fixture;
    fixture.chip.dispatchPointerDown(pointerAt(10.0f, 10.0f));
    fixture.chip.dispatchPointerDrag(pointerAt(10.0f, 0.0f));
    fixture.chip.setReadOnly(true);
    EXPECT_FALSE(fixture.chip.isInteractive());
    EXPECT_EQ(fixture.gestureEnds, 1);
    // 10 units up from 0.5 makes this 0.55; what was dragged before the switch is kept.
    const double held = fixture.chip.value();

    // Tries each way in by turn: pointer press, the rest of the old drag, key and accessibility
    // action. None may move the value or open a gesture.
    EXPECT_EQ(fixture.chip.dispatchPointerDown(pointerAt(10.0f, 10.0f)), zvui::EventResponse::Ignored);
    fixture.chip.dispatchPointerDrag(pointerAt(10.0f, -50.0f));
    fixture.chip.dispatchKeyDown(keyOf(zvui::KeyCode::Up));
    zvui::SemanticActionRequest increment;
    increment.action = static_cast<uint8_t>(zvui::SemanticAction::Increment);
    EXPECT_FALSE(fixture.chip.performSemanticAction(increment));
    EXPECT_EQ(fixture.chip.value(), held);
    EXPECT_EQ(fixture.gestureBegins, fixture.gestureEnds);

    fixture.chip.setValueText("-6 dB");
    const auto records = paintOf(fixture.chip);
    ASSERT_NE(textRecord(records, "-6 dB"), nullptr);
    EXPECT_EQ(textRecord(records, "-6 dB")->colour, argb(0xff788392));

    // Editing resumes from the held value, not from the one before the drag.
    fixture.chip.setReadOnly(false);
    EXPECT_TRUE(fixture.chip.isInteractive());
    fixture.chip.dispatchKeyDown(keyOf(zvui::KeyCode::Up));
    EXPECT_NEAR(fixture.chip.value(), held + 0.01, 1e-9);
}

// The value starts after the label box and runs to 10 units before the right edge: 180 - 20 - 72 =
// 88 wide for the first case. Without a label the box shrinks to 4 units and the value is drawn
// larger, 12 design units in place of 10. In the last case the label box ends at 10 + 164 = 174 on
// a 120-unit chip, so the value is left out.
TEST(FooterChip, PaintsLabelValueAndBacking)
{
    struct Case
    {
        const char* label;
        float labelWidth;
        float designWidth;
        bool hovered;
        bool pressed;
        float valueSize;
        float valueX;   // -1: no value drawn
        uint32_t valueColour;
        uint32_t backing; // 0: none
    };
    // Scale 2. Label box 10 .. 10 + (labelWidth + 2) x 2; the value follows 8 units later.
    const Case cases[] = {
        {"Gate", 30.0f, 90.0f, false, false, 20.0f, 10.0f + 64.0f + 8.0f, 0xffeceae4, 0},
        {"Gate", 30.0f, 90.0f, true, false, 20.0f, 82.0f, 0xffeceae4, 0x570c0f18},
        {"Gate", 30.0f, 90.0f, true, true, 20.0f, 82.0f, 0xffecbc2a, 0x8f0c0f18},
        {"", 0.0f, 90.0f, false, false, 24.0f, 10.0f + 4.0f + 8.0f, 0xffeceae4, 0},
        // The label takes the whole width: no room is left for the value.
        {"Gate", 80.0f, 60.0f, false, false, 20.0f, -1.0f, 0, 0},
    };
    for (const Case& c : cases)
    {
        FooterChip chip(c.label);
        chip.setLabelWidth(c.labelWidth);
        chip.setPlacement({0.0f, 0.0f, c.designWidth, 20.0f}, 2.0f);
        chip.setValueText("1/16");
        // The pressed case is also hovered, so the stronger backing and accent colour show that
        // pressing outranks hovering.
        if (c.hovered)
            chip.dispatchPointerMove(pointerAt(4.0f, 4.0f));
        if (c.pressed)
            chip.dispatchPointerDown(pointerAt(4.0f, 4.0f));
        const auto records = paintOf(chip);
        const PaintRecord* value = textRecord(records, "1/16");
        if (c.valueX < 0.0f)
        {
            EXPECT_EQ(value, nullptr) << c.label;
            continue;
        }
        ASSERT_NE(value, nullptr) << c.label;
        EXPECT_EQ(value->font.size, c.valueSize) << c.label;
        EXPECT_FLOAT_EQ(value->rect.x, c.valueX) << c.label;
        EXPECT_FLOAT_EQ(value->rect.width, 180.0f - 20.0f - (c.valueX - 10.0f)) << c.label;
        EXPECT_EQ(value->options.horizontalAlignment, 0);
        EXPECT_EQ(value->colour, argb(c.valueColour)) << c.label;
        // An empty label draws no text record that could be looked up.
        if (c.label[0] != '\0')
        {
            const PaintRecord* label = textRecord(records, "GATE");
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->font.size, 19.0f);
            EXPECT_EQ(label->colour, argb(0xffaeb6c2));
        }
        const auto backing = records.all("fillPath");
        ASSERT_EQ(backing.size(), c.backing != 0 ? 1u : 0u) << c.label;
        if (c.backing != 0)
        {
            EXPECT_EQ(backing[0]->colour, argb(c.backing));
        }
    }
}

TEST(FooterToggle, ChevronFollowsTheShownValue)
{
    FooterToggle toggle("Split");
    toggle.setLabelWidth(30.0f);
    toggle.setPlacement({0.0f, 0.0f, 120.0f, 20.0f}, 1.0f);
    toggle.setValueText("Multi");
    // A value without any options gets no chevron: there is nothing to switch to.
    EXPECT_EQ(paintOf(toggle).count("strokePath"), 0u);

    struct Case
    {
        std::vector<FooterOption> options;
        float cx;
    };
    // The chevron's centre is the label width plus the shown option's width plus 20. A value that
    // matches no option counts as 0 wide, so the last case gives 30 + 0 + 20 = 50.
    const Case cases[] = {
        {{{"Single", 28.0f}, {"Multi", 24.0f}}, 30.0f + 24.0f + 20.0f},
        // Two options of the same text: the last one's width counts.
        {{{"Multi", 10.0f}, {"Multi", 40.0f}}, 30.0f + 40.0f + 20.0f},
        {{{"Single", 28.0f}}, 30.0f + 20.0f},
    };
    for (const Case& c : cases)
    {
        // The same toggle is used throughout, so each call must replace the earlier options and
        // not add to them.
        toggle.setOptions(c.options);
        const auto records = paintOf(toggle);
        const auto chevrons = records.all("strokePath");
        ASSERT_EQ(chevrons.size(), 1u);
        EXPECT_EQ(chevrons[0]->colour, argb(0xc7ecbc2a));
        const auto verbs = chevrons[0]->path->verbs();
        ASSERT_EQ(verbs.size(), 3u);
        // The middle of the three points is the tip, and the arms start 2.5 units to its sides.
        EXPECT_FLOAT_EQ(verbs[1].points[0].x, c.cx);
        EXPECT_FLOAT_EQ(verbs[1].points[0].y, 11.5f);
        EXPECT_FLOAT_EQ(verbs[0].points[0].x, c.cx - 2.5f);
        EXPECT_EQ(chevrons[0]->stroke.width, 1.0f);
        EXPECT_EQ(chevrons[0]->stroke.cap, 0);
        EXPECT_EQ(chevrons[0]->stroke.join, 0);
    }
}

TEST(FooterToggle, ClicksAndNamesItselfWithItsValue)
{
    FooterToggle toggle("Split");
    EXPECT_EQ(toggle.label(), "SPLIT");
    EXPECT_EQ(toggle.cursor({}), zvui::CursorKind::PointingHand);
    toggle.setPlacement({0.0f, 0.0f, 120.0f, 20.0f}, 1.0f);
    int clicks = 0;
    toggle.onClick = [&clicks] { ++clicks; };
    toggle.dispatchPointerDown(pointerAt(5.0f, 5.0f));
    toggle.dispatchPointerUp(pointerAt(5.0f, 5.0f));
    // Return activates the toggle just as a click does, which makes the count 2.
    toggle.dispatchKeyDown(keyOf(zvui::KeyCode::Return));
    EXPECT_EQ(clicks, 2);

    // The name is the label followed by the value, so a screen reader hears the current choice. An
    // accessible label replaces the first part only.
    toggle.setValueText("Multi");
    ASSERT_NE(toggle.semantics(), nullptr);
    EXPECT_EQ(toggle.semantics()->role, static_cast<uint8_t>(zvui::SemanticRole::Button));
    EXPECT_EQ(toggle.semantics()->label, "SPLIT Multi");
    EXPECT_EQ(toggle.semantics()->actions,
              (std::vector<zvui::SemanticAction>{zvui::SemanticAction::Press, zvui::SemanticAction::Focus}));
    toggle.setAccessibleLabel("Split mode");
    EXPECT_EQ(toggle.semantics()->label, "Split mode Multi");
    // Without an accessible label the descriptor follows a renamed label.
    toggle.setAccessibleLabel("");
    toggle.setLabel("Mode");
    EXPECT_EQ(toggle.semantics()->label, "MODE Multi");

    int repaints = 0;
    toggle.setRepaintHandler([&repaints](zvui::Rect) { ++repaints; });
    // Neither call changes what is shown: the value is the same, and "mode" folds to the MODE
    // already there.
    toggle.setValueText("Multi");
    toggle.setLabel("mode");
    EXPECT_EQ(repaints, 0);
    // Left pressed on purpose, since the accent colour of the value belongs to the held state.
    toggle.dispatchPointerDown(pointerAt(5.0f, 5.0f));
    EXPECT_EQ(textRecord(paintOf(toggle), "Multi")->colour, argb(0xffecbc2a));
}

} // namespace
} // namespace nurvo::ui
