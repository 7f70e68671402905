/*
 * Checks how C11 maps, grids of 88 keys per frame, become timed notes. Most tests fill a few cells
 * by hand and compare the result with times worked out from 256 samples per frame at 22050 samples
 * per second. They follow the decoding upwards: thresholds and size checks, then peaks with their
 * starts and ends, then octave correction, rounding to milliseconds and the minimum length. The
 * last tests cover the path taken when single evidence is attached to the maps, and the filling of
 * a missing opening.
 */
#include "engine/analysis/C11Decoding.h"

#include "engine/analysis/C11SingleDecoding.h"
#include "engine/analysis/Errors.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

namespace nurvo
{
namespace
{

// Hand-built C11 maps: everything zero until a test sets it.
struct Maps
{
    explicit Maps(std::uint32_t frames)
    {
        // The sample count matches the frames exactly, so the audio ends at the last frame's end.
        // Tests that need a shorter audio lower samples afterwards.
        maps.frames = frames;
        maps.samples = static_cast<std::int64_t>(frames) * 256;
        for (auto* map : {&maps.attack, &maps.held, &maps.end, &maps.offset, &maps.attackLogit})
            map->assign(static_cast<std::size_t>(frames) * 88, 0.0f);
    }

    // Cells are stored frame by frame: frame 10, key 39 is at 10 * 88 + 39 = 919.
    static std::size_t cell(int frame, int key) { return static_cast<std::size_t>(frame * 88 + key); }

    // An attack peak at `frame` held until `heldEnd`.
    Maps& note(int key, int frame, int heldEnd, float attack = 0.9f, float logit = 2.0f)
    {
        maps.attack[cell(frame, key)] = attack;
        maps.attackLogit[cell(frame, key)] = logit;
        // Held starts one frame after the attack and stops before heldEnd, so a heldEnd of frame +
        // 1 sets no held cell at all.
        for (int f = frame + 1; f < heldEnd; ++f)
            maps.held[cell(f, key)] = 0.9f;
        return *this;
    }

    C11Maps maps;
};

// Frame 10 gives 2560 / 22050, about 0.1161 s.
double frameSeconds(double frame) { return frame * 256.0 / 22050.0; }

TEST(C11Decoding, ThresholdTables)
{
    struct Case
    {
        double setting;
        double expected;
    };
    // A higher setting gives a lower threshold and so lets more notes in. Settings outside 0 to 1
    // are clamped: -1 acts like 0, and 2 like 1.
    for (const auto& c : std::vector<Case>{{0, 0.98}, {0.3, 0.79}, {0.5, 0.6633}, {0.6, 0.6}, {0.7, 0.4542},
                                           {0.84, 0.25}, {0.9, 0.1637}, {1, 0.02}, {-1, 0.98}, {2, 0.02}})
        EXPECT_EQ(c11OnsetThreshold(c.setting), c.expected) << c.setting;
    // This curve differs from the one above but meets it at the setting 0.6, where both give 0.6.
    for (const auto& c : std::vector<Case>{{0, 0.998}, {0.3, 0.964737}, {0.5, 0.797916}, {0.6, 0.6},
                                           {0.7, 0.338753}, {0.8, 0.14891}, {0.9, 0.056386}, {1, 0.02}})
        EXPECT_EQ(singleOnsetThreshold(static_cast<float>(c.setting)), c.expected) << c.setting;
    // A straight line, 0.98 - 0.96 * setting: 0.25 gives 0.74.
    for (const auto& c : std::vector<Case>{{0, 0.98}, {0.25, 0.74}, {0.5, 0.5}, {0.75, 0.26}, {1, 0.02}, {3, 0.02}})
        EXPECT_EQ(holdThreshold(static_cast<float>(c.setting)), c.expected) << c.setting;
}

TEST(C11Decoding, ChecksMapSizes)
{
    Maps empty(0);
    EXPECT_TRUE(decodeC11Events(empty.maps, 0.5, 0.5).empty());
    EXPECT_TRUE(decodeC11Part(empty.maps, 0.5f, 0.5f, 50.0f).empty());

    Maps wrong(2);
    // Two frames need 2 * 88 = 176 cells, so this map is one short.
    wrong.maps.attack.resize(175);
    try
    {
        decodeC11Notes(wrong.maps, 0.5, 0.5);
        ADD_FAILURE() << "decoded maps of the wrong size";
    }
    catch (const Error& error)
    {
        EXPECT_STREQ(error.what(), "nurvo::c11Decode: map size does not match frames");
    }
    Maps negative(0);
    // One more than the largest signed 32-bit value, so it would turn negative as an int. It has
    // to be refused before a size is worked out from it.
    negative.maps.frames = 0x80000000u;
    EXPECT_THROW(c11Decode(negative.maps), Error);
}

TEST(C11Decoding, NearbyPeaksOfOneKeyAreSuppressed)
{
    struct Case
    {
        int gap;
        float secondLogit;
        std::vector<int> onsets;
    };
    // Three frames apart, the peak with the higher logit wins, and on a tie (2.0 against 2.0) the
    // earlier one stays. Four frames apart, both survive.
    for (const auto& c : std::vector<Case>{{3, 3.0f, {13}}, {3, 2.0f, {10}}, {4, 2.0f, {10, 14}}})
    {
        Maps maps(40);
        maps.note(39, 10, 30).note(39, 10 + c.gap, 30, 0.9f, c.secondLogit);
        const auto candidates = findC11Candidates(maps.maps, 0.5, 0.5);
        ASSERT_EQ(candidates.size(), c.onsets.size()) << c.gap << " " << c.secondLogit;
        for (std::size_t i = 0; i < candidates.size(); ++i)
            EXPECT_EQ(candidates[i].onsetFrame, c.onsets[i]);
    }
}

TEST(C11Decoding, PeaksPlateausAndTheLastFrame)
{
    Maps maps(20);
    maps.note(39, 5, 8).note(39, 6, 8); // a plateau: the earlier frame is the peak
    maps.note(50, 19, 20);              // the last frame has no right neighbour
    const auto candidates = findC11Candidates(maps.maps, 0.5, 0.5);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].onsetFrame, 5);
    EXPECT_EQ(candidates[1].onsetFrame, 19);
    // No held cell follows, so the 512-sample minimum would carry the note to frame 21, past the
    // 20 frames of audio.
    EXPECT_EQ(candidates[1].end, 20 * 256 / 22050.0); // capped at the audio's end

