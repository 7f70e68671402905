/*
 * Checks what LaneView draws by giving it notes, a session snapshot and a placement, painting it
 * into a recording context and comparing the recorded calls. Helpers at the top build one 1000 by
 * 110 unit lane, so expected numbers follow from one geometry: the note area runs from x 26 to 826
 * and y 1 to 110, and a beat is 800 units divided by the beats shown. Tests with an edit view take
 * rows and time window from the snapshot; the others use the notes' pitch range and the whole
 * timeline. The last tests compare generations, fingerprints and dirty rectangles to pin down when
 * a repaint may happen.
 */
#include "plugin/ui/lanes/LaneView.h"
#include "plugin/ui/lanes/tests/support/StripTesting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nurvo::ui
{
namespace
{

using namespace nurvo::ui::testing;

// ARGB with the alpha in the top byte. Expected values pass it through argb or argbAtAlpha, and
// the literal 0x99c9a2ff used further down is the same RGB at another alpha, so change them
// together.
constexpr uint32_t vocals = 0xffc9a2ff;
// Replaces the lane's own colour for notes that are not active, in both fill and outline.
constexpr uint32_t grey = 0xff788392;

// The two trailing flags are active, then selected. Selection matters to geometry as well as
// colour: a selected note is not inset, so the tests pass true for it when they want the plain
// rectangle of a note.
nurvo::Note noteAt(double start, double length, int pitch, float velocity = 1.0f, bool active = true,
                   bool selected = false)
{
    return {start, length, pitch, velocity, active, selected};
}

// Part 0 must match the index LaneView is built with in these tests, and it is what yields the
// name VOCALS and the purple colour.
nurvo::Lane vocalsLane(std::vector<nurvo::Note> notes, nurvo::LaneStatus status = nurvo::LaneStatus::Done)
{
    nurvo::Lane lane;
    lane.part = 0;
    lane.status = status;
    lane.notes = std::move(notes);
    return lane;
}

// An edit view of lane 0 with rows 64 down to 60, ten units each, showing beats start to start + length.
nurvo::SessionSnapshot editView(double start, double length, bool active = true)
{
    // Only laneRows[0] is filled in, so a view of any other lane would find no rows here. The five
    // rows take up 50 of the 109 units, from y 1 to y 51.
    nurvo::SessionSnapshot view;
    view.editView = true;
    view.viewStart = start;
    view.viewLength = length;
    view.gridStep = 1.0;
    view.laneRows[0].visibleRows = {64, 63, 62, 61, 60};
    view.laneRows[0].rowHeight = 10.0f;
    // A fixed length in beats, not worked out from the notes a test passes. Keep it no shorter
    // than those notes: one of them starts two beats before the window and is still expected to be
    // drawn.
    view.laneRows[0].longestNote = 4.0;
    view.laneRows[0].active = active;
    return view;
}

// Fixture holding one placed view. The placement is set in the constructor, so a test only has to
// call show before painting, and may call it again to replace the lane's contents.
struct Lane0
{
    LaneView view{0};
    // Sizes are design units and scale turns them into pixels, so tests at scale 2 expect doubled
    // numbers. Painted rectangles are relative to the lane, which is why the 104 shows up only in
    // root coordinates.
    explicit Lane0(float scale = 1.0f) { view.setPlacement({0.0f, 104.0f, 1000.0f, 110.0f}, scale); }
    void show(std::vector<nurvo::Note> notes, const nurvo::SessionSnapshot& snapshot,
              nurvo::LaneStatus status = nurvo::LaneStatus::Done)
    {
        // The timeline is 32 beats long, which sets 25 units a beat when there is no edit view.
        // The status text is fixed and does not follow the number of notes.
        view.setLane(vocalsLane(std::move(notes), status), 32, "3 notes", snapshot, 1.0f);
    }
};

// Picks out the vertical time lines of one colour. The pointers refer to records inside the
// painted context, so that context has to outlive the result.
std::vector<const PaintRecord*> linesIn(const RecordingPaintContext& painted, uint32_t colour)
{
    std::vector<const PaintRecord*> lines;
    // Fills one unit wide or less that start at x 26 or later are lines; this leaves out the key
    // column on the left and the wide row fills. The limit is in unscaled units, so it suits
    // paintings at scale 1 only.
    for (const PaintRecord* record : recordsIn(painted, "fillRect", colour))
        if (record->rect.x >= 26.0f && record->rect.width <= 1.0f)
            lines.push_back(record);
    return lines;
}

TEST(LaneView, WithoutAnEditViewRowsSpanThePitchRangeAndTheWholeTimeline)
{
    Lane0 lane;
    lane.show({noteAt(0.0, 1.0, 60), noteAt(4.0, 2.0, 64)}, nurvo::SessionSnapshot{});
    // pitchRange widens 60..64 to 54..70 for vocals.
    ASSERT_EQ(lane.view.rows.size(), 17u);
    EXPECT_EQ(lane.view.rows.front(), 70);
    EXPECT_EQ(lane.view.rows.back(), 54);
    // The 110 unit lane loses one unit to the separator at the top, and the 17 rows share the
    // remaining 109.
    EXPECT_FLOAT_EQ(lane.view.rowHeight, 109.0f / 17.0f);
    EXPECT_EQ(lane.view.longestNote, 2.0);
    EXPECT_EQ(lane.view.name, "VOCALS");

    const RecordingPaintContext painted = paintOf(lane.view);
    EXPECT_EQ(recordsIn(painted, "fillRect", 0xff0c1019).size(), 8u); // the black keys of 54..70
    EXPECT_EQ(recordsIn(painted, "fillRect", 0xff1c202b).size(), 1u); // the octave line under C4
    EXPECT_EQ(linesIn(painted, 0xff222734).size(), 9u);               // bars at beats 0, 4, .. 32
    // Beats 0 to 32 make 33 positions; the 9 that are bars are drawn in the bar colour alone,
    // which leaves 24.
    EXPECT_EQ(linesIn(painted, 0xff161b25).size(), 24u);              // 25 units a beat
    EXPECT_TRUE(linesIn(painted, 0xff10141e).empty());                // no grid without an edit view

    const auto notes = painted.all("fillRoundedRect");
    ASSERT_EQ(notes.size(), 2u);
    const float rowHeight = 109.0f / 17.0f;
    // Beat 0 lies at x 26. Every note starts 0.5 units after its beat, and one that is not
    // selected is inset by a further 0.4.
    EXPECT_NEAR(notes[0]->rect.x, 26.0f + 0.5f + 0.4f, 1e-4f);
    EXPECT_NEAR(notes[0]->rect.y, 10.0f * rowHeight + 1.6f + 0.25f, 1e-4f); // C4 is the eleventh row
    EXPECT_NEAR(notes[1]->rect.x, 26.0f + 100.0f + 0.9f, 1e-4f);
    // Two beats are 50 units. The gap between neighbouring notes takes 1.5 and the inset takes 0.4
    // at either end.
    EXPECT_NEAR(notes[1]->rect.width, 50.0f - 1.5f - 0.8f, 1e-4f);
    EXPECT_EQ(textRecord(painted, "Double-click to add a note"), nullptr);
    const PaintRecord* name = textRecord(painted, "VOCALS");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->rect, (zvui::Rect{843.0f, 15.0f, 141.0f, 20.0f}));
    EXPECT_EQ(name->colour, argb(vocals));
    EXPECT_EQ(name->font.weight, 600);
}

// The notes handed over with a silent status must be dropped by setLane itself, not just left
// unpainted, hence the check on the view's own list. The hint to add a note depends on the edit
// view as well: the same silent lane without one stays blank.
TEST(LaneView, ASilentLaneShowsNoNotes)
{
    const std::vector<nurvo::Note> held = {noteAt(0.0, 1.0, 62), noteAt(2.0, 1.0, 63)};
    Lane0 plain;
    plain.show(held, nurvo::SessionSnapshot{}, nurvo::LaneStatus::Silent);
    EXPECT_TRUE(plain.view.notes.empty());
    RecordingPaintContext painted = paintOf(plain.view);
    EXPECT_EQ(painted.count("fillRoundedRect"), 0u);
    EXPECT_EQ(textRecord(painted, "Double-click to add a note"), nullptr);

    Lane0 edited;
    edited.show(held, editView(0.0, 8.0), nurvo::LaneStatus::Silent);
    painted = paintOf(edited.view);
    EXPECT_EQ(painted.count("fillRoundedRect"), 0u);
    const PaintRecord* hint = textRecord(painted, "Double-click to add a note");
    ASSERT_NE(hint, nullptr);
    // A text box 12.1 units high is centred in the 109 unit note area, which starts at y 1: 1 +
    // 96.9 / 2 = 49.45.
    EXPECT_NEAR(hint->rect.y, 1.0f + (109.0f - 12.1f) / 2.0f, 1e-4f);
    EXPECT_EQ(hint->options.horizontalAlignment, 1);
    EXPECT_EQ(hint->colour, argbAtAlpha(0xffaeb6c2, 0.5f));
}

TEST(LaneView, WithAnEditViewRowsAndRowHeightComeFromTheLanesRows)
{
    Lane0 lane;
    nurvo::SessionSnapshot view = editView(0.0, 8.0);
    view.laneRows[1].rowHeight = 3.0f; // another lane's rows do not matter
    lane.show({noteAt(1.0, 1.0, 62)}, view);
    EXPECT_EQ(lane.view.rows, (std::vector<int>{64, 63, 62, 61, 60}));
    EXPECT_EQ(lane.view.rowHeight, 10.0f);
    const RecordingPaintContext painted = paintOf(lane.view);
    const auto notes = painted.all("fillRoundedRect");
    ASSERT_EQ(notes.size(), 1u);
    // Pitch 62 is the third row, so its top is 1 + 2 * 10 = 21. The note leaves 0.6 units free
    // above and below, giving 21.6 and a height of 8.8, and the inset takes another 0.25 from each
    // side.
    EXPECT_NEAR(notes[0]->rect.y, 21.6f + 0.25f, 1e-4f);
    EXPECT_NEAR(notes[0]->rect.height, 8.8f - 0.5f, 1e-4f);
    // Five rows of ten units: the rows stop at y 51, the rest of the lane is empty.
    EXPECT_EQ(painted.all("fillRect")[1]->rect, (zvui::Rect{0.0f, 1.0f, 25.0f, 10.0f}));
}

// The window includes both of its ends: a note ending exactly at its start or starting exactly at
// its end is still drawn. The rectangle is not cut to the window, so a note from beat 2 to 4
// starts at 26 - 200 + 0.5 = -173.5, outside the note area. Pitches without a visible row are
// skipped, including values no MIDI note can have.
TEST(LaneView, NotesAtTheWindowsEdges)
{
    struct Case
    {
        const char* name;
        nurvo::Note note;
        bool drawn;
        float x = 0.0f; // of a selected note, which is not inset
        float width = 0.0f;
    };
    // Beats 4 to 12 at 100 units a beat.
    const Case cases[] = {
        {"starts at the window start", noteAt(4.0, 1.0, 62, 1.0f, true, true), true, 26.5f, 98.5f},
        {"ends exactly at the window start", noteAt(2.0, 2.0, 62, 1.0f, true, true), true, -173.5f, 198.5f},
        {"ends before the window start", noteAt(2.0, 1.99999, 62), false},
        {"starts at the window end", noteAt(12.0, 1.0, 62, 1.0f, true, true), true, 826.5f, 98.5f},
        {"starts beyond the window end", noteAt(12.0001, 1.0, 62), false},
        {"a 0.01-beat note is 4 units wide", noteAt(5.0, 0.01, 62, 1.0f, true, true), true, 126.5f, 4.0f},
        {"a pitch outside the rows", noteAt(5.0, 1.0, 70), false},
        {"a pitch outside MIDI", noteAt(5.0, 1.0, 200), false},
        {"a negative pitch", noteAt(5.0, 1.0, -3), false},
    };
    for (const Case& c : cases)
    {
        Lane0 lane;
        lane.show({c.note}, editView(4.0, 8.0));
        const auto notes = paintOf(lane.view).all("fillRoundedRect");
        ASSERT_EQ(notes.size(), c.drawn ? 1u : 0u) << c.name;
        if (c.drawn && c.note.selected)
        {
            EXPECT_NEAR(notes[0]->rect.x, c.x, 1e-3f) << c.name;
            EXPECT_NEAR(notes[0]->rect.width, c.width, 1e-3f) << c.name;
        }
    }

    // Without an edit view a note beyond the end is skipped and the ones after it are still looked at.
    Lane0 plain;
    // The notes are out of time order on purpose. Beat 40 lies past the 32 beat timeline, and
    // stopping at it would lose the note at beat 1.
    plain.view.setLane(vocalsLane({noteAt(40.0, 1.0, 62), noteAt(1.0, 1.0, 62)}), 32, "", {}, 1.0f);
    EXPECT_EQ(paintOf(plain.view).count("fillRoundedRect"), 1u);

    // A row height of 2 gives notes 2 units tall.
    Lane0 small;
    // Taking the usual 1.2 units off a row of 2 would leave 0.8, so the minimum height applies and
    // the note reaches past its row. Its top keeps to the normal rule: the fifth row starts at 1 +
    // 4 * 2, plus 0.6.
    nurvo::SessionSnapshot view = editView(4.0, 8.0);
    view.laneRows[0].rowHeight = 2.0f;
    small.show({noteAt(5.0, 1.0, 60, 1.0f, true, true)}, view);
    const auto notes = paintOf(small.view).all("fillRoundedRect");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_FLOAT_EQ(notes[0]->rect.height, 2.0f);
    EXPECT_FLOAT_EQ(notes[0]->rect.y, 4.0f * 2.0f + 1.6f);
}

// A note a few units wide (a tall row) or high (a short row) keeps a body inside its outline: not a "0" of
// corners and outline, nor a speck.
TEST(LaneView, NarrowAndFlatNotesKeepABodyAndAnOutline)
{
    Lane0 tall(2.0f);
    // At 100 units a beat the note is 1 unit long, which the minimum widens to 4, or 8 pixels at
    // scale 2. Corners shrink from the usual 1.6 units to a quarter of that width, 1 unit.
    tall.show({noteAt(5.0, 0.01, 62, 0.3f)}, editView(4.0, 8.0));
    RecordingPaintContext painted = paintOf(tall.view);
    auto fills = painted.all("fillRoundedRect");
    auto strokes = painted.all("strokeRoundedRect");
    ASSERT_EQ(fills.size(), 1u);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_FLOAT_EQ(fills[0]->rect.width, 4.0f * 2.0f) << "not inset across";
    EXPECT_FLOAT_EQ(fills[0]->numbers[0], 1.0f * 2.0f) << "corners a quarter of the width";
    // By the normal velocity rule this quiet note would have an alpha of about 0.25, or 64 of 255.
    // So small a body needs a far stronger fill to be seen inside its 0.95 outline.
    EXPECT_GE(fills[0]->colour.value >> 24, 178u) << "the body shows inside the outline";
    EXPECT_EQ(strokes[0]->rect, fills[0]->rect);
    EXPECT_EQ(strokes[0]->colour, argbAtAlpha(vocals, 0.95f));

    Lane0 shortRows(2.0f);
    nurvo::SessionSnapshot view = editView(4.0, 8.0);
    // A row of 3 less 1.2 would be 1.8, so the height becomes the minimum of 2 and the corners a
    // quarter of it, 0.5. Only the short direction gives up its inset; the 100 unit length still
    // loses 0.8 to it.
    view.laneRows[0].rowHeight = 3.0f;
    shortRows.show({noteAt(5.0, 1.0, 62, 0.3f)}, view);
    painted = paintOf(shortRows.view);
    fills = painted.all("fillRoundedRect");
    ASSERT_EQ(fills.size(), 1u);
    ASSERT_EQ(painted.count("strokeRoundedRect"), 1u);
    EXPECT_FLOAT_EQ(fills[0]->rect.height, 2.0f * 2.0f) << "not inset up and down";
    EXPECT_FLOAT_EQ(fills[0]->numbers[0], 0.5f * 2.0f);
    EXPECT_NEAR(fills[0]->rect.width, (100.0f - 1.5f - 0.8f) * 2.0f, 1e-3f) << "still inset along";
}

// Expected fill alpha for a velocity on the MIDI scale of 1 to 127, while notes carry 0 to 1.
// Velocity 127 gives (0.8255 + 0.35) * 0.42, about 0.494, and velocity 1 about 0.150, so the
// softest note stays visible.
float activeAlpha(double velocity)
{
    return static_cast<float>(std::min((velocity * 0.65 / 100.0 + 0.35) * 0.42, 0.62));
}

// Fill, outline and inset for each mix of active, selected and velocity. Selecting adds 0.22 to
// whatever alpha the note had, so 0.35 becomes 0.57 for an inactive one, and swaps the outline for
// a thicker one in a fixed light colour. A velocity of 0.5 is expected to round up from 63.5 to
// 64.
TEST(LaneView, NoteLooks)
{
    struct Case
    {
        const char* name;
        nurvo::Note note;
        zvui::Colour fill;
        zvui::Colour outline;
        float outlineWidth;
        bool inset;
    };
    const Case cases[] = {
        {"active, full velocity", noteAt(5.0, 1.0, 62, 1.0f), argbAtAlpha(vocals, activeAlpha(127)),
         argbAtAlpha(vocals, 0.95f), 0.85f, true},
        {"active, half velocity", noteAt(5.0, 1.0, 62, 0.5f), argbAtAlpha(vocals, activeAlpha(64)),
         argbAtAlpha(vocals, 0.95f), 0.85f, true},
        {"velocity 0 counts as 1", noteAt(5.0, 1.0, 62, 0.0f), argbAtAlpha(vocals, activeAlpha(1)),
         argbAtAlpha(vocals, 0.95f), 0.85f, true},
        {"velocity not a number counts as 1", noteAt(5.0, 1.0, 62, NAN), argbAtAlpha(vocals, activeAlpha(1)),
         argbAtAlpha(vocals, 0.95f), 0.85f, true},
        {"active, selected", noteAt(5.0, 1.0, 62, 1.0f, true, true),
         argbAtAlpha(vocals, activeAlpha(127) + 0.22f), argb(0xffeceae4), 1.5f, false},
        {"inactive", noteAt(5.0, 1.0, 62, 1.0f, false), argbAtAlpha(grey, 0.35f), argbAtAlpha(grey, 0.6f),
         0.85f, true},
        {"inactive, selected", noteAt(5.0, 1.0, 62, 1.0f, false, true), argbAtAlpha(grey, 0.57f),
         argb(0xffeceae4), 1.5f, false},
    };
    for (const Case& c : cases)
    {
        Lane0 lane(2.0f);
        lane.show({c.note}, editView(4.0, 8.0));
        const RecordingPaintContext painted = paintOf(lane.view);
        const auto fills = painted.all("fillRoundedRect");
        const auto strokes = painted.all("strokeRoundedRect");
        ASSERT_EQ(fills.size(), 1u) << c.name;
        ASSERT_EQ(strokes.size(), 1u) << c.name;
        EXPECT_EQ(fills[0]->colour, c.fill) << c.name;
        EXPECT_EQ(strokes[0]->colour, c.outline) << c.name;
        EXPECT_FLOAT_EQ(strokes[0]->stroke.width, c.outlineWidth * 2.0f) << c.name;
        EXPECT_FLOAT_EQ(fills[0]->numbers[0], 1.6f * 2.0f) << c.name;
        // Beat 5 is one beat into the window, at 26 + 100 = 126. The 0.5 offset applies to all
        // notes, the 0.4 inset only to those not selected.
        const float x = c.inset ? 126.9f : 126.5f;
        EXPECT_NEAR(fills[0]->rect.x, x * 2.0f, 1e-3f) << c.name;
        EXPECT_EQ(strokes[0]->rect, fills[0]->rect) << c.name;
    }
}

// Each position in time gets one line, of the strongest kind: bar, then beat, then grid. With a
// quarter grid over 8 beats there are 33 positions, of which 3 are bars and 6 are beats, leaving
// 24 grid lines. Beats need at least 6 units each and grid cells at least 5, or that kind is left
// out altogether.
TEST(LaneView, BeatBarAndGridLines)
{
    struct Case
    {
        const char* name;
        double length;
        double gridStep;
        bool withEditView;
        std::size_t bars;
        std::size_t beats;
        std::size_t grid;
    };
    const Case cases[] = {
        {"quarter grid at 100 units a beat", 8.0, 0.25, true, 3, 6, 24},
        {"below 6 units a beat only bars", 200.0, 0.25, true, 51, 0, 0},
        {"triplets skip the whole beats", 16.0, 1.0 / 3.0, true, 5, 12, 32},
        {"a grid cell of exactly 5 units", 8.0, 0.05, true, 3, 6, 160 - 8},
        {"a grid cell under 5 units", 8.0, 0.04, true, 3, 6, 0},
        {"a whole-beat grid adds nothing", 8.0, 1.0, true, 3, 6, 0},
        {"no grid without an edit view", 32.0, 0.25, false, 9, 24, 0},
    };
    for (const Case& c : cases)
    {
        Lane0 lane;
        nurvo::SessionSnapshot view = c.withEditView ? editView(0.0, c.length) : nurvo::SessionSnapshot{};
        // Set for the plain snapshot too. There a quarter beat is 6.25 units, wide enough for a
        // grid, so the missing lines can only be due to the missing edit view.
        view.gridStep = c.gridStep;
        lane.show({}, view);
        const RecordingPaintContext painted = paintOf(lane.view);
        EXPECT_EQ(linesIn(painted, 0xff222734).size(), c.bars) << c.name;
        EXPECT_EQ(linesIn(painted, 0xff161b25).size(), c.beats) << c.name;
        EXPECT_EQ(linesIn(painted, 0xff10141e).size(), c.grid) << c.name;
    }
}

// A range with some length wins over the insert marker, and negative beats mean that neither is
// set. The right edge is treated differently by the two kinds of line: a marker at beat 8, x 826,
// is drawn, whereas a playhead there is not.
TEST(LaneView, InsertMarkerRangeAndPlayhead)
{
    struct Case
    {
        const char* name;
        double marker;
        double rangeStart;
        double rangeEnd;
        bool active;
        float markerX; // negative: no marker
        zvui::Rect range;
    };
    const Case cases[] = {
        {"a marker", 2.0, -1.0, -1.0, true, 226.0f, {}},
        {"hidden while a range is set", 2.0, 1.0, 3.0, true, -1.0f, {126.0f, 1.0f, 200.0f, 109.0f}},
        {"an empty range leaves the marker", 2.0, 3.0, 3.0, true, 226.0f, {}},
        {"a range clipped to the note area", -1.0, -2.0, 20.0, true, -1.0f, {26.0f, 1.0f, 800.0f, 109.0f}},
        {"a marker at x 826", 8.0, -1.0, -1.0, true, 826.0f, {}},
        {"a marker past x 826", 8.01, -1.0, -1.0, true, -1.0f, {}},
        {"an inactive lane shows neither", 2.0, 1.0, 3.0, false, -1.0f, {}},
    };
    for (const Case& c : cases)
    {
        Lane0 lane;
        nurvo::SessionSnapshot view = editView(0.0, 8.0, c.active);
        view.insertMarker = c.marker;
        view.rangeStart = c.rangeStart;
        view.rangeEnd = c.rangeEnd;
        lane.show({}, view);
        const RecordingPaintContext painted = paintOf(lane.view);
        // Every case paints a lane without notes, and this colour also differs from the opaque one
        // of the playhead, so the count is that of the marker alone.
        const auto markers = recordsIn(painted, "fillRect", 0x99eceae4);
        ASSERT_EQ(markers.size(), c.markerX >= 0.0f ? 1u : 0u) << c.name;
        if (!markers.empty())
        {
            EXPECT_EQ(markers[0]->rect, (zvui::Rect{c.markerX, 1.0f, 1.0f, 109.0f})) << c.name;
        }
        const auto ranges = recordsIn(painted, "fillRect", 0x0dffffff);
        ASSERT_EQ(ranges.size(), c.range.width > 0.0f ? 1u : 0u) << c.name;
        if (!ranges.empty())
        {
            EXPECT_EQ(ranges[0]->rect, c.range) << c.name;
        }
        // A fill in the lane's own colour that marks the active lane. It has to appear once when
        // the lane is active, with or without a marker or range.
        EXPECT_EQ(recordsIn(painted, "fillRect", 0x99c9a2ff).size(), c.active ? 1u : 0u) << c.name;
    }

    for (const auto& [beat, drawn] : {std::pair{0.0, true}, std::pair{8.0, false}, std::pair{7.99, true}})
    {
        Lane0 lane;
        lane.show({}, editView(0.0, 8.0));
        lane.view.setPlayhead({beat, 1.0f});
        const auto lines = recordsIn(paintOf(lane.view), "fillRect", 0xffeceae4);
        EXPECT_EQ(lines.size(), drawn ? 1u : 0u) << beat;
    }
}

// Tonic 0 is the pitch class of C, so among rows 64 to 60 the tonic is 60 and the other scale
// notes are 64 and 62. Rows 63 and 61 must stay unmarked.
TEST(LaneView, ScaleHighlightMarksTheKeysRows)
{
    Lane0 lane;
    nurvo::SessionSnapshot view = editView(0.0, 8.0);
    view.keyTonic = 0;
    view.highlightScale = true;
    lane.show({}, view);
    RecordingPaintContext painted = paintOf(lane.view);
    const auto tonic = recordsIn(painted, "fillRect", 0x0dffffff);
    const auto degrees = recordsIn(painted, "fillRect", 0x08ffffff);
    ASSERT_EQ(tonic.size(), 1u);
    EXPECT_EQ(tonic[0]->rect, (zvui::Rect{26.0f, 41.0f, 800.0f, 10.0f})); // C4, the fifth row
    ASSERT_EQ(degrees.size(), 2u);                                        // E4 and D4
    // Rows are 10 units high from y 1, so E4 in the first row starts at 1 and D4 in the third at
    // 21.
    EXPECT_FLOAT_EQ(degrees[0]->rect.y, 1.0f);
    EXPECT_FLOAT_EQ(degrees[1]->rect.y, 21.0f);

    view.highlightScale = false;
    lane.show({}, view);
    painted = paintOf(lane.view);
    EXPECT_TRUE(recordsIn(painted, "fillRect", 0x08ffffff).empty());
}

TEST(LaneView, MarqueeReadoutAndLabels)
{
    Lane0 lane;
    nurvo::SessionSnapshot view = editView(0.0, 8.0);
    view.marqueeLane = 0;
    // Two corners, not a position and a size, and given with the larger one first, as when
    // dragging up and to the left. The painted rectangle has to be put in order: x 100 to 300 and
    // y 20 to 50.
    view.marquee = {300.0f, 50.0f, 100.0f, 20.0f};
    view.readoutText = "D4 · 96";
    view.readoutLane = 0;
    view.readoutX = 200.0f;
    view.readoutY = 30.0f;
    view.readoutWidth = 60.0f;
    lane.show({noteAt(1.0, 1.0, 62)}, view);
    RecordingPaintContext painted = paintOf(lane.view);
    const auto marquee = recordsIn(painted, "fillRect", 0x1aecbc2a);
    ASSERT_EQ(marquee.size(), 1u);
    EXPECT_EQ(marquee[0]->rect, (zvui::Rect{100.0f, 20.0f, 200.0f, 30.0f}));
    ASSERT_EQ(painted.count("strokeRect"), 1u);
    EXPECT_EQ(painted.all("strokeRect")[0]->colour, argbAtAlpha(0xffecbc2a, 0.85f));
    const auto box = recordsIn(painted, "fillRoundedRect", 0xf30d1220);
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(box[0]->rect, (zvui::Rect{200.0f, 30.0f, 60.0f, 16.0f}));
    const auto border = recordsIn(painted, "strokeRoundedRect", 0x22ffffff);
    ASSERT_EQ(border.size(), 1u);
    // The border is moved in by half a unit on each side, which keeps a stroke one unit wide
    // inside the filled box.
    EXPECT_EQ(border[0]->rect, (zvui::Rect{200.5f, 30.5f, 59.0f, 15.0f}));
    EXPECT_FLOAT_EQ(border[0]->numbers[0], 4.5f);
    const PaintRecord* readout = textRecord(painted, "D4 · 96");
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(readout->options.horizontalAlignment, 1);

    // Equal offsets put the status on the name's line, right-aligned; a lower one puts it under the name.
    const PaintRecord* status = textRecord(painted, "3 notes");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->options.horizontalAlignment, 2);
    EXPECT_EQ(status->options.fitMode, 1);
    EXPECT_EQ(status->rect, (zvui::Rect{843.0f, 16.0f, 141.0f, 18.0f}));
    // Set on the view without another setLane, so the offset has to be read when painting and not
    // while the lane is built.
    lane.view.statusOffset = -6.0f;
    painted = paintOf(lane.view);
    EXPECT_EQ(textRecord(painted, "3 notes")->options.horizontalAlignment, 0);

    // The marquee and readout of another lane are not drawn here.
    view.marqueeLane = 1;
    view.readoutLane = 2;
    lane.show({}, view);
    painted = paintOf(lane.view);
    EXPECT_EQ(painted.count("strokeRect"), 0u);
    EXPECT_EQ(textRecord(painted, "D4 · 96"), nullptr);
}

