/*
 * Checks how buildSchedule turns a session snapshot, with notes in beats per lane, into one list
 * of events in seconds. The first test covers the time conversion and the choice of length and
 * audio, the second the filtering, clamping and sorting. Both change their snapshot between calls,
 * so later expectations depend on the earlier settings.
 */
#include "plugin/processor/PreviewSchedule.h"
#include "plugin/edit/tests/support/EditFixtures.h"
#include "plugin/processor/tests/support/PreviewFixtures.h"

#include <gtest/gtest.h>

namespace
{

using nurvo::Note;
using nurvo::preview::buildSchedule;

using nurvo::edit::testing::snapshotNote;

// The first flag is for the audio, the other three for lanes 1 to 3.
const nurvo::preview::PartsAudible allAudible{true, true, true, true};
// One sound index for each of the three lanes, in lane order.
const nurvo::preview::SoundChoices defaultSounds{0, 0, 7};

TEST(PreviewScheduleTest, TimelineFollowsTheLeadInAndTempo)
{
    nurvo::SessionSnapshot snapshot;
    snapshot.bpm = 120.0;
    snapshot.leadBeats = 2.0;
    snapshot.seconds = 7.5;
    // Given out of order, so the events must be sorted by start. Seconds are (beat - leadBeats) *
    // 60 / bpm: beat 2 falls at 0 and beat 0 at -1, in the lead-in. Half a beat lasts 0.25 s, so
    // that note ends at -0.75.
    snapshot.lanes[1].notes = {snapshotNote(2.0, 1.0, 60, 1.0f), snapshotNote(0.0, 0.5, 62, 1.0f)};

    const auto withoutAudio = buildSchedule(snapshot, nullptr, allAudible, defaultSounds);
    EXPECT_DOUBLE_EQ(withoutAudio->startSeconds, -1.0);
    EXPECT_DOUBLE_EQ(withoutAudio->lengthSeconds, 7.5);
    EXPECT_EQ(withoutAudio->audio, nullptr);
    // The flag follows the caller's choice even when there is no audio.
    EXPECT_TRUE(withoutAudio->audioAudible);
    ASSERT_EQ(withoutAudio->events.size(), 2u);
    EXPECT_DOUBLE_EQ(withoutAudio->events[0].startSeconds, -1.0);
    EXPECT_DOUBLE_EQ(withoutAudio->events[0].endSeconds, -0.75);
    EXPECT_DOUBLE_EQ(withoutAudio->events[1].startSeconds, 0.0);
    EXPECT_DOUBLE_EQ(withoutAudio->events[1].endSeconds, 0.5);

    // Without a tempo 120 BPM is used; with audio its own length counts.
    snapshot.bpm = 0.0;
    const auto audio = nurvo::test::makeAudio(1000.0, 1, 2500, [](int, int) { return 0.0f; });
    const auto withAudio = buildSchedule(snapshot, audio, {false, true, true, true}, defaultSounds);
    EXPECT_DOUBLE_EQ(withAudio->startSeconds, -1.0);
    // 2500 samples at 1000 Hz are 2.5 s, which replaces the snapshot's 7.5.
    EXPECT_DOUBLE_EQ(withAudio->lengthSeconds, 2.5);
    EXPECT_EQ(withAudio->audio, audio);
    EXPECT_FALSE(withAudio->audioAudible);

    // Audio without samples or rate is not kept.
    const auto empty = nurvo::test::makeAudio(0.0, 1, 100, [](int, int) { return 0.0f; });
    // This audio has samples but a rate of 0, from which no length in seconds can be worked out.
    EXPECT_EQ(buildSchedule(snapshot, empty, allAudible, defaultSounds)->audio, nullptr);
}

TEST(PreviewScheduleTest, EventsAreFilteredClampedAndOrdered)
{
    nurvo::SessionSnapshot snapshot;
    snapshot.bpm = 60.0; // one beat per second
    // Of these four notes two are dropped, the one of zero length and the one created with false.
    // The note at velocity 0 stays. Array index 0 appears as lane 1 in the events.
    snapshot.lanes[0].notes = {snapshotNote(1.0, 1.0, 64, 0.5f), snapshotNote(0.0, 1.0, 70, 0.0f),
                               snapshotNote(3.0, 0.0, 60, 1.0f), snapshotNote(4.0, 1.0, 60, 1.0f, false)};
    snapshot.lanes[1].notes = {snapshotNote(1.0, 1.0, 64, 0.25f), snapshotNote(1.0, 2.0, 200, 2.0f)};
    snapshot.lanes[2].notes = {snapshotNote(0.5, 1.0, 30, 1.0f)};

    // Two of the three sounds lie outside 0 to 9, to exercise both clamps.
    const auto schedule = buildSchedule(snapshot, nullptr, allAudible, {3, 42, -1});
    struct Expected
    {
        double start;
        int pitch;
        int velocity;
        int sound;
        std::int64_t lane;
    };
    // Sorted by start, then pitch, then lane. Velocity is scaled by 127 and rounded: 0.5 gives
    // 63.5 and so 64, 0.25 gives 31.75 and so 32, and 2.0 is held at 127.
    const Expected expected[] = {
        {0.0, 70, 1, 3, 1},    // velocity 0 becomes 1
        {0.5, 30, 127, 0, 3},  // sound clamped up to 0
        {1.0, 64, 64, 3, 1},   // equal start and pitch keep lane order
        {1.0, 64, 32, 9, 2},   // sound clamped down to 9
        {1.0, 127, 127, 9, 2}, // pitch and velocity clamped
    };
    ASSERT_EQ(schedule->events.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(i);
        const auto& event = schedule->events[i];
        EXPECT_DOUBLE_EQ(event.startSeconds, expected[i].start);
        EXPECT_EQ(event.pitch, expected[i].pitch);
        EXPECT_EQ(event.velocity, expected[i].velocity);
        EXPECT_EQ(event.sound, expected[i].sound);
        EXPECT_EQ(event.lane, expected[i].lane);
    }

    // A muted lane and a silent lane add nothing.
    snapshot.lanes[2].status = nurvo::LaneStatus::Silent;
    // The third flag mutes lane 2 and the status silences lane 3, so only the two kept notes of
    // lane 1 remain.
    const auto muted = buildSchedule(snapshot, nullptr, {true, true, false, true}, defaultSounds);
    ASSERT_EQ(muted->events.size(), 2u);
    for (const auto& event : muted->events)
        EXPECT_EQ(event.lane, 1);
}

} // namespace
