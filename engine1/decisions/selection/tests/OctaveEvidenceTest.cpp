#include "engine1/decisions/selection/OctaveEvidence.h"

#include "engine1/decisions/tests/support/NoteTesting.h"

#include <gtest/gtest.h>

namespace nurvo::engine1
{
namespace
{

using testing_notes::notesAt;

Streams withStream0(std::vector<Note> notes)
{
    Streams streams;
    streams[0] = std::move(notes);
    return streams;
}

TEST(OctaveEvidence, AListIdenticalToStreamZeroLeavesNothingOver)
{
    const auto streams = withStream0(notesAt({1, 2, 3, 4}, 60));
    const auto evidence = octaveEvidence(streams, streams[0], 12);
    EXPECT_EQ(evidence.direct, (MatchMap{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    EXPECT_TRUE(evidence.unmatched.empty());
    EXPECT_TRUE(evidence.shifted.empty() && evidence.shiftedRefs.empty() && evidence.exclusive.empty());
}

TEST(OctaveEvidence, ANoteAnOctaveAboveWithoutSamePitchPartnerIsShiftedEvidence)
{
    const auto streams = withStream0({{1.0, 1.5, 60}, {2.0, 2.5, 64}});
    // 72 lies an octave above stream 0's 60; 64 at 2.05 pairs directly with stream 0's 64 (50 ms).
    const auto evidence = octaveEvidence(streams, {{1.0, 1.5, 72}, {2.05, 2.5, 64}}, 12);
    EXPECT_EQ(evidence.direct, (MatchMap{{1, 1}}));
    EXPECT_EQ(evidence.unmatched, (std::vector<Note>{{1.0, 1.5, 72}}));
    EXPECT_EQ(evidence.shifted, (MatchMap{{0, 0}}));
    EXPECT_EQ(evidence.shiftedRefs, (IndexSet{0}));
    EXPECT_EQ(evidence.exclusive, (IndexSet{0}));
}

TEST(OctaveEvidence, SamePitchOnsetsNearbyKeepNotesOutOfUnmatchedAndExclusive)
{
    const auto streams = withStream0({{1.03, 1.5, 60}, {2.0, 2.5, 60}, {3.0, 3.5, 60}, {3.04, 3.5, 60}});
    const std::vector<Note> list{
        {1.04, 1.5, 60}, {1.06, 1.5, 60}, {2.0, 2.5, 48}, {3.0, 3.5, 48}, {3.025, 3.5, 60}};
    const auto evidence = octaveEvidence(streams, list, -12);
    EXPECT_EQ(evidence.direct, (MatchMap{{0, 0}, {3, 4}}));
    // 1.06 has no partner left but starts 0.03 s after stream 0's 60 at 1.03.
    EXPECT_EQ(evidence.unmatched, (std::vector<Note>{{2.0, 2.5, 48}, {3.0, 3.5, 48}}));
    EXPECT_EQ(evidence.shifted, (MatchMap{{1, 0}, {2, 1}}));
    EXPECT_EQ(evidence.shiftedRefs, (IndexSet{1, 2}));
    // Stream 0's 60 at 3.0 has no direct partner, but the list's 60 at 3.025 starts near it.
    EXPECT_EQ(evidence.exclusive, (IndexSet{1}));

    // 60 ms from the only stream-0 note of its pitch: no partner, and it stays over.
    const auto apart = octaveEvidence(streams, {{2.06, 2.5, 60}}, 12);
    EXPECT_TRUE(apart.direct.empty());
    EXPECT_EQ(apart.unmatched, (std::vector<Note>{{2.06, 2.5, 60}}));
}

TEST(OctaveEvidence, SupportNeedsAQuarterOfStreamZeroSpreadOverTime)
{
    std::vector<double> starts16, starts40;
    for (int i = 0; i < 16; ++i)
        starts16.push_back(i);
    for (int i = 0; i < 40; ++i)
        starts40.push_back(i);
    const auto streams16 = withStream0(notesAt(starts16, 60));
    const auto streams40 = withStream0(notesAt(starts40, 60));
    EXPECT_TRUE(isSupported(streams16, {0, 1, 14, 15}));
    EXPECT_FALSE(isSupported(streams16, {0, 1, 14}));
    EXPECT_FALSE(isSupported(streams16, {0, 1, 2, 3})); // all early
    EXPECT_FALSE(isSupported(streams40, {0, 1, 2, 3, 4, 35, 36, 37, 38}));
    EXPECT_TRUE(isSupported(streams40, {0, 1, 2, 3, 4, 35, 36, 37, 38, 39}));
    EXPECT_FALSE(isSupported(withStream0({}), {}));
}

TEST(OctaveEvidence, SpreadByTimeOrByPitch)
{
    // Everything at once: the early group is empty.
    const auto together = withStream0({{1.0, 1.5, 60}, {1.0, 1.5, 64}, {1.0, 1.5, 67}, {1.0, 1.5, 72}});
    EXPECT_FALSE(isSpread(together, {0, 1, 2, 3}, false));
    // Median distinct pitch of {60, 64, 67, 72} is 67: 60 and 64 form the low group.
    EXPECT_TRUE(isSpread(together, {0, 2}, true));
    EXPECT_FALSE(isSpread(together, {2, 3}, true));
}

} // namespace
} // namespace nurvo::engine1
