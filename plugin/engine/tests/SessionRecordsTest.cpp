/*
 * Fixes the values that a fresh snapshot and a fresh request start with, and that a copied
 * snapshot shares no notes with its source.
 */
#include "plugin/engine/SessionRecords.h"

#include <gtest/gtest.h>

namespace nurvo
{
namespace
{

TEST(SessionRecords, DefaultSnapshotIsEmptyWithWaitingLanesInPartOrder)
{
    SessionSnapshot s;
    EXPECT_EQ(s.status, SessionStatus::Empty);
    EXPECT_EQ(s.bpm, 120.0);
    EXPECT_TRUE(s.waveMin.empty());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(s.lanes[i].part, i);
        EXPECT_EQ(s.lanes[i].status, LaneStatus::Waiting);
        EXPECT_FALSE(s.lanes[i].modelLengths.has_value());
    }
    // Zero is a real fraction, position and lane index, so -1 marks these values as unset.
    EXPECT_EQ(s.remainingSeconds, -1.0);
    EXPECT_EQ(s.downloadFraction, -1.0f);
    EXPECT_EQ(s.elapsedSeconds, -1.0);
    EXPECT_EQ(s.gridStep, 0.25);
    EXPECT_EQ(s.insertMarker, -1.0);
    EXPECT_EQ(s.rangeStart, -1.0);
    EXPECT_EQ(s.rangeEnd, -1.0);
    EXPECT_EQ(s.marqueeLane, -1);
    EXPECT_EQ(s.readoutLane, -1);
    EXPECT_EQ(s.keyTonic, -1);
    EXPECT_EQ(s.serial, 0u);
}

TEST(SessionRecords, CopiesAreIndependent)
{
    SessionSnapshot a;
    a.lanes[1].notes.push_back({1.0, 2.0, 60, 0.5f, true, false});
    SessionSnapshot b = a;
    // Both an edit in place and an added note are tried, as shared storage would show either one
    // in the first snapshot.
    b.lanes[1].notes[0].pitch = 61;
    b.lanes[1].notes.push_back({});
    EXPECT_EQ(a.lanes[1].notes.size(), 1u);
    EXPECT_EQ(a.lanes[1].notes[0].pitch, 60);
}

TEST(SessionRecords, RestoreRequestMayHaveNoDownloadCallback)
{
    AnalysisRequest r;
    EXPECT_FALSE(static_cast<bool>(r.onDownload));
    // No vocal algorithm is asked for; a re-derive passes 0 or 1.
    EXPECT_EQ(r.algo, -1);
}

} // namespace
} // namespace nurvo