// Sizes and windows at or beyond the limits of the arithmetic. The main demand is that painting
// ends, and after that nothing may be drawn at positions that are not numbers.
TEST(LaneView, InaudibleNotesAndDegenerateSizes)
{
    Lane0 lane;
    lane.show({noteAt(1.0, 1.0, 62)}, editView(0.0, 8.0));
    lane.view.setAudible(false);
    RecordingPaintContext painted = paintOf(lane.view);
    ASSERT_EQ(painted.count("applyOpacity"), 1u);
    // Muted notes are faded as a group inside one clip, and the clip is exactly the note area, so
    // notes reaching past the window do not run over the keys or labels.
    EXPECT_EQ(painted.all("clipRect")[1]->rect, (zvui::Rect{26.0f, 1.0f, 800.0f, 109.0f}));

    // A lane one unit high has no room for rows: only the separator and the texts are drawn.
    LaneView flat(0);
    // The separator uses up the only unit of height, leaving none for rows, so every list of
    // shapes has to come out empty.
    flat.setPlacement({0.0f, 104.0f, 1000.0f, 1.0f}, 1.0f);
    flat.setLane(vocalsLane({noteAt(1.0, 1.0, 62)}), 32, "", {}, 1.0f);
    EXPECT_TRUE(flat.backgroundFaces().empty());
    EXPECT_TRUE(flat.noteFaces().empty());
    EXPECT_TRUE(flat.overlayFaces().empty());
    painted = paintOf(flat);
    EXPECT_NE(textRecord(painted, "VOCALS"), nullptr);

    // Windows that are not numbers draw no lines or notes; none of these stalls.
    for (const auto& [start, length] : {std::pair{-HUGE_VAL, 8.0}, std::pair{std::nan(""), 8.0},
                                        std::pair{0.0, HUGE_VAL}, std::pair{1e17, 8.0}})
    {
        Lane0 odd;
        odd.show({noteAt(1.0, 1.0, 62)}, editView(start, length));
        painted = paintOf(odd.view);
        // The window at 1e17 is finite and is checked only for finishing. Doubles there lie 16
        // apart, so adding one beat gives the same number back, and a loop that steps beat by beat
        // would never reach the end.
        if (!std::isfinite(start + length))
        {
            EXPECT_TRUE(linesIn(painted, 0xff222734).empty()) << start << " + " << length;
            EXPECT_EQ(painted.count("fillRoundedRect"), 0u) << start << " + " << length;
        }
    }
    // Far more bars than units across: one band of lines would hide the lane, so none are drawn.
    Lane0 endless;
    endless.show({noteAt(1.0, 1.0, 62)}, editView(0.0, 1e300));
    painted = paintOf(endless.view);
    EXPECT_TRUE(linesIn(painted, 0xff222734).empty());
    // The note is still expected: its beat falls on the left edge of the window, and the minimum
    // width keeps it from shrinking to nothing.
    EXPECT_EQ(painted.count("fillRoundedRect"), 1u);
}

