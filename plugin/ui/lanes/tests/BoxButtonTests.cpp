/*
 * Checks the box button's looks, its click and drag-out behaviour, and the drag pill that shares
 * the drag rule. Input tests dispatch pointer events straight to a placed widget and count
 * callbacks, while look tests record a paint and compare operations, colours and geometry. The
 * look follows from state set beforehand, such as selection, accent, arrow or icon kind, and
 * hover, dragging and disabling then alter it. A drag-out and a click exclude each other within
 * one press, provided a drag handler is installed.
 */
#include "plugin/ui/lanes/BoxButton.h"
#include "plugin/ui/lanes/DragPill.h"
#include "plugin/ui/lanes/tests/support/StripTesting.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace nurvo::ui
{
namespace
{

using namespace nurvo::ui::testing;

struct PressOutcome
{
    int clicks = 0;
    int dragStarts = 0;
};

// Presses at (10, 10), drags through the given positions and releases at the last one.
template <typename Widget> PressOutcome pressAndDrag(Widget& widget, std::initializer_list<zvui::Point> path)
{
    // The handler below refers to this local, so it is valid only during the call. Each call
    // installs a new one before it presses; a widget used here must not be dragged afterwards
    // without replacing the handler.
    PressOutcome outcome;
    widget.onDragStart = [&outcome] { ++outcome.dragStarts; };
    // The pill's setPlacement takes a content width as well. A plain if would not compile, since
    // both branches would be checked for both widget types.
    if constexpr (std::is_same_v<Widget, DragPill>)
        widget.setPlacement({0.0f, 0.0f, 80.0f, 24.0f}, 1.0f, 50.0f);
    else
        widget.setPlacement({0.0f, 0.0f, 80.0f, 24.0f}, 1.0f);
    widget.dispatchPointerDown(pointerAt(10.0f, 10.0f));
    // Starting from the press point makes an empty path release in place, which is a plain click.
    zvui::Point last{10.0f, 10.0f};
    for (const zvui::Point point : path)
    {
        widget.dispatchPointerDrag(pointerAt(point.x, point.y));
        last = point;
    }
    widget.dispatchPointerUp(pointerAt(last.x, last.y));
    return outcome;
}

// Case is folded before the new text is compared with the old, so "undo" over "UNDO" is no change.
// Only ASCII letters are raised: the two-byte ü stays as it is. The accessible label carries the
// folded text too.
TEST(BoxButton, TextIsUpperCasedAndIsTheAccessibleButton)
{
    BoxButton button("Undo");
    EXPECT_EQ(button.text(), "UNDO");
    button.setPlacement({0.0f, 0.0f, 40.0f, 20.0f}, 1.0f);
    int repaints = 0;
    // Installed after the placement, so that only text changes are counted.
    button.setRepaintHandler([&repaints](zvui::Rect) { ++repaints; });
    button.setText("undo");
    EXPECT_EQ(repaints, 0);
    button.setText("Redo ü");
    EXPECT_EQ(button.text(), "REDO ü");
    EXPECT_EQ(repaints, 1);
    const zvui::SemanticDescriptor* semantics = button.semantics();
    ASSERT_NE(semantics, nullptr);
    EXPECT_EQ(semantics->role, static_cast<uint8_t>(zvui::SemanticRole::Button));
    EXPECT_EQ(semantics->label, "REDO ü");
    EXPECT_EQ(semantics->actions,
              (std::vector<zvui::SemanticAction>{zvui::SemanticAction::Press, zvui::SemanticAction::Focus}));
    EXPECT_EQ(button.cursor({}), zvui::CursorKind::PointingHand);

    DragPill pill("Drag All MIDI");
    EXPECT_EQ(pill.text(), "DRAG ALL MIDI");
    ASSERT_NE(pill.semantics(), nullptr);
    EXPECT_EQ(pill.semantics()->label, "DRAG ALL MIDI");
    EXPECT_EQ(pill.semantics()->role, static_cast<uint8_t>(zvui::SemanticRole::Button));
}

TEST(BoxButton, APressBecomesADragOutAtFourUnitsAndThenDoesNotClick)
{
    struct Case
    {
        // The backing arrays of these lists live as long as the cases array they initialise. A
        // Case copied out of it would not keep its points alive.
        std::initializer_list<zvui::Point> path;
        int dragStarts;
        int clicks;
    };
    // Exactly 4 units from the press point starts a drag, in either direction, and 3.9 does not.
    // The point (12, 12) is 2 + 2 units away by axis yet only about 2.8 in a straight line, so
    // axis distances are not added up. Coming back to the start in the last case does not turn the
    // drag into a click again.
    const Case cases[] = {
        {{}, 0, 1},
        {{{13.9f, 10.0f}}, 0, 1},
        {{{10.0f, 13.9f}, {12.0f, 12.0f}}, 0, 1},
        {{{14.0f, 10.0f}}, 1, 0},
        {{{10.0f, 6.0f}}, 1, 0},
        // Once per press, however far it goes.
        {{{14.0f, 10.0f}, {30.0f, 10.0f}, {10.0f, 10.0f}}, 1, 0},
    };
    for (const Case& c : cases)
    {
        BoxButton button("Midi");
        int clicks = 0;
        // pressAndDrag replaces only onDragStart, so the click handler set here stays in force.
        button.onClick = [&clicks] { ++clicks; };
        const PressOutcome outcome = pressAndDrag(button, c.path);
        EXPECT_EQ(outcome.dragStarts, c.dragStarts) << c.path.size();
        EXPECT_EQ(clicks, c.clicks) << c.path.size();

        // The pill never clicks; it drags out under the same rule.
        DragPill pill("Drag");
        EXPECT_EQ(pressAndDrag(pill, c.path).dragStarts, c.dragStarts);
    }

    // A second press starts afresh.
    BoxButton button("Midi");
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };
    // The first press drags and adds no click; the second, unmoved, adds the one counted below. A
    // drag flag kept from the first press would swallow it.
    EXPECT_EQ(pressAndDrag(button, {{20.0f, 10.0f}}).dragStarts, 1);
    EXPECT_EQ(pressAndDrag(button, {}).dragStarts, 0);
    EXPECT_EQ(clicks, 1);

    // Without onDragStart a moved press is still a click.
    BoxButton plain("Solo");
    // Shares the counter above, which is why the total becomes 2. The events are dispatched by
    // hand because pressAndDrag would install a drag handler.
    plain.onClick = [&clicks] { ++clicks; };
    plain.setPlacement({0.0f, 0.0f, 80.0f, 24.0f}, 1.0f);
    plain.dispatchPointerDown(pointerAt(10.0f, 10.0f));
    plain.dispatchPointerDrag(pointerAt(20.0f, 10.0f));
    plain.dispatchPointerUp(pointerAt(20.0f, 10.0f));
    EXPECT_EQ(clicks, 2);
}

// The chosen colour fills the box. Hovering adds 0x12 to each colour channel and leaves alpha
// alone: ec, bc, 2a become fe, ce, 3c. At scale 2 the corner radius of 5 is drawn as 10 and the
// 11-unit font as 22.
TEST(BoxButton, SelectedLookRaisesItsChannelsWhileActive)
{
    BoxButton button("Mute");
    button.setPlacement({0.0f, 0.0f, 40.0f, 20.0f}, 2.0f);
    button.setSelected(true, 0xffecbc2a);
    auto records = paintOf(button);
    ASSERT_EQ(recordsIn(records, "fillRoundedRect", 0xffecbc2a).size(), 1u);
    EXPECT_EQ(recordsIn(records, "fillRoundedRect", 0xffecbc2a)[0]->numbers[0], 10.0f);
    const PaintRecord* text = textRecord(records, "MUTE");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->colour, argb(0xff0b0f18));
    EXPECT_EQ(text->font.size, 22.0f);
    EXPECT_EQ(text->options.horizontalAlignment, 1);

    button.dispatchPointerMove(pointerAt(5.0f, 5.0f));
    records = paintOf(button);
    EXPECT_EQ(recordsIn(records, "fillRoundedRect", 0xfffece3c).size(), 1u);
    EXPECT_EQ(records.count("applyOpacity"), 0u);

    // Fading is done with one opacity over the drawing, not with other colours. Every save needs
    // its restore, or the opacity would leak into whatever is painted next.
    button.setEnabled(false);
    records = paintOf(button);
    ASSERT_EQ(records.count("applyOpacity"), 1u);
    EXPECT_EQ(records.all("applyOpacity")[0]->numbers[0], 0.4f);
    EXPECT_EQ(records.count("save"), records.count("restore"));
}