    maps.maps.samples = 19 * 256; // now it would start where the audio ends
    EXPECT_EQ(findC11Candidates(maps.maps, 0.5, 0.5).size(), 1u);
}

TEST(C11Decoding, StartsEndsAndLengthLimits)
{
    Maps maps(60);
    maps.note(39, 10, 11);                    // held falls at once: lasts the 512-sample minimum
    maps.note(40, 10, 50).note(40, 20, 50);   // the first note stops at the key's next onset
    maps.note(41, 0, 5);
    maps.maps.offset[Maps::cell(0, 41)] = -0.5f; // would start before 0
    maps.note(42, 5, 9);
    maps.maps.offset[Maps::cell(5, 42)] = 0.25f;
    const auto candidates = findC11Candidates(maps.maps, 0.5, 0.5);
    // Candidates come sorted by start, and by pitch where starts are equal, not in the order the
    // notes were set. Pitch is key + 21, so key 41, which starts at 0, comes first as 62.
    ASSERT_EQ(candidates.size(), 5u);
    EXPECT_EQ(candidates[0].pitch, 62);
    EXPECT_EQ(candidates[0].start, 0.0);
    EXPECT_EQ(candidates[0].end, 5 * 256 / 22050.0);
    EXPECT_EQ(candidates[1].pitch, 63);
    // The offset is a fraction of a frame and moves only the start: 5 + 0.25. The end stays on the
    // whole frame 9.
    EXPECT_EQ(candidates[1].start, 5.25 * 256 / 22050.0);
    EXPECT_EQ(candidates[1].end, 9 * 256 / 22050.0);
    EXPECT_EQ(candidates[2].pitch, 60);
    EXPECT_EQ(candidates[2].end, (10 * 256 + 512) / 22050.0);
    EXPECT_EQ(candidates[3].pitch, 61);
    EXPECT_EQ(candidates[3].end, frameSeconds(20));
    EXPECT_EQ(candidates[4].end, frameSeconds(50));

    Maps late(10);
    late.note(39, 5, 10);
    late.maps.samples = 5 * 256; // the start lies at the end of the audio
    EXPECT_TRUE(findC11Candidates(late.maps, 0.5, 0.5).empty());
}

