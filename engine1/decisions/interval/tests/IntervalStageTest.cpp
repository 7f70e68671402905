// The interval stage: the interval models' file contract and verdict, the solo line's echo notes on
// synthesized attacks, and the merge's checks.
#include "engine/analysis/Errors.h"
#include "engine1/decisions/interval/IntervalModels.h"
#include "engine1/decisions/interval/IntervalStage.h"
#include "engine1/decisions/interval/SoloLine.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/tests/support/DecisionFiles.h"
#include "engine1/decisions/tests/support/NoteTesting.h"
#include "engine1/decisions/tests/support/SelectionFixtures.h"
#include "testing/ScratchFolder.h"
#include "testing/Tones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace nurvo::engine1
{
namespace
{

using testing_notes::errorOf;
using testing_notes::joined;

const std::filesystem::path intervalCases = std::filesystem::path(NURVO_MODEL_FIXTURES_DIR) / "engine1-interval";
const Waveform silence(8 * 22050, 0);

// Pitches 60 (first, at 0.5 s), then 62, 64, 65, 67 and again, 0.5 s apart, 0.4 s long.
std::vector<Note> melody()
{
    std::vector<Note> notes;
    const std::int32_t pitches[] = {60, 62, 64, 65, 67, 62, 64, 65, 67};
    for (std::size_t i = 0; i < std::size(pitches); ++i)
        notes.push_back({0.5 + 0.5 * static_cast<double>(i), 0.9 + 0.5 * static_cast<double>(i), pitches[i]});
    return notes;
}

std::vector<Note> loweredAfterFirst(std::vector<Note> notes, std::int32_t pitchToKeep = 0)
{
    for (std::size_t i = 1; i < notes.size(); ++i)
        if (notes[i].pitch != pitchToKeep)
            notes[i].pitch -= 12;
    return notes;
}

TEST(IntervalModels, TheFileContract)
{
    std::vector<float> scores{7.0f};
    // Three distinct pitches: no candidate, nothing read.
    const std::vector<Note> three{{0.5, 0.9, 60}, {1.0, 1.4, 64}, {1.5, 1.9, 67}, {2.0, 2.4, 64}};
    EXPECT_EQ(intervalModels(three, silence, "/nonexistent", scores), three);
    EXPECT_EQ(scores, std::vector<float>{7.0f});

    // The plain models answer each row's first feature: equal logits, no move. A norm file of 360 bytes is
    // read as its first 352.
    scores.clear();
    EXPECT_EQ(intervalModels(melody(), silence, intervalCases / "norm-360", scores), melody());
    EXPECT_FALSE(scores.empty());
    EXPECT_EQ(scores.size() % 6, 0u);

    EXPECT_EQ(errorOf([&] { intervalModels(melody(), silence, intervalCases / "norm-348", scores); }),
              "interval normalization missing");
    EXPECT_EQ(errorOf([&] { intervalModels(melody(), silence, intervalCases / "zero-scale", scores); }),
              "bad feature scale");
    EXPECT_EQ(errorOf([&] { intervalModels(melody(), silence, intervalCases / "one-more", scores); }),
              "interval shape");
    EXPECT_EQ(errorOf([&] { intervalModels(melody(), silence, intervalCases / "nan", scores); }),
              "nonfinite interval");
    EXPECT_THROW(intervalModels(melody(), silence, intervalCases / "norm-348", scores), ModelError);
}

TEST(IntervalModels, FeaturesEnterTheModelsWithinSixDeviations)
{
    // The plain models with a norm whose first column has a tiny scale: every count becomes +6.
    const testing::ScratchFolder folder("nurvo-interval-norm-");
    for (const char* model : {"interval-full-0.onnx", "interval-full-1.onnx"})
        std::filesystem::create_symlink(intervalCases / "plain" / model, folder / model);
    std::string norm;
    for (int k = 0; k < 44; ++k)
        fixtures::putRaw(norm, 0.0f);
    for (int k = 0; k < 44; ++k)
        fixtures::putRaw(norm, k == 0 ? 0.001f : 1.0f);
    fixtures::writeFile(folder / "interval.norm", norm);

    std::vector<float> scores;
    intervalModels(melody(), silence, folder.path(), scores);
    ASSERT_FALSE(scores.empty());
    for (const float score : scores)
        EXPECT_EQ(score, 6.0f);
}

TEST(IntervalModels, AcceptedPitchesMoveAnOctaveDownAfterTheOpening)
{
    const auto folder = fixtures::devProfile("interval-down");
    std::vector<float> scores;
    // The first note lies before the cutoff and keeps its pitch.
    EXPECT_EQ(intervalModels(melody(), silence, folder, scores), sorted(loweredAfterFirst(melody())));

    // A note of 52 overlapping a 64: no 64 moves (its moves would collide), while 52 moves itself.
    auto blocked = joined(melody(), {{1.6, 1.8, 52}});
    auto expected = loweredAfterFirst(blocked, 64);
    EXPECT_EQ(intervalModels(blocked, silence, folder, scores), sorted(expected));

    // Pitch 32 never moves.
    auto low = melody();
    low[3].pitch = 32;
    auto lowExpected = loweredAfterFirst(low, 32);
    EXPECT_EQ(intervalModels(low, silence, folder, scores), sorted(lowExpected));
}

TEST(IntervalModels, TheVerdictOnOnePitch)
{
    const std::array<float, 3> down{0.7f, 0.15f, 0.15f}, level{0.3f, 0.4f, 0.3f}, tie{0.5f, 0.5f, 0.0f};
    EXPECT_TRUE(octaveTooHigh(60, {down, down, down}));
    EXPECT_FALSE(octaveTooHigh(60, {down, down}));
    EXPECT_FALSE(octaveTooHigh(32, {down, down, down}));
    EXPECT_TRUE(octaveTooHigh(33, {down, down, down}));
    // Two of three most probable at -12, mean exactly 0.68.
    const std::array<float, 3> high{0.87f, 0.13f, 0.0f};
    ASSERT_EQ((high[0] + high[0] + level[0]) / 3.0f, 0.68f);
    EXPECT_TRUE(octaveTooHigh(60, {high, high, level}));
    // One of three is not enough, however confident.
    const std::array<float, 3> sure{0.99f, 0.01f, 0.0f}, almost{0.49f, 0.51f, 0.0f};
    EXPECT_FALSE(octaveTooHigh(60, {sure, almost, almost}));
    // A tie counts for -12.
    EXPECT_TRUE(octaveTooHigh(60, {sure, tie, sure}));
}

TEST(MergeIntervals, AppliesWellFormedProposals)
{
    const auto rr = melody();
    EXPECT_EQ(mergeIntervals(rr, rr, rr), rr);

    // Moves of a pitch one of whose notes overlaps another pitch are not applied.
    const auto down = sorted(loweredAfterFirst(rr));
    auto expected = loweredAfterFirst(rr);
    EXPECT_EQ(mergeIntervals(rr, down, rr), sorted(expected));
    auto overlapped = joined(rr, {{1.6, 1.7, 80}});
    const auto overlappedDown = sorted(loweredAfterFirst(overlapped, 80));
    const auto kept = loweredAfterFirst(overlapped, 80);
    auto keptExpected = kept;
    for (std::size_t i = 0; i < overlapped.size(); ++i)
        if (overlapped[i].pitch == 64)
            keptExpected[i].pitch = 64;
    EXPECT_EQ(mergeIntervals(overlapped, overlappedDown, overlapped), sorted(keptExpected));

    // An echo at pitch p collides with a note moved to p and is left out; one elsewhere is added.
    const Note onMoved{2.02, 2.3, 53}, free{6.0, 6.3, 90};
    EXPECT_EQ(mergeIntervals(rr, down, sorted(joined(rr, {onMoved, free}))), sorted(joined(down, {free})));
}

TEST(MergeIntervals, RefusesProposalsThatBreakTheStageRules)
{
    const auto rr = melody();
    auto partial = rr;
    partial[2].pitch -= 12; // only one of the two 64s
    EXPECT_EQ(errorOf([&] { mergeIntervals(rr, sorted(partial), rr); }), "incomplete interval or invalid echo");
    auto byFive = rr;
    for (Note& note : byFive)
        if (note.pitch == 64)
            note.pitch -= 5;
    EXPECT_EQ(errorOf([&] { mergeIntervals(rr, sorted(byFive), rr); }), "incomplete interval or invalid echo");
    const std::vector<Note> lacking(rr.begin() + 1, rr.end());
    EXPECT_EQ(errorOf([&] { mergeIntervals(rr, rr, lacking); }), "incomplete interval or invalid echo");

    auto first = rr;
    first[0].pitch -= 12;
    EXPECT_EQ(errorOf([&] { mergeIntervals(rr, sorted(first), rr); }), "invalid interval proposal");
    auto low = joined(rr, {{3.0, 3.2, 32}});
    auto lowDown = low;
    lowDown.back().pitch = 20;
    EXPECT_EQ(errorOf([&] { mergeIntervals(low, sorted(lowDown), low); }), "invalid interval proposal");

    EXPECT_EQ(errorOf([&] { mergeIntervals(rr, rr, sorted(joined(rr, {{0.55, 0.7, 90}}))); }), "opening echo");
}

// Piano-like tones alternating 60 and 67 every 0.5 s from 0.5 s, 0.3 s each, at -6 dBFS.
Waveform alternatingTones(std::vector<Note>& notes)
{
    std::vector<testing::Tone> tones;
    for (int i = 0; i < 14; ++i)
    {
        const int pitch = i % 2 == 0 ? 60 : 67;
        tones.push_back({pitch, 0.5 + 0.5 * i, 0.3, 0.5, 6});
        notes.push_back({0.5 + 0.5 * i, 0.8 + 0.5 * i, pitch});
    }
    const auto audio = testing::renderTones(tones, 8.0, 22050.0);
    Waveform waveform;
    for (const float sample : audio)
        waveform.push_back(static_cast<std::int16_t>(std::lround(sample * 32767.0f)));
    return waveform;
}

TEST(SoloLine, FillsInALeftOutRepeatAfterTheOpeningOnly)
{
    std::vector<Note> notes;
    const auto waveform = alternatingTones(notes);

    // The 60 at 4.5 s left out comes back from the attacks that sound like it.
    auto missing = notes;
    missing.erase(missing.begin() + 8);
    const auto solo = soloLine(waveform, missing);
    ASSERT_EQ(solo.size(), notes.size());
    EXPECT_EQ(solo[8].pitch, 60);
    EXPECT_NEAR(solo[8].start, 4.5, 0.02);
    EXPECT_NEAR(solo[8].end, 4.8, 0.03);
    // Threads share the attacks' pairs and each keeps its own best matches: the same notes.
    EXPECT_EQ(soloLine(waveform, missing, 4), solo);

    // The first note is never filled in: the line then opens at 1.0 s, and echoes need start > 1.1 s.
    const std::vector<Note> late(notes.begin() + 1, notes.end());
    EXPECT_EQ(soloLine(waveform, late), late);

    // Nothing to add: the list in its own order.
    std::vector<Note> reversed(notes.rbegin(), notes.rend());
    EXPECT_EQ(soloLine(waveform, reversed), reversed);
    EXPECT_TRUE(soloLine(waveform, {}).empty());
}

TEST(DecideIntervals, WithoutCandidatesNothingIsRead)
{
    const auto empty = decideIntervals(silence, {}, "/nonexistent");
    EXPECT_TRUE(empty.down.empty() && empty.solo.empty() && empty.notes.empty() && empty.scores.empty());

    const std::vector<Note> three{{0.5, 0.9, 60}, {1.0, 1.4, 64}, {1.5, 1.9, 67}};
    const auto result = decideIntervals(silence, three, "/nonexistent");
    EXPECT_EQ(result.down, three);
    EXPECT_EQ(result.solo, three);
    EXPECT_EQ(result.notes, three);
    EXPECT_TRUE(result.scores.empty());

    const auto moved = decideIntervals(silence, melody(), fixtures::devProfile("interval-down"));
    EXPECT_EQ(moved.notes, sorted(loweredAfterFirst(melody())));
    EXPECT_FALSE(moved.scores.empty());
}

} // namespace
} // namespace nurvo::engine1