TEST(BoxButton, AccentLookCentresGripAndTextAndFadesWhenDisabled)
{
    BoxButton button("Midi");
    button.setPlacement({0.0f, 0.0f, 100.0f, 20.0f}, 1.0f);
    int repaints = 0;
    button.setRepaintHandler([&repaints](zvui::Rect) { ++repaints; });
    button.setAccentColour(0xff6fd0ff);
    // The same colour again must not ask for another repaint, so the count stays at 1.
    button.setAccentColour(0xff6fd0ff);
    EXPECT_EQ(repaints, 1);
    EXPECT_TRUE(button.hasAccent());

    // The grip takes 14 units ahead of the text, so 40 units of content make a group of 54. The
    // text box then starts at 23 + 14 = 37 and runs to the button's right edge, 63 units on.
    button.contentWidth = 40.0f;
    auto records = paintOf(button);
    const auto dots = recordsIn(records, "fillEllipse", 0xff6fd0ff);
    ASSERT_EQ(dots.size(), 6u);
    // left = (100 - 54) / 2 = 23; first dot at column 2, row 2 of the grip.
    EXPECT_EQ(dots[0]->rect, (zvui::Rect{24.0f, 6.0f, 2.0f, 2.0f}));
    const PaintRecord* text = textRecord(records, "MIDI");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->rect, (zvui::Rect{37.0f, 0.0f, 63.0f, 20.0f}));
    EXPECT_EQ(text->options.horizontalAlignment, 0);
    EXPECT_EQ(text->colour, argb(0xff6fd0ff));
    EXPECT_EQ(records.count("applyOpacity"), 0u);

    // Without a measured width there is nothing to centre, so the group starts at a fixed 10
    // units; the first dot sits one unit further in.
    button.contentWidth = 0.0f;
    button.setEnabled(false);
    records = paintOf(button);
    EXPECT_EQ(recordsIn(records, "fillEllipse", 0xff6fd0ff)[0]->rect.x, 11.0f);
    ASSERT_EQ(records.count("applyOpacity"), 1u);
    EXPECT_EQ(records.all("applyOpacity")[0]->numbers[0], 0.4f);
    // Save first and restore last show that the opacity covers the whole button, grip and text
    // alike.
    EXPECT_EQ(records.records.front().operation, "save");
    EXPECT_EQ(records.records.back().operation, "restore");
}