TEST(C11Decoding, EarlyEndPeakEndsANoteOnlyWhenHeldWeakens)
{
    // The end peak at frame 14 is only 4 frames after the onset. With held at 0.7 in both frames
    // 15 and 16 the note runs on to 31, where held drops to zero; with 0.6 in frame 16 it ends at
    // 14.
    for (float heldAfter : {0.7f, 0.6f})
    {
        Maps maps(40);
        maps.note(39, 10, 31);
        maps.maps.end[Maps::cell(14, 39)] = 0.8f;
        maps.maps.held[Maps::cell(15, 39)] = 0.7f;
        maps.maps.held[Maps::cell(16, 39)] = heldAfter;
        EXPECT_EQ(findC11End(maps.maps, 39, 10, 40, 0.5f), heldAfter == 0.7f ? 31 : 14);
    }
    Maps late(40);
    late.note(39, 10, 31);
    late.maps.end[Maps::cell(20, 39)] = 0.8f; // more than 6 frames in: always an end
    EXPECT_EQ(findC11End(late.maps, 39, 10, 40, 0.5f), 20);
}

TEST(C11Decoding, OctaveCorrectionNeedsThreeTimesTheAttackEvidence)
{
    // Key 51 lies an octave above key 39. Three notes there have attacks adding up to 2.85, more
    // than three times the lower key's 0.9, and its note moves from 60 to 72. Two notes add up to
    // 1.9, and it stays.
    for (int octaveNotes : {3, 2})
    {
        Maps maps(120);
        maps.note(39, 10, 20, 0.9f, 2.0f);
        maps.maps.attackLogit[Maps::cell(10, 51)] = 1.0f;
        for (int i = 0; i < octaveNotes; ++i)
            maps.note(51, 40 + 20 * i, 41, 0.95f, 0.0f);
        const auto events = decodeC11Events(maps.maps, 0.5, 0.5);
        ASSERT_EQ(events.size(), static_cast<std::size_t>(1 + octaveNotes));
        EXPECT_EQ(events[0].pitch, octaveNotes == 3 ? 72 : 60);
        EXPECT_EQ(events[0].value, static_cast<float>(80.0 / 127.0));
        for (std::size_t i = 1; i < events.size(); ++i)
            EXPECT_EQ(events[i].pitch, 72);
    }
}

TEST(C11Decoding, NotesAreWholeMillisecondsWhateverTheRoundingMode)
{
    Maps maps(100);
    maps.note(39, 10, 30);
    // The start is 10.33 * 256 / 22050, about 119.93 ms, which rounds to 120.
    maps.maps.offset[Maps::cell(10, 39)] = 0.33f;
    const auto nearest = decodeC11Notes(maps.maps, 0.5, 0.5);
    std::fesetround(FE_UPWARD);
    const auto upward = decodeC11Notes(maps.maps, 0.5, 0.5);
    const auto part = decodeC11Part(maps.maps, 0.6f, 0.5f, 0.0f);
    // The decoder has to leave the caller's rounding mode as it found it.
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    // The mode holds for the whole thread, so it must be put back before other tests run.
    std::fesetround(FE_TONEAREST);
    ASSERT_EQ(nearest.size(), 1u);
    ASSERT_EQ(upward.size(), 1u);
    EXPECT_EQ(nearest[0].start, 0.120);
    EXPECT_EQ(upward[0].start, 0.120);
    EXPECT_EQ(nearest[0].end, 0.348);
    ASSERT_EQ(part.size(), 1u);
    EXPECT_EQ(part[0].start, 0.120);
}

TEST(C11Decoding, PartDropsNotesShorterThanTheMinimum)
{
    Maps maps(100);
    maps.note(39, 10, 100); // starts at 116 ms
    maps.note(41, 10, 100);
    maps.maps.offset[Maps::cell(10, 41)] = 0.078125f; // starts at 117 ms
    maps.maps.samples = 3660;                          // both end with the audio, at 166 ms

    // The minimum is inclusive and applies to the rounded times. Unrounded, the first note lasts
    // only about 49.89 ms; from 116 to 166 ms it counts as 50 and stays, while the other has 49
    // and goes.
    const auto fifty = decodeC11Part(maps.maps, 0.6f, 0.5f, 50.0f);
    ASSERT_EQ(fifty.size(), 1u);
    EXPECT_EQ(fifty[0].pitch, 60);
    EXPECT_EQ(fifty[0].start, 0.116);
    EXPECT_EQ(fifty[0].end, 0.166);
    EXPECT_EQ(decodeC11Part(maps.maps, 0.6f, 0.5f, 49.0f).size(), 2u);
    // A negative minimum drops nothing.
    EXPECT_EQ(decodeC11Part(maps.maps, 0.6f, 0.5f, -5.0f).size(), 2u);
}

