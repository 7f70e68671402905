/*
 * Checks the view side of an EditSession: the visible stretch of time, the pitch rows of each
 * lane, which lanes are shown, and what fillView writes into a snapshot for display. The tests set
 * the view through the session's calls and compare the clamped result. Time is measured in beats,
 * and the timeline adopted from the snapshot limits both view start and view length. Rows run from
 * the highest pitch down, and -1 stands for no pitch or no position.
 */
#include "plugin/edit/EditSession.h"

#include "plugin/edit/tests/support/EditFixtures.h"

#include <gtest/gtest.h>

namespace nurvo::edit
{
namespace
{

using testing::readySnapshot;
using testing::snapshotNote;

// A session over an 8-beat timeline.
EditSession& eightBeats(EditSession& session)
{
    // The length passed to the snapshot comes out doubled in beats: 4.0 gives 8 here, and 16.0
    // gives 32 in the zoom test.
    session.adoptSnapshot(readySnapshot("take.wav", 4.0));
    return session;
}

TEST(EditSessionView, SetViewClampsIntoTheTimeline)
{
    EditSession session;
    eightBeats(session);
    struct Case
    {
        double start, length, expectedStart, expectedLength;
    };
    // The length is limited first, to between 4 beats and the whole timeline, and then the start
    // is moved so that the view fits. For {6, 4} the view would end at 10, so the start goes back
    // to 8 - 4 = 4.
    const Case cases[] = {{6, 4, 4, 4}, {0, 2, 0, 4}, {-3, 20, 0, 8}, {1, 5, 1, 5}};
    for (const Case& c : cases)
    {
        session.setView(c.start, c.length);
        EXPECT_EQ(session.viewStart, c.expectedStart) << c.start << " " << c.length;
        EXPECT_EQ(session.viewLength, c.expectedLength) << c.start << " " << c.length;
    }
}

TEST(EditSessionView, Zooming)
{
    EditSession session;
    session.adoptSnapshot(readySnapshot("take.wav", 16.0)); // 32 beats
    session.setView(8, 16);
    // A factor of 2 halves the length to 8 and keeps beat 16 at the same place on screen. It was
    // halfway across the view, so the new start is 16 - 4 = 12.
    session.zoomAround(2, 16);
    EXPECT_EQ(session.viewStart, 12);
    EXPECT_EQ(session.viewLength, 8);
    // A factor of zero is ignored.
    session.zoomAround(0, 16);
    EXPECT_EQ(session.viewLength, 8);

    session.selectNote(0, 0); // beats 0..1, outside the view
    session.zoomTime(1);
    EXPECT_EQ(session.viewLength, 4);
    EXPECT_EQ(session.viewStart, 0); // centred on 0.5 and stopped at the start

    session.setView(20, 8);
    // The selected note is one beat long, but the view does not get shorter than 4 beats. The view
    // from before is remembered for zoomBack.
    session.zoomToSelection();
    EXPECT_EQ(session.viewLength, 4);
    session.zoomBack();
    EXPECT_EQ(session.viewStart, 20);
    EXPECT_EQ(session.viewLength, 8);
    session.zoomBack(); // nothing remembered: the whole timeline
    EXPECT_EQ(session.viewStart, 0);
    EXPECT_EQ(session.viewLength, 32);

    // 32 beats at 25 pixels each fill 800 pixels. Beat 0 lies at x = 26, so x = 76 is 50 / 25 = 2
    // beats in, and xAtBeat is the exact inverse.
    EXPECT_EQ(session.pixelsPerBeat(), 25.0);
    EXPECT_EQ(session.beatAtX(26.0f + 50.0f), 2.0);
    EXPECT_EQ(session.xAtBeat(2.0), 76.0f);
}

TEST(EditSessionView, RowsOfALane)
{
    EditSession session;
    SessionSnapshot snapshot = readySnapshot();
    snapshot.lanes[2].notes.clear();
    session.adoptSnapshot(snapshot);

    // An empty Bass lane shows its default range.
    const std::vector<int> bass = session.visibleRows(2);
    ASSERT_FALSE(bass.empty());
    EXPECT_EQ(bass.front(), 50);
    EXPECT_EQ(bass.back(), 27);

    // A 109-pixel lane shows between 7 and 36 rows.
    session.rows[0].rowCount = 1;
    session.clampRows(0);
    EXPECT_EQ(session.rows[0].rowCount, 7);
    session.rows[0].rowCount = 88;
    session.clampRows(0);
    EXPECT_EQ(session.rows[0].rowCount, 36);
    EXPECT_NEAR(session.rowHeight(0), 109.0f / 36.0f, 1e-4);

    // Fold to the notes: the four used pitches, highest first.
    session.setActiveLane(0);
    // The fold acts on the active lane, which is why lane 0 is made active first.
    session.toggleFoldToNotes();
    EXPECT_EQ(session.visibleRows(0), (std::vector<int>{51, 50, 49, 48}));
    EXPECT_EQ(session.pitchAtY(0, -1.0f), -1);
    EXPECT_EQ(session.pitchAtY(0, 0.0f), 51);
    const float row = session.rowHeight(0);
    // Four rows are in use, so half a pixel below the fourth one there is no pitch.
    EXPECT_EQ(session.pitchAtY(0, row * 4.0f + 0.5f), -1);
    // Pitch 49 is third in the list and starts two row heights down. Pitch 70 has no row while
    // folded.
    EXPECT_EQ(session.yOfPitch(0, 49), row * 2.0f);
    EXPECT_EQ(session.yOfPitch(0, 70), -1.0f);

    // Fold to the scale needs a key; clearing the key brings back every key.
    session.toggleFoldToNotes();
    session.toggleFoldToScale();
    EXPECT_EQ(session.rows[0].mode, 0);
    session.setKey(Key{0, false});
    session.toggleFoldToScale();
    EXPECT_EQ(session.rows[0].mode, 2);
    for (int pitch : session.visibleRows(0))
        EXPECT_TRUE(inScale(Key{0, false}, pitch)) << pitch;
    session.setKey(std::nullopt);
    EXPECT_EQ(session.rows[0].mode, 0);

    // firstRow is an index into rowPitches, and lower indexes are higher pitches. Scrolling by 3
    // therefore lowers it by 3, and zooming around y = 0 keeps that top row in place.
    const int first = session.rows[1].firstRow;
    session.scrollRows(1, 3);
    EXPECT_EQ(session.rows[1].firstRow, first - 3);
    session.zoomRows(1, 2.0, 0.0f);
    EXPECT_EQ(session.visibleRows(1).front(), session.rowPitches(1)[static_cast<std::size_t>(first - 3)]);
}

TEST(EditSessionView, HiddenLanes)
{
    EditSession session;
    EXPECT_EQ(session.visibleLanes(), (std::array<bool, 3>{true, true, true}));
    SessionSnapshot snapshot = readySnapshot();
    snapshot.lanes[0].status = LaneStatus::Silent;
    session.adoptSnapshot(snapshot);
    EXPECT_EQ(session.visibleLanes(), (std::array<bool, 3>{false, true, true}));
    EXPECT_TRUE(session.hasHiddenLanes());
    session.setShowAllLanes(true);
    EXPECT_FALSE(session.hasHiddenLanes());
    EXPECT_TRUE(session.saved()->showAllLanes);
    session.setShowAllLanes(false);

    // With every lane silent, hiding them would leave nothing to see, so all three are shown. The
    // show-all flag was switched off above and plays no part in this.
    for (auto& lane : snapshot.lanes)
        lane.status = LaneStatus::Silent;
    session.adoptSnapshot(snapshot);
    EXPECT_EQ(session.visibleLanes(), (std::array<bool, 3>{true, true, true}));
    EXPECT_FALSE(session.hasHiddenLanes());
}

TEST(EditSessionView, FillViewWritesTheEditedLanesAndViewFields)
{
    EditSession session;
    SessionSnapshot analysing = readySnapshot();
    analysing.status = SessionStatus::Analysing;
    session.adoptSnapshot(readySnapshot());
    SessionSnapshot untouched = analysing;
    // A snapshot that is still analysing is left alone, even though the session has notes of its
    // own.
    session.fillView(untouched);
    EXPECT_FALSE(untouched.editView);
    EXPECT_EQ(untouched.lanes[0].notes.size(), 4U);

    session.setInsertMarker(3.0); // no active lane: not shown
    SessionSnapshot view = readySnapshot();
    session.fillView(view);
    EXPECT_TRUE(view.editView);
    EXPECT_EQ(view.insertMarker, -1.0);

    session.selectNote(1, 2);
    // Removing the note at index 0 shifts the selected note from index 2 to index 1.
    session.deleteNote(1, 0);
    session.setRange(2.0, 6.0);
    session.setKey(Key{9, true});
    session.setReadout("", 1, 10.0f, 20.0f, 30.0f);
    session.setMarquee(1, 1.0f, 2.0f, 3.0f, 4.0f);
    session.toggleHighlightScale();
    // Written straight into the lane, past the session's commands, so longestNote can only be
    // right if fillView works it out from the current notes.
    session.lanes[1].notes[0].length = 2.5;
    session.fillView(view);
    EXPECT_EQ(view.lanes[1].notes.size(), 3U);
    EXPECT_TRUE(view.lanes[1].notes[1].selected);
    EXPECT_EQ(view.rangeStart, 2.0);
    EXPECT_EQ(view.rangeEnd, 6.0);
    EXPECT_EQ(view.viewLength, 16.0);
    EXPECT_EQ(view.audioBeats, 16.0);
    // 16 beats over 800 pixels is 50 pixels per beat, where a quarter of a beat takes 12.5 pixels
    // and just passes the 12 asked for.
    EXPECT_EQ(view.gridStep, 0.25);
    EXPECT_EQ(view.gridLabel, "1/16");
    EXPECT_EQ(view.keyTonic, 9);
    EXPECT_TRUE(view.keyMinor);
    EXPECT_TRUE(view.highlightScale);
    EXPECT_EQ(view.readoutLane, -1);
    EXPECT_EQ(view.marqueeLane, 1);
    EXPECT_EQ(view.marquee[3], 4.0f);
    EXPECT_TRUE(view.laneRows[1].edited);
    EXPECT_TRUE(view.laneRows[1].active);
    EXPECT_FALSE(view.laneRows[0].active);
    EXPECT_EQ(view.laneRows[1].longestNote, 2.5);
    EXPECT_EQ(view.laneRows[1].visibleRows, session.visibleRows(1));
    EXPECT_EQ(view.lanes[1].status, LaneStatus::Done);
}

} // namespace
} // namespace nurvo::edit