TEST(BoxButton, PlainLookFramesTheBoxAndHalvesTheTextWhenDisabled)
{
    BoxButton button("Open");
    button.setPlacement({0.0f, 0.0f, 60.0f, 20.0f}, 1.0f);
    auto records = paintOf(button);
    EXPECT_EQ(recordsIn(records, "fillRoundedRect", 0xff0b0f18).size(), 1u);
    // A one-unit line is centred on its path, so the frame is inset by half a unit to stay inside
    // the box. Its radius shrinks with it, from 5 to 4.5, which keeps the corners parallel to the
    // fill.
    const auto frame = recordsIn(records, "strokeRoundedRect", 0xff232a38);
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0]->rect, (zvui::Rect{0.5f, 0.5f, 59.0f, 19.0f}));
    EXPECT_EQ(frame[0]->numbers[0], 4.5f);
    EXPECT_EQ(textRecord(records, "OPEN")->colour, argb(0xffaeb6c2));

    button.setDragging(true);
    records = paintOf(button);
    EXPECT_EQ(recordsIn(records, "strokeRoundedRect", 0xff4a5677).size(), 1u);

    // Dragging is still set here, so the quiet frame colour shows that disabled outranks it. The
    // text keeps its colour and has its alpha halved: 255 / 2 is cut to 127, or 0x7f.
    button.setEnabled(false);
    records = paintOf(button);
    EXPECT_EQ(recordsIn(records, "strokeRoundedRect", 0xff232a38).size(), 1u);
    EXPECT_EQ(textRecord(records, "OPEN")->colour, argb(0x7faeb6c2));

    // An empty text must issue no draw call at all, not one with an empty string.
    BoxButton empty("");
    empty.setPlacement({0.0f, 0.0f, 60.0f, 20.0f}, 1.0f);
    EXPECT_EQ(paintOf(empty).count("drawText"), 0u);
}

