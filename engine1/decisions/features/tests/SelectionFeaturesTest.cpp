#include "engine1/decisions/features/SelectionFeatures.h"

#include "engine1/decisions/tests/support/FeatureFixtures.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace nurvo::engine1
{
namespace
{

using fixtures::blankMaps;
using fixtures::cell;

constexpr std::size_t withLevels = 252;
constexpr std::size_t withoutLevels = 220;
// Where the onset-row means start; the 14 deviations follow them, then 96 embedding means and deviations.
constexpr std::size_t onsetMeans = withLevels - withoutLevels;

double asSingle(double value)
{
    return static_cast<double>(static_cast<float>(value));
}

// A second of evidence (87 frames) with nothing in it.
Observation quietObservation()
{
    Observation observation;
    observation.maps["ema"] = blankMaps(87);
    return observation;
}

// The frame of a start on the 22,050 / 256 grid.
std::int32_t frameAt(double seconds)
{
    return static_cast<std::int32_t>(std::nearbyint(seconds * 22050.0 / 256.0));
}

TEST(SelectionFeatures, EmptyListGivesZerosButTheLevelSizes)
{
    const auto observation = quietObservation();
    const std::array<std::vector<Note>, 4> levels{
        std::vector<Note>{{0.1, 0.2, 60}}, std::vector<Note>{{0.1, 0.2, 60}, {0.3, 0.4, 62}},
        std::vector<Note>{}, std::vector<Note>{{0.1, 0.2, 60}, {0.2, 0.3, 61}, {0.3, 0.4, 62}}};
    const auto features = selectionFeatures(observation, {}, &levels);
    ASSERT_EQ(features.size(), withLevels);
    for (std::size_t i = 0; i < features.size(); ++i)
    {
        const double expected = i >= 28 && i < 32 ? static_cast<double>(levels[i - 28].size()) : 0.0;
        EXPECT_EQ(features[i], expected) << "position " << i;
    }
    EXPECT_EQ(selectionFeatures(observation, {}, nullptr), std::vector<double>(withoutLevels, 0.0));
}

TEST(SelectionFeatures, OnsetColumnsOfANoteNearTheTopOfTheKeyboard)
{
    auto observation = quietObservation();
    auto& ema = observation.maps["ema"];
    const Note note{0.5, 0.8, 100};
    const std::int32_t frame = frameAt(note.start);
    cell(ema.attackLogit, frame + 1, 100 - 21) = 2.5f; // the peak lies inside the +-2 frame window
    cell(ema.attackLogit, frame + 3, 100 - 21) = 9.0f; // and this one outside it
    cell(ema.attackLogit, frame, 88 - 21) = 40.0f;     // -12: clamped to 30
    for (std::int32_t f = frame; f < frame + 12; ++f)
        cell(ema.held, f, 100 - 21) = 0.5f;
    cell(ema.held, frame + 12, 100 - 21) = 1.0f; // one past the sustain window

    const auto features = selectionFeatures(observation, {note}, nullptr);
    ASSERT_EQ(features.size(), withoutLevels);
    // Means of a single row are the row, its deviations 0.
    EXPECT_EQ(features[0], 2.5);
    EXPECT_EQ(features[1], -30.0); // +12 leaves the keyboard
    EXPECT_EQ(features[2], 30.0);
    EXPECT_EQ(features[3], -30.0); // +24 as well
    EXPECT_EQ(features[4], -6.0);  // -24: the map's baseline logit
    EXPECT_EQ(features[5], 0.5);
    EXPECT_EQ(features[6], 0.0);
    EXPECT_EQ(features[8], 0.0);
    // The differences to the note as found: the 11th and 13th columns (+12, +24) hold -30 minus column 0.
    EXPECT_EQ(features[10], -32.5);
    EXPECT_EQ(features[11], 27.5);
    EXPECT_EQ(features[12], -32.5);
    EXPECT_EQ(features[13], -8.5);
    for (std::size_t i = 14; i < withoutLevels; ++i)
        EXPECT_EQ(features[i], 0.0) << "position " << i;
}

TEST(SelectionFeatures, AStartBeyondTheMapReadsTheLastFrame)
{
    auto observation = quietObservation();
    auto& ema = observation.maps["ema"];
    cell(ema.held, 86, 60 - 21) = 0.75f;
    cell(ema.attackLogit, 84, 60 - 21) = 1.0f;
    const auto features = selectionFeatures(observation, {{5.0, 5.5, 60}}, nullptr);
    EXPECT_EQ(features[0], 1.0);  // frames 84..86 are what is left of the onset window
    EXPECT_EQ(features[5], 0.75); // a sustain window of one frame
}

TEST(SelectionFeatures, ListStatisticsCountsAndLevelRatios)
{
    const auto observation = quietObservation();
    const std::vector<Note> notes{{0.5, 1.0, 60}, {0.52, 0.8, 64}, {1.0, 1.5, 72}};
    const std::array<std::vector<Note>, 4> levels{
        notes, {notes[0]}, {}, {notes[0], notes[1], notes[2], notes[2]}};
    const auto f = selectionFeatures(observation, notes, &levels);
    ASSERT_EQ(f.size(), withLevels);
    // pitches 60, 64, 72
    EXPECT_EQ(f[0], asSingle(196.0 / 3.0));
    EXPECT_EQ(f[1], asSingle(std::sqrt((std::pow(60 - 196.0 / 3, 2) + std::pow(64 - 196.0 / 3, 2) +
                                        std::pow(72 - 196.0 / 3, 2)) /
                                       3.0)));
    EXPECT_EQ(f[2], asSingle(60.8)); // 10th percentile: 60 + 4 x 0.2
    EXPECT_EQ(f[3], 64.0);
    EXPECT_EQ(f[4], asSingle(70.4)); // 90th: pos 1.8, nearer the upper neighbour: 72 - 8 x 0.2
    // durations 0.5, 0.28, 0.5: median 0.5
    EXPECT_EQ(f[8], 0.5);
    // onset gaps 0.02 and 0.48, pitch steps 4 and 8
    EXPECT_EQ(f[10], asSingle(0.25));
    EXPECT_EQ(f[13], asSingle(0.25));
    EXPECT_EQ(f[15], 6.0);
    EXPECT_EQ(f[16], 2.0);
    // polyphony 2, 2, 1
    EXPECT_EQ(f[20], asSingle(5.0 / 3.0));
    EXPECT_EQ(f[23], 2.0);
    EXPECT_EQ(f[25], 3.0); // distinct pitches
    EXPECT_EQ(f[26], 2.0); // pitch classes 0 and 4
    EXPECT_EQ(f[27], asSingle(3.0 * 22050.0 / (87.0 * 256.0)));
    EXPECT_EQ(f[28], 0.0);
    EXPECT_EQ(f[29], asSingle(-2.0 / 3.0));
    EXPECT_EQ(f[30], -1.0);
    EXPECT_EQ(f[31], asSingle(1.0 / 3.0));
    // The 220 values that follow are exactly the vector without levels.
    const auto tail = selectionFeatures(observation, notes, nullptr);
    EXPECT_EQ(std::vector<double>(f.begin() + onsetMeans, f.end()), tail);
}

TEST(SelectionFeatures, EmbeddingOfTheStrongestOnsetOfThePitchClassNearby)
{
    auto observation = quietObservation();
    auto& ema = observation.maps["ema"];
    const Note first{0.5, 0.8, 60}, second{0.7, 0.9, 65}, lonely{0.9, 1.0, 70};
    const std::int32_t frame = frameAt(first.start);
    const std::int32_t frame2 = frameAt(second.start);
    // Onsets in frame, then pitch order: for the first note an octave above at +1 frame (stronger) and its
    // own pitch at -2; a stronger onset of another class; for the second note one at its own pitch, 3 frames
    // late.
    observation.onsets = {
        {frame - 2, 60 - 21}, {frame + 1, 63 - 21}, {frame + 1, 72 - 21}, {frame2 + 3, 65 - 21}};
    cell(ema.attack, frame - 2, 60 - 21) = 0.4f;
    cell(ema.attack, frame + 1, 63 - 21) = 0.95f;
    cell(ema.attack, frame + 1, 72 - 21) = 0.6f;
    cell(ema.attack, frame2 + 3, 65 - 21) = 0.9f;
    observation.onsetFeatures.assign(4 * 96, 0.0f);
    for (std::size_t onset = 0; onset < 4; ++onset)
        for (std::size_t c = 0; c < 96; ++c)
            observation.onsetFeatures[onset * 96 + c] = static_cast<float>(onset) + 1.0f + 1.0f / 4096.0f;

    const auto features = selectionFeatures(observation, {first, second, lonely}, nullptr);
    const std::size_t embeddingMeans = 28, embeddingDeviations = 28 + 96;
    // Only the first note has an embedding row: onset 2's values, 3 + 2^-12, kept to 12 significant bits (3).
    for (std::size_t c = 0; c < 96; ++c)
    {
        EXPECT_EQ(features[embeddingMeans + c], 3.0) << c;
        EXPECT_EQ(features[embeddingDeviations + c], 0.0) << c;
    }

    observation.onsetFeatures.resize(2 * 96); // the chosen onset's features are missing
    EXPECT_THROW(selectionFeatures(observation, {first}, nullptr), std::out_of_range);
    observation.maps.clear();
    EXPECT_THROW(selectionFeatures(observation, {first}, nullptr), std::out_of_range);
}

TEST(SelectionFeatures, TwelveBitRounding)
{
    EXPECT_EQ(roundToTwelveBits(0.0), 0.0);
    EXPECT_EQ(roundToTwelveBits(1.0 + std::ldexp(1.0, -12)), 1.0);                       // below half a step
    EXPECT_EQ(roundToTwelveBits(1.0 + std::ldexp(3.0, -11)), 1.0 + std::ldexp(1.0, -9)); // tie to even
    EXPECT_EQ(roundToTwelveBits(-1.0 - std::ldexp(1.0, -10)),
              -1.0 - std::ldexp(1.0, -10));                  // exactly on a step
    EXPECT_EQ(roundToTwelveBits(std::ldexp(1.0, -30)), 0.0); // the step is never below 2^-24
    EXPECT_EQ(roundToTwelveBits(std::ldexp(3.0, -26)), std::ldexp(1.0, -24));
    EXPECT_EQ(roundToTwelveBits(12345.678), 12344.0); // steps of 8 at 2^14
}

class RegisterDoubt : public ::testing::Test
{
  protected:
    nurvo::testing::ScratchFolder scratch{"nurvo-selection-features-"};
    Observation observation = quietObservation();
    std::vector<Note> notes{{0.2, 0.4, 60}, {0.4, 0.6, 62}, {0.6, 0.8, 64}, {0.8, 0.9, 65}};
};

TEST(BeatsByAQuarter, DividesOnlyWhereTheDenominatorIsPositive)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double vote, noShift;
        std::optional<bool> beats;
    };
    const std::vector<Case> cases{
        {1.0, 1.0, false},
        {4.99, 3.99, true}, // 5 / 4 reaches 1.25
        {4.98, 3.99, false},
        {2.0, 0.1, true},
        {0.0025, 0.0, true},
        {0.0024, 0.0, false}, // 0.0125 / 0.01
        {nan, 1.0, std::nullopt},
        {1.0, nan, std::nullopt},
        // No division at or below -0.01: vote >= 1.25 noShift + 0.0025.
        {-0.5, -0.01, false},
        {0.5, -0.01, true}, // the ratio would be -inf and +inf
        {-0.01, -0.01, true},
        {-0.0101, -0.01, false}, // 0 / 0 and just below
        {0.9, -0.5, true},
        {-0.62, -0.5, true}, // the ratio would be negative, and 1.25
        {-0.623, -0.5, false},
        {nan, -0.5, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(beatsByAQuarter(c.vote, c.noShift), c.beats) << c.vote << " against " << c.noShift;
}

TEST_F(RegisterDoubt, VotesOfTheRegisterTable)
{
    struct Case
    {
        std::vector<double> outputs;
        bool doubt;
    };
    const std::vector<Case> cases{
        {{1.0, 1.0, 0.0, 0.0, 0.0}, true},    // +12 no better than no shift
        {{3.99, 4.99, 0.0, 0.0, 0.0}, false}, // 5 / 4 is not below 1.25
        {{3.99, 4.98, 0.0, 0.0, 0.0}, true},    {{0.1, 2.0, 0.0, 0.0, 0.0}, false},
        {{-0.01, -0.01, 0.0, 0.0, 0.0}, false}, // 0 / 0 is not a number: no doubt
        {{-0.5, 0.9, 0.0, 0.0, 0.0}, false},    // a negative vote for no shift does not flip the comparison
        {{-0.01, -0.5, 0.0, 0.0, 0.0}, true},   // nor does a zero denominator: +12 is the worse vote
    };
    for (const auto& c : cases)
        EXPECT_EQ(registerDoubt(fixtures::oneLeafTable(scratch.path(), 220, c.outputs), observation, notes),
                  c.doubt)
            << c.outputs[0] << " " << c.outputs[1];
}

TEST_F(RegisterDoubt, TablesOfTheWrongWidthAreRefused)
{
    const std::array<std::vector<Note>, 4> levels{notes, notes, notes, notes};
    EXPECT_NO_THROW(fixtures::oneLeafTable(scratch.path(), 252, {1, 0, 0, 0})
                        .evaluate(selectionFeatures(observation, notes, &levels)));
    for (const std::uint32_t width : {219u, 221u, 252u})
    {
        const auto table = fixtures::oneLeafTable(scratch.path(), width, {1, 0, 0, 0, 0});
        try
        {
            registerDoubt(table, observation, notes);
            ADD_FAILURE() << "width " << width << " accepted";
        }
        catch (const std::invalid_argument& error)
        {
            EXPECT_STREQ(error.what(), "tree input width");
        }
    }
}

} // namespace
} // namespace nurvo::engine1