// Single evidence over maps with one strong peak (key 39, in both decodings) and one weak peak (key 45,
// found only at low thresholds).
struct SingleFixture
{
    SingleFixture() : maps(100)
    {
        maps.note(39, 10, 30, 0.8f);
        maps.note(45, 30, 50, 0.3f);
        auto evidence = std::make_shared<SingleEvidence>();
        // Key 39 decodes to pitch 60, and 60 + 12 = 72 matches the accepted note at 0.116 s. The
        // accepted note at 1.0 s has no counterpart in the maps.
        evidence->registerOffset = 12;
        // Stored out of order on purpose: the defaults keep the stored order.
        evidence->accepted = {{1.0, 1.5, 64, 0.1f}, {0.116, 0.3, 72, 0.1f}};
        // Attaching the evidence is what makes decodeC11Part take the single path.
        maps.maps.single = evidence;
    }
    std::vector<NoteEvent> decode(float sensitivity, float minLengthMs = 0.0f) const
    {
        return decodeC11Part(maps.maps, sensitivity, 0.5f, minLengthMs);
    }
    Maps maps;
};

TEST(C11Decoding, SingleDefaultsKeepTheAcceptedNotes)
{
    const SingleFixture fixture;
    const auto notes = fixture.decode(0.6f);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].start, 1.0);
    // The stored value 0.1 is not passed on; notes leave with the fixed 80 / 127.
    EXPECT_EQ(notes[0].value, static_cast<float>(80.0 / 127.0));
    EXPECT_EQ(notes[1].pitch, 72);
    EXPECT_EQ(fixture.decode(0.6f, 20.0f).size(), 2u);
    EXPECT_EQ(fixture.decode(0.6f, 190.0f).size(), 1u); // the 184 ms note goes

    // The defaults never look at the part's own maps.
    SingleFixture broken;
    // One cell short, so the size check throws as soon as another sensitivity makes the decoder
    // read the maps.
    broken.maps.maps.held.pop_back();
    EXPECT_EQ(broken.decode(0.6f).size(), 2u);
    EXPECT_THROW(broken.decode(0.3f), Error);
}

TEST(C11Decoding, SingleFollowsSensitivity)
{
    const SingleFixture fixture;
    // Stricter: the matched note is not found at 0.96 and goes; the unmatched note stays.
    const auto strict = fixture.decode(0.3f);
    ASSERT_EQ(strict.size(), 1u);
    EXPECT_EQ(strict[0].pitch, 64);

    // Looser: both stay, and the weak peak comes in at its pitch plus the register.
    const auto loose = fixture.decode(0.8f);
    // The weak peak of 0.3 passes the threshold of about 0.149 at this setting. Away from the
    // defaults the notes come sorted by start: 0.116, 0.348 and 1.0 s.
    ASSERT_EQ(loose.size(), 3u);
    EXPECT_EQ(loose[0].pitch, 72);
    EXPECT_NEAR(loose[0].end, 0.3, 1e-12); // moved by the (here zero) change of the decoded end
    EXPECT_EQ(loose[1].pitch, 66 + 12);
    EXPECT_EQ(loose[1].start, 0.348);
    EXPECT_EQ(loose[2].pitch, 64);
}

TEST(C11Decoding, OpeningNotesFillTheFirstTenthOfASecond)
{
    const std::vector<C11Note> opening = {{1.03, 1.50, 60, 88, 39}, {1.13, 1.50, 62, 97, 41}};
    // Times move back by 22528 / 22050, about 1.021678 s. The first note lands at 0.0083 s; the
    // second lands at 0.1083 s, past the first tenth of a second, and is left out.
    const auto added = mergeOpeningNotes({}, opening, 22050, 0);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NEAR(added[0].start, 0.0083220, 1e-6);
    EXPECT_NEAR(added[0].end, 0.4783220, 1e-6);
    EXPECT_EQ(added[0].pitch, 60);

    // Only the added notes are returned, not the ones passed in. The added note would last until
    // 0.478 s but is cut where the existing note starts.
    const auto capped = mergeOpeningNotes({{0.3, 0.6, 60, 0.5f}}, opening, 22050, 0);
    ASSERT_EQ(capped.size(), 1u);
    EXPECT_EQ(capped[0].end, 0.3);
    // An existing note that already starts at 0.1 s leaves no opening to fill, so nothing is
    // added, not even a shortened note.
    EXPECT_TRUE(mergeOpeningNotes({{0.1, 0.6, 60, 0.5f}}, opening, 22050, 0).empty());
    // 60 + 60 = 120 lies above 108, the pitch of the last of the 88 keys.
    EXPECT_TRUE(mergeOpeningNotes({}, opening, 22050, 60).empty()); // pitch would leave the keyboard
}

} // namespace
} // namespace nurvo