// An arrow takes the place of the text. Both are built around the middle of the 30-unit button, so
// their start points lie 4.4 units to either side of 15 at the same height.
TEST(BoxButton, ArrowsMirrorEachOther)
{
    BoxButton undo("Undo");
    BoxButton redo("Redo");
    for (BoxButton* button : {&undo, &redo})
        button->setPlacement({0.0f, 0.0f, 30.0f, 20.0f}, 1.0f);
    undo.setArrow(1);
    redo.setArrow(2);
    const auto undoRecords = paintOf(undo);
    const auto redoRecords = paintOf(redo);
    EXPECT_EQ(undoRecords.count("drawText"), 0u);
    const auto undoStroke = recordsIn(undoRecords, "strokePath", 0xffaeb6c2);
    const auto redoStroke = recordsIn(redoRecords, "strokePath", 0xffaeb6c2);
    ASSERT_EQ(undoStroke.size(), 1u);
    ASSERT_EQ(redoStroke.size(), 1u);
    EXPECT_EQ(undoStroke[0]->stroke.cap, 1);
    EXPECT_EQ(undoStroke[0]->stroke.width, 1.4f);
    const auto undoVerbs = undoStroke[0]->path->verbs();
    const auto redoVerbs = redoStroke[0]->path->verbs();
    ASSERT_EQ(undoVerbs.size(), redoVerbs.size());
    // The first point sits right of centre for undo and left of it for redo.
    EXPECT_FLOAT_EQ(undoVerbs[0].points[0].x, 19.4f);
    EXPECT_FLOAT_EQ(redoVerbs[0].points[0].x, 10.6f);
    EXPECT_FLOAT_EQ(undoVerbs[0].points[0].y, redoVerbs[0].points[0].y);

    // A disabled arrow switches to a fixed grey, unlike the selected and accent looks, which fade
    // by opacity.
    undo.setEnabled(false);
    EXPECT_EQ(recordsIn(paintOf(undo), "strokePath", 0xff566173).size(), 1u);
}

// The square appears only when the whole text, after upper-casing, equals STOP. A prefix such as
// STOPPED is not enough, and the empty text gets the play shape as well.
TEST(BoxButton, PlayShowsTheStopSquareOnlyForStop)
{
    struct Case
    {
        const char* text;
        bool square;
    };
    const Case cases[] = {{"Stop", true}, {"STOP", true}, {"Play", false}, {"STOPPED", false}, {"", false}};
    for (const Case& c : cases)
    {
        BoxButton button(c.text);
        button.iconKind = 1;
        button.setPlacement({0.0f, 0.0f, 80.0f, 24.0f}, 1.0f);
        const auto records = paintOf(button);
        EXPECT_EQ(recordsIn(records, "fillRoundedRect", 0xffa2dfb6).size(), c.square ? 1u : 0u) << c.text;
        EXPECT_EQ(recordsIn(records, "fillPath", 0xffe6e9ef).size(), c.square ? 0u : 1u) << c.text;
    }
}

