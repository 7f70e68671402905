#include "engine/analysis/VocalNotes.h"

#include <gtest/gtest.h>

namespace
{

// A hand-made track at 44,100 Hz with a hop of 116 samples (2.63 ms): runs of frames, each either
// voiced at a pitch or unvoiced (pitch 0).
nurvo::PitchTrack trackOf(const std::vector<std::pair<int, float>>& runs)
{
    nurvo::PitchTrack track;
    track.sampleRate = 44100.0;
    track.hop = 116;
    for (const auto& [frames, pitch] : runs)
        for (int i = 0; i < frames; ++i)
        {
            nurvo::PitchFrame frame;
            frame.position = static_cast<std::int64_t>(track.frames.size()) * track.hop;
            frame.voiced = pitch > 0.0f;
            frame.pitch = pitch;
            track.frames.push_back(frame);
        }
    return track;
}

std::int64_t positionOf(int frame)
{
    return static_cast<std::int64_t>(frame) * 116;
}

TEST(NoteSegmentation, ShortGapsStayInsideAStretchLongerOnesEndIt)
{
    const auto joined = nurvo::segmentNotes(trackOf({{100, 60.0f}, {11, 0.0f}, {100, 60.0f}}), 20.0, nullptr);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].startSample, 0);
    EXPECT_EQ(joined[0].endSample, positionOf(210) + 116);
    EXPECT_FLOAT_EQ(joined[0].pitch, 60.0f);

    const auto split = nurvo::segmentNotes(trackOf({{100, 60.0f}, {12, 0.0f}, {100, 62.0f}}), 20.0, nullptr);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].endSample, positionOf(99) + 116); // one hop after the last voiced frame
    EXPECT_EQ(split[1].startSample, positionOf(112));
    EXPECT_FLOAT_EQ(split[1].pitch, 62.0f);
}

TEST(NoteSegmentation, TooShortFinalPiecesAreDropped)
{
    // Fewer than 3 frames (half the 7-frame confirmation) make no note; 3 do.
    EXPECT_TRUE(nurvo::segmentNotes(trackOf({{20, 0.0f}, {2, 64.0f}, {20, 0.0f}}), 20.0, nullptr).empty());
    const auto kept = nurvo::segmentNotes(trackOf({{20, 0.0f}, {3, 64.0f}, {20, 0.0f}}), 20.0, nullptr);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].startSample, positionOf(20));
    EXPECT_EQ(kept[0].endSample, positionOf(22) + 116);
}

TEST(NoteSegmentation, PitchChangeSplitsAndAShortMiddleNoteMergesForward)
{
    const auto changed = nurvo::segmentNotes(trackOf({{200, 60.0f}, {200, 64.0f}}), 20.0, nullptr);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].startSample, 0);
    EXPECT_EQ(changed[0].endSample, changed[1].startSample);
    EXPECT_NEAR(static_cast<double>(changed[1].startSample), static_cast<double>(positionOf(200)), 19.0 * 116);
    EXPECT_NEAR(changed[0].pitch, 60.0f, 0.2f);
    EXPECT_NEAR(changed[1].pitch, 64.0f, 0.2f);

    // A 30-frame excursion is cut into several pieces while the smoothed pitch passes through;
    // merging leaves no note shorter than 110 ms within 30 ms of a neighbour, and the phrase stays
    // covered from its first frame to one hop after its last.
    const auto merged = nurvo::segmentNotes(trackOf({{200, 60.0f}, {30, 67.0f}, {200, 62.0f}}), 20.0, nullptr);
    ASSERT_GE(merged.size(), 2u);
    EXPECT_EQ(merged.front().startSample, 0);
    EXPECT_EQ(merged.back().endSample, positionOf(429) + 116);
    const std::int64_t shortNote = 4851, mergeGap = 1323;
    for (std::size_t i = 0; i < merged.size(); ++i)
    {
        if (i + 1 < merged.size())
        {
            EXPECT_EQ(merged[i].endSample, merged[i + 1].startSample);
        }
        const bool isShort = merged[i].endSample - merged[i].startSample < shortNote;
        const bool nearNext = i + 1 < merged.size() && merged[i + 1].startSample - merged[i].endSample < mergeGap;
        const bool nearPrevious = i > 0 && merged[i].startSample - merged[i - 1].endSample < mergeGap;
        EXPECT_FALSE(isShort && (nearNext || nearPrevious)) << "note " << i;
    }
    EXPECT_NEAR(merged.front().pitch, 60.0f, 0.2f);
    EXPECT_NEAR(merged.back().pitch, 62.0f, 0.2f);
}

TEST(NoteSegmentation, NotePitchWeighsTheSteadyCentre)
{
    const auto steady = trackOf({{100, 60.0f}});
    EXPECT_FLOAT_EQ(nurvo::notePitch(steady, 0, 100, nullptr), 60.0f);

    // A scoop into the note at its start counts little next to the steady rest.
    const auto scooped = trackOf({{10, 57.0f}, {90, 60.0f}});
    const float pitch = nurvo::notePitch(scooped, 0, 100, nullptr);
    EXPECT_NEAR(pitch, 60.0f, 0.01f); // the plain mean would be 59.7

    EXPECT_EQ(nurvo::notePitch(trackOf({{10, 0.0f}}), 0, 10, nullptr), 0.0f);
    std::atomic<bool> cancel{true};
    EXPECT_EQ(nurvo::notePitch(steady, 0, 100, &cancel), 0.0f);
    EXPECT_TRUE(nurvo::segmentNotes(steady, 20.0, &cancel).empty());
}

} // namespace
