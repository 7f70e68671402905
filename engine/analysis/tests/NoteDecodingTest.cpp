/*
 * Tests how per-frame maps of note and onset strength for 88 keys become a list of notes. Most
 * tests draw a small map by hand, decode it with fixed thresholds and compare the whole list,
 * order included, with frame numbers worked out beforehand. Others check the frame clock, the
 * mapping from user settings to thresholds and the refusal of maps of the wrong size. The last
 * test compares the decoder with a plain reference decoder on synthetic maps, bit for bit.
 */
#include "engine/analysis/NoteDecoding.h"

#include "engine/analysis/Errors.h"
#include "engine/analysis/tests/support/ReferenceNoteDecoder.h"
#include "engine/analysis/tests/support/SyntheticMaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace nurvo
{
namespace
{

// Maps are stored frame after frame, with the cell of a key at frame * 88 + key. Key 0 is pitch
// 21, so key 39 is expected as pitch 60. Both maps start out silent.
struct Posteriors
{
    explicit Posteriors(int frames) : frames(frames), note(static_cast<std::size_t>(frames) * 88), onset(note.size()) {}

    // Fills frames from first up to, but not including, end. A later call overwrites an earlier
    // one, which the tests use to cut dips into a held sound; the onset map stays as it was.
    void sound(int key, int first, int end, float level)
    {
        for (int f = first; f < end; ++f)
            note[static_cast<std::size_t>(f * 88 + key)] = level;
    }
    void onsetAt(int key, int frame, float level) { onset[static_cast<std::size_t>(frame * 88 + key)] = level; }

    std::vector<NoteEvent> decode(const NoteThresholds& thresholds) const
    {
        return decodeNotes(frames, note, onset, thresholds);
    }

    int frames;
    // Must stay declared before onset: members are initialised in this order, and onset takes its
    // size from note.
    std::vector<float> note;
    std::vector<float> onset;
};

NoteThresholds plainThresholds()
{
    NoteThresholds thresholds;
    thresholds.onsetThreshold = 0.5f;
    thresholds.frameThreshold = 0.5f;
    thresholds.minFrames = 4;
    thresholds.energyTolerance = 4;
    return thresholds;
}

// The end frame is exclusive: sound on frames 10 to 19 that starts with an onset is written {10,
// 20}.
struct ExpectedNote
{
    int firstFrame;
    int endFrame;
    int pitch;
};

// Positions matter, so this checks the decoder's output order too. Times must equal
// noteFrameSeconds exactly. A different count ends the helper before the loop could index past the
// shorter list.
void expectNotes(const std::vector<NoteEvent>& notes, const std::vector<ExpectedNote>& expected)
{
    ASSERT_EQ(notes.size(), expected.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ(notes[i].start, noteFrameSeconds(expected[i].firstFrame)) << "note " << i;
        EXPECT_EQ(notes[i].end, noteFrameSeconds(expected[i].endFrame)) << "note " << i;
        EXPECT_EQ(notes[i].pitch, expected[i].pitch) << "note " << i;
    }
}

TEST(NoteDecoding, FrameTimesStepBackEvery172Frames)
{
    EXPECT_EQ(noteFrameSeconds(0), 0.0);
    EXPECT_NEAR(noteFrameSeconds(171), 1.985306, 1e-6);
    // An even clock would put frame 172 at 172 * 256 / 22050 = 1.996916 s. The expected time is
    // about 10.3 ms earlier, only 1.3 ms after frame 171; from there the step is a full 256
    // samples again.
    EXPECT_NEAR(noteFrameSeconds(172), 1.986590, 1e-6);
    EXPECT_NEAR(noteFrameSeconds(173), 1.986590 + 256.0 / 22050.0, 1e-6);
}

TEST(NoteDecoding, DecodeParamsMapsSensitivityAndLength)
{
    const NoteThresholds operatingPoint; // 0.6 / 0.74
    struct Case
    {
        float sensitivity;
        double onset;
        double frame;
    };
    // Each threshold runs along two straight lines that meet at the operating point, at
    // sensitivity 0.6: from 0.95 at 0, and on to 0.25 (onset) or 0.3 (frame) at 1. So 0.3 gives
    // (0.95 + 0.6) / 2 = 0.775 and 0.8 gives (0.6 + 0.25) / 2 = 0.425. Sensitivities outside 0 to
    // 1 are clamped.
    for (const auto& c : std::vector<Case>{{0.0f, 0.95, 0.95},
                                           {0.3f, 0.775, 0.845},
                                           {0.6f, 0.6, 0.74},
                                           {0.8f, 0.425, 0.52},
                                           {1.0f, 0.25, 0.3},
                                           {1.3f, 0.25, 0.3},
                                           {-0.2f, 0.95, 0.95}})
    {
        const auto thresholds = decodeParams(c.sensitivity, 50.0f, operatingPoint);
        EXPECT_EQ(thresholds.onsetThreshold, static_cast<float>(c.onset)) << c.sensitivity;
        EXPECT_EQ(thresholds.frameThreshold, static_cast<float>(c.frame)) << c.sensitivity;
        EXPECT_EQ(thresholds.minFrames, 4) << c.sensitivity;
    }

    struct LengthCase
    {
        float ms;
        int frames;
    };
    // The length is ms / 1000 * 22050 / 256, rounded to the nearest frame and at least 1. 17.4 ms
    // is 1.499 frames and gives 1, 17.5 ms is 1.507 and gives 2. Zero, negative and NaN lengths
    // also end at 1.
    for (const auto& c : std::vector<LengthCase>{{50.0f, 4},
                                                 {100.0f, 9},
                                                 {1000.0f, 86},
                                                 {17.4f, 1},
                                                 {17.5f, 2},
                                                 {0.0f, 1},
                                                 {-30.0f, 1},
                                                 {std::numeric_limits<float>::quiet_NaN(), 1}})
        EXPECT_EQ(decodeParams(0.5f, c.ms, operatingPoint).minFrames, c.frames) << c.ms;

    // The energy tolerance is carried over from the operating point, but its minimum length is
    // not: the 30 set here gives way to the 4 frames of 50 ms.
    NoteThresholds fromFile;
    fromFile.minFrames = 30;
    fromFile.energyTolerance = 7;
    fromFile.onsetThreshold = 0.1f; // below the top end: moves up as sensitivity rises
    const auto top = decodeParams(1.0f, 50.0f, fromFile);
    EXPECT_EQ(top.minFrames, 4);
    EXPECT_EQ(top.energyTolerance, 7);
    EXPECT_EQ(top.onsetThreshold, 0.25f);
}

TEST(NoteDecoding, RefusesWrongSizesAndIgnoresEmptyParts)
{
    Posteriors empty(0);
    // Ten frames' worth of values with a frame count of 0: having no frames gives an empty result
    // before the size can count as an error.
    empty.note.assign(880, 1.0f);
    EXPECT_TRUE(empty.decode(plainThresholds()).empty());

    Posteriors wrong(10);
    wrong.note.pop_back();
    try
    {
        wrong.decode(plainThresholds());
        ADD_FAILURE() << "a short map was decoded";
    }
    catch (const Error& error)
    {
        EXPECT_STREQ(error.what(), "nurvo::decodeNotes: posterior size");
    }

    EXPECT_TRUE(Posteriors(40).decode(plainThresholds()).empty());
}

TEST(NoteDecoding, OnsetPassFindsHeldNoteWithMeanValue)
{
    Posteriors maps(40);
    maps.sound(39, 10, 20, 0.9f);
    maps.onsetAt(39, 10, 0.9f);
    const auto notes = maps.decode(plainThresholds());
    expectNotes(notes, {{10, 20, 60}});
    EXPECT_FLOAT_EQ(notes[0].value, 0.9f);
}

TEST(NoteDecoding, NoteMustLastMoreThanMinFrames)
{
    // The length must exceed minFrames, not just reach it: with a minimum of 4, four frames give
    // nothing and five give a note.
    for (int length : {4, 5})
    {
        Posteriors maps(40);
        maps.sound(39, 10, 10 + length, 0.9f);
        maps.onsetAt(39, 10, 0.9f);
        const auto notes = maps.decode(plainThresholds());
        if (length == 5)
            expectNotes(notes, {{10, 15, 60}});
        else
            EXPECT_TRUE(notes.empty());
    }

    // Onsets at the last frames: n - 2 is a peak but leaves one frame, n - 1 never starts a note.
    Posteriors edge(20);
    edge.sound(39, 18, 20, 0.9f);
    edge.onsetAt(39, 18, 0.9f);
    edge.onsetAt(39, 19, 0.1f);
    // The note from frame 18 ends at 19 and lasts a single frame, which only passes when the
    // minimum is 0.
    NoteThresholds anyLength = plainThresholds();
    anyLength.minFrames = 0;
    expectNotes(edge.decode(anyLength), {{18, 19, 60}});
}

// Dips below the frame threshold whose recovery is too weak to be an onset: three are bridged, four end the note;
// the rest then comes from the energy pass, whose note stops one frame before the last loud frame.
TEST(NoteDecoding, EnergyToleranceBridgesShortDips)
{
    for (int dip : {3, 4})
    {
        Posteriors maps(60);
        maps.sound(39, 10, 30, 0.9f);
        // Overwrites part of the held sound with 0.45, just under the frame threshold of 0.5. With
        // a tolerance of 4, the fourth quiet frame in a row ends the note, and its end goes back
        // to frame 15, where the dip began.
        maps.sound(39, 15, 15 + dip, 0.45f);
        maps.onsetAt(39, 10, 0.9f);
        const auto notes = maps.decode(plainThresholds());
        if (dip == 3)
            expectNotes(notes, {{10, 30, 60}});
        else
            expectNotes(notes, {{10, 15, 60}, {19, 29, 60}});
    }
}

// One unbroken sound with two onsets gives two notes that meet at frame 20 without overlapping.
// The sound on key 50 has no second onset and ends where its own level drops.
TEST(NoteDecoding, LaterOnsetCutsAHeldSound)
{
    Posteriors maps(60);
    maps.sound(39, 10, 40, 0.9f);
    maps.sound(39, 20, 40, 1.0f);
    maps.sound(50, 10, 20, 0.9f);
    maps.onsetAt(39, 10, 0.9f);
    maps.onsetAt(39, 20, 0.9f);
    maps.onsetAt(50, 10, 0.9f);
    const auto notes = maps.decode(plainThresholds());
    // Start frame descending, then pitch descending.
    expectNotes(notes, {{20, 40, 60}, {10, 20, 71}, {10, 20, 60}});
}

TEST(NoteDecoding, EnergyPassTakesEarlierFrameThenLowerPitchOnTies)
{
    Posteriors maps(60);
    maps.sound(50, 10, 21, 0.8f);
    maps.sound(40, 10, 21, 0.8f);
    maps.sound(30, 30, 41, 0.8f);
    maps.sound(20, 30, 41, 0.85f);
    NoteThresholds noOnsets = plainThresholds();
    // Lies above every value in these maps, so no note starts from an onset and the energy pass
    // has to find them all.
    noOnsets.onsetThreshold = 2.0f;
    // The loudest start comes first, so 0.85 at pitch 41 leads although it begins late. Among the
    // equal 0.8 values frame 10 goes before frame 30, and at frame 10 pitch 61 goes before 71.
    // This list is in the order of finding, not sorted by start.
    expectNotes(maps.decode(noOnsets), {{30, 40, 41}, {10, 20, 61}, {10, 20, 71}, {30, 40, 51}});
}

// The decoder skips most cells without computing their inferred onset; on realistic maps, also without any
// onset value or with a non-positive onset threshold, it must give exactly the plain decoding's notes.
TEST(NoteDecoding, AgreesBitForBitWithThePlainDecoding)
{
    const auto seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Length and density grow with the round, from 400 frames at 2 notes per second to 585 at 7.
    // Round 4 clears the onset map and round 5 uses a negative onset threshold.
    for (int round = 0; round < 6; ++round)
    {
        testing::SyntheticMapOptions options;
        options.frames = 400 + static_cast<std::uint32_t>(round) * 37;
        options.notesPerSecond = 2.0 + round;
        auto part = testing::syntheticPosteriors(random, 0, options);
        if (round == 4)
            std::fill(part.onset.begin(), part.onset.end(), 0.0f);
        for (float sensitivity : {0.0f, 0.45f, 0.6f, 0.9f, 1.0f})
            for (int tolerance : {0, 2, 4})
            {
                NoteThresholds operatingPoint;
                operatingPoint.energyTolerance = tolerance;
                auto thresholds = decodeParams(sensitivity, 30.0f, operatingPoint);
                if (round == 5)
                    thresholds.onsetThreshold = -0.1f;
                const auto expected
                    = testing::reference::referenceDecodeNotes(part.frames, part.note, part.onset, thresholds);
                const auto notes = decodeNotes(part.frames, part.note, part.onset, thresholds);
                ASSERT_EQ(notes.size(), expected.size()) << round << " " << sensitivity << " " << tolerance;
                for (std::size_t i = 0; i < notes.size(); ++i)
                {
                    // Comparing bytes tells apart values that == treats as equal, such as 0.0 and
                    // -0.0. Going field by field keeps any padding in the struct out of it.
                    EXPECT_EQ(std::memcmp(&notes[i].start, &expected[i].start, sizeof(double)), 0);
                    EXPECT_EQ(std::memcmp(&notes[i].end, &expected[i].end, sizeof(double)), 0);
                    EXPECT_EQ(notes[i].pitch, expected[i].pitch);
                    EXPECT_EQ(std::memcmp(&notes[i].value, &expected[i].value, sizeof(float)), 0);
                }
            }
    }
}

} // namespace
} // namespace nurvo