// A box reaches 14 view units, 7 design units at scale 2, past the button on each side where it
// joins a neighbour. Kind 7 does so on both sides: it starts at -14 and is 100 + 28 = 128 wide.
// Kind 1 stays within its bounds.
TEST(BoxButton, IconGroupsOverlapTheirInnerNeighbours)
{
    struct Case
    {
        int kind;
        float left;
        float width;
    };
    // Base box rects before the half-unit inset, at scale 2 on a 50-unit button (100 view units).
    const Case cases[] = {
        {1, 0.0f, 100.0f},  {2, 0.0f, 114.0f}, {3, -14.0f, 114.0f}, {4, 0.0f, 114.0f},
        {5, -14.0f, 114.0f}, {6, 0.0f, 114.0f}, {7, -14.0f, 128.0f}, {8, -14.0f, 114.0f},
    };
    for (const Case& c : cases)
    {
        BoxButton button("Model");
        button.iconKind = c.kind;
        button.setPlacement({0.0f, 0.0f, 50.0f, 14.0f}, 2.0f);
        const auto records = paintOf(button);
        const auto fills = records.all("fillPathLinear");
        ASSERT_EQ(fills.size(), 1u) << c.kind;
        // The path's first point is the top edge after the left corner: x + 1 (half-unit inset) + 11.
        const zvui::Point first = fills[0]->path->verbs()[0].points[0];
        EXPECT_FLOAT_EQ(first.x, c.left + 1.0f + 11.0f) << c.kind;
        // Kind 3 is the one that adds a plain rectangle; a second fillRect anywhere in this look
        // would break the count.
        EXPECT_EQ(records.count("fillRect"), c.kind == 3 ? 1u : 0u) << c.kind;
        ASSERT_NE(textRecord(records, "MODEL"), nullptr);
        EXPECT_EQ(textRecord(records, "MODEL")->font.weight, 500);

        // Moved only after the resting paint was recorded. The hover layer covers the base box
        // itself, without the half-unit inset of the gradient fill.
        button.dispatchPointerMove(pointerAt(5.0f, 5.0f));
        const auto hover = recordsIn(paintOf(button), "fillRoundedRect", 0x0effffff);
        ASSERT_EQ(hover.size(), 1u) << c.kind;
        EXPECT_EQ(hover[0]->rect.x, c.left) << c.kind;
        EXPECT_EQ(hover[0]->rect.width, c.width) << c.kind;
    }
}

TEST(BoxButton, LitIconButtonsGlowAndDrawTheirBars)
{
    struct Case
    {
        int kind;
        // Whether the selected look is expected to show. All four buttons are selected, yet kind 2
        // keeps its neutral text colour, normal weight and no glow.
        bool lit;
        std::size_t glows;
        std::size_t bars;
    };
    // The number of glows and bars depends on the kind: 4 and 5 both glow twice but draw one bar
    // and three, while 7 glows once and draws none.
    const Case cases[] = {{2, false, 0, 0}, {4, true, 2, 1}, {5, true, 2, 3}, {7, true, 1, 0}};
    for (const Case& c : cases)
    {
        BoxButton button("Single");
        button.iconKind = c.kind;
        button.setSelected(true, 0xffecbc2a);
        button.setPlacement({0.0f, 0.0f, 60.0f, 24.0f}, 1.0f);
        const auto records = paintOf(button);
        EXPECT_EQ(records.count("fillPathRadial"), c.glows) << c.kind;
        EXPECT_EQ(recordsIn(records, "fillRoundedRect", 0xffffca50).size(), c.bars) << c.kind;
        EXPECT_EQ(textRecord(records, "SINGLE")->colour, argb(c.lit ? 0xffffce60 : 0xffd5dae2)) << c.kind;
        EXPECT_EQ(textRecord(records, "SINGLE")->font.weight, c.lit ? 600 : 500);
        EXPECT_EQ(records.count("save"), records.count("restore"));
    }
}