// Handing over equal data has to give an identical painting, and setting a value the view already
// has must leave its generation alone. Both are needed for a refresh that changes nothing to cost
// no repaint.
TEST(LaneView, RepaintsOnlyOnChangeAndRebuildsTheSameFrame)
{
    Lane0 lane;
    const std::vector<nurvo::Note> notes = {noteAt(1.0, 1.0, 62), noteAt(3.0, 0.5, 60)};
    lane.show(notes, editView(0.0, 8.0));
    const uint64_t frame = fingerprintOf(lane.view);
    lane.show(notes, editView(0.0, 8.0));
    EXPECT_EQ(fingerprintOf(lane.view), frame);
    lane.view.setPlacement({0.0f, 104.0f, 1000.0f, 110.0f}, 1.0f);
    EXPECT_EQ(fingerprintOf(lane.view), frame);

    const uint64_t generation = lane.view.generation();
    // Audible and a playhead at -1 with 0 are what a new view starts with, so neither call counts
    // as a change.
    lane.view.setAudible(true);
    lane.view.setPlayhead({-1.0, 0.0f});
    EXPECT_EQ(lane.view.generation(), generation);
    lane.view.setPlayhead({1.0, 0.5f});
    EXPECT_NE(lane.view.generation(), generation);

    std::vector<nurvo::Note> selected = notes;
    selected[1].selected = true;
    lane.show(selected, editView(0.0, 8.0));
    // Puts the playhead back to where it was when the first frame was taken, so the selected note
    // is the only thing left to make the two fingerprints differ.
    lane.view.setPlayhead({-1.0, 0.0f});
    EXPECT_NE(fingerprintOf(lane.view), frame);
}