// The gradient text is made of 16 slices. Each draws the full text in the same box under its own
// clip, 100 / 16 = 6.25 units wide, so glyphs keep their places and only the colour changes from
// slice to slice. The grip takes 16 units ahead of the text: 12 + 16 = 28.
TEST(DragPill, PaintsRingGripAndGradientTextSlices)
{
    DragPill pill("Drag All MIDI");
    pill.setPlacement({0.0f, 0.0f, 140.0f, 28.0f}, 1.0f, 100.0f);
    EXPECT_EQ(pill.contentWidth(), 100.0f);
    auto records = paintOf(pill);
    ASSERT_EQ(records.count("fillPathLinearStops"), 1u);
    const PaintRecord* ring = records.all("fillPathLinearStops")[0];
    // With the even-odd rule the inner outline cuts a hole in the outer one, so a single fill
    // leaves just the ring.
    EXPECT_EQ(ring->path->fillRule(), static_cast<uint8_t>(zvui::FillRule::EvenOdd));
    ASSERT_EQ(ring->stops.size(), 3u);
    EXPECT_EQ(ring->stops[1].position, 0.55f);
    EXPECT_EQ(ring->stops[1].colour, argb(0xffb08cff));
    // left = (140 - 116) / 2 = 12
    ASSERT_EQ(recordsIn(records, "fillEllipse", 0xff8fb6ff).size(), 6u);
    EXPECT_EQ(recordsIn(records, "fillEllipse", 0xff8fb6ff)[0]->rect.x, 13.0f);
    const auto texts = records.all("drawText");
    ASSERT_EQ(texts.size(), 16u);
    const auto clips = records.all("clipRect");
    ASSERT_EQ(clips.size(), 16u);
    EXPECT_EQ(clips.front()->rect.x, 28.0f);
    EXPECT_FLOAT_EQ(clips.back()->rect.x + clips.back()->rect.width, 128.0f);
    // Each clip must begin where the one before ends; a gap would cut a glyph and an overlap would
    // blend its edges twice.
    for (std::size_t i = 1; i < clips.size(); ++i)
        EXPECT_FLOAT_EQ(clips[i]->rect.x, clips[i - 1]->rect.x + clips[i - 1]->rect.width);
    EXPECT_EQ(texts.front()->rect, (zvui::Rect{28.0f, 0.0f, 100.0f, 28.0f}));
    EXPECT_EQ(texts.front()->options.fitMode, 2);
    EXPECT_EQ(records.count("save"), records.count("restore"));

    // Disabled drops the ring gradient and fades the grip instead: 255 x 0.35 = 89.25, which is
    // alpha 0x59.
    pill.setEnabled(false);
    records = paintOf(pill);
    EXPECT_EQ(records.count("fillPathLinearStops"), 0u);
    EXPECT_EQ(records.all("fillEllipse")[0]->colour, argb(0x598fb6ff));
}

// Lightening divides each channel's distance from 255 by 1 + lighten, so a full channel stays full
// and 0 changes nothing. The factor applies to alpha alone and rounds: 255 x 0.78 = 198.9 gives
// 0xc7. Above full it is clamped, as 128 x 3 shows.
TEST(DragPill, StopColoursLightenAndFade)
{
    struct Case
    {
        uint32_t colour;
        float lighten;
        float factor;
        uint32_t expected;
    };
    const Case cases[] = {
        {0xff6fd0ff, 0.0f, 1.0f, 0xff6fd0ff},
        // 255 - (255 - 0x6f) / 1.12 = 126.4 -> 0x7e; 255 - 47 / 1.12 = 213.0 -> 0xd5
        {0xff6fd0ff, 0.12f, 1.0f, 0xff7ed5ff},
        {0xff8fb6ff, 0.0f, 0.78f, 0xc78fb6ff},
        {0xff8fb6ff, 0.0f, 0.35f, 0x598fb6ff},
        {0x80000000, 0.0f, 3.0f, 0xff000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pillColour(c.colour, c.lighten, c.factor), c.expected) << std::hex << c.colour;
}

} // namespace
} // namespace nurvo::ui