// Rows, grid and notes share one cached layer whose generation tells the painter whether it can be
// reused. The playhead moves all the time during playback, so it must stay outside the layer;
// moving a note or muting the lane has to renew it.
TEST(LaneView, NotesAreDrawnIntoALayerThatLastsUntilTheirGeometryChanges)
{
    Lane0 lane;
    const std::vector<nurvo::Note> notes = {noteAt(1.0, 1.0, 62), noteAt(3.0, 0.5, 60)};
    lane.show(notes, editView(0.0, 8.0));
    const auto layerOf = [&]
    {
        RecordingPaintContext painted = paintOf(lane.view);
        const std::vector<const PaintRecord*> layers = painted.all("paintCached");
        // An ASSERT would not compile here, because it returns nothing and this lambda returns a
        // record. The check for an empty list below keeps a failure from reading past the end.
        EXPECT_EQ(layers.size(), 1u);
        // Copied out, since the records belong to the painted context, which is destroyed when the
        // lambda returns.
        return layers.empty() ? PaintRecord{} : *layers.front();
    };
    const PaintRecord first = layerOf();
    EXPECT_NE(first.cacheId, 0u);
    EXPECT_EQ(first.rect, (zvui::Rect{0, 0, 826, 110})) << "rows, grid and notes; labels stay outside";

    // The same geometry built again keeps its layer; a playhead or a repaint never touches it.
    lane.view.setPlacement({0.0f, 104.0f, 1000.0f, 110.0f}, 1.0f);
    lane.view.setPlayhead({2.0, 0.85f});
    EXPECT_EQ(layerOf().generation, first.generation);

    std::vector<nurvo::Note> moved = notes;
    moved[0].start = 1.5;
    lane.show(moved, editView(0.0, 8.0));
    const uint64_t afterMove = layerOf().generation;
    EXPECT_NE(afterMove, first.generation);
    // The fading of muted notes is part of the layer's contents, so this needs a new generation
    // although no note has moved.
    lane.view.setAudible(false);
    EXPECT_NE(layerOf().generation, afterMove);
}

// The view sits under a root that collects dirty rectangles, which adds the lane's own position
// and the scale to every number expected.
TEST(LaneView, ThePlayheadRepaintsOnlyItsOldAndNewColumnsAndTheSameLaneRepaintsNothing)
{
    zvui::View root;
    root.setBounds({0, 0, 2000, 1240});
    std::vector<zvui::Rect> dirty;
    root.setRepaintHandler([&](zvui::Rect rect) { dirty.push_back(rect); });
    LaneView& view = root.emplaceChild<LaneView>(0);
    view.setPlacement({0.0f, 104.0f, 1000.0f, 110.0f}, 2.0f);
    const std::vector<nurvo::Note> notes = {noteAt(1.0, 1.0, 62)};
    view.setLane(vocalsLane(notes), 32, "1 note", editView(0.0, 8.0), 1.0f);
    view.setPlayhead({1.0, 0.85f}); // x = 126 design units
    // Placing the view and filling the lane also ask for repaints; dropping them leaves only what
    // the next move causes.
    dirty.clear();

    view.setPlayhead({2.0, 0.85f}); // x = 226
    ASSERT_EQ(dirty.size(), 2u);
    // The line at x 126 is 252 pixels in at scale 2. One unit of margin on either side of its own
    // unit gives 250 to 256. Vertically, the lane's 104 plus the separator make 210, and 109 units
    // make 218.
    EXPECT_EQ(dirty[0], (zvui::Rect{250, 210, 6, 218})) << "old column, root pixels";
    EXPECT_EQ(dirty[1], (zvui::Rect{450, 210, 6, 218})) << "new column";

    dirty.clear();
    view.setPlayhead({2.0, 0.85f});
    view.setLane(vocalsLane(notes), 32, "1 note", editView(0.0, 8.0), 1.0f);
    EXPECT_TRUE(dirty.empty()) << "the editor's next refresh hands the same lane over";
    // Only the status text differs, which shows that the comparison in setLane covers the label
    // and not just the notes and the snapshot.
    view.setLane(vocalsLane(notes), 32, "1 note · edited", editView(0.0, 8.0), 1.0f);
    EXPECT_FALSE(dirty.empty());
}

} // namespace
} // namespace nurvo::ui
