#include "engine1/decisions/features/ChordContext.h"

#include <gtest/gtest.h>

#include <random>

namespace nurvo::engine1
{
namespace
{

std::vector<Note> transposedFrom(std::vector<Note> notes, double from, std::int32_t shift)
{
    for (auto& note : notes)
        if (note.start >= from)
            note.pitch += shift;
    return notes;
}

// The target at 64 with 60 beside it and 62 after it; the same pair of clusters, with 64 sounding, 3 s later.
const Note target{0.0, 0.25, 64};
const std::vector<Note> recurring{
    {0.0, 0.25, 60}, {0.3, 0.5, 62}, {3.0, 3.25, 60}, {3.0, 3.25, 64}, {3.3, 3.5, 62}};

TEST(ChordContext, ARecurringChordWithTheTargetsPitch)
{
    EXPECT_EQ(chordContext(recurring, target), (std::vector<double>{1, 0.4, 0.4, 0, 1, 0.4, 0.4, 2, 2, 0}));
}

TEST(ChordContext, ATransposedRecurrenceCountsAsTransposed)
{
    const auto context = chordContext(transposedFrom(recurring, 3.0, 7), target);
    EXPECT_EQ(context, (std::vector<double>{1, 0.4, 0.4, 0, 1, 0, 0.4, 2, 2, 0.4}));
}

TEST(ChordContext, ARecurrenceWithoutTheTargetsPitch)
{
    auto notes = recurring;
    notes.erase(notes.begin() + 3); // the later chord lacks the target's 64
    const auto context = chordContext(notes, target);
    EXPECT_EQ(context, (std::vector<double>{1, 0.4, 0, 0.4, 0, 0, 0, 0, 0, 0}));
}

TEST(ChordContext, NothingCountsWithinAFewTenthsOrWithMatchesAtOneOffsetOnly)
{
    EXPECT_EQ(chordContext({{0.0, 0.2, 60}, {0.1, 0.2, 62}, {0.39, 0.5, 60}}, target),
              std::vector<double>(10, 0.0));
    // Three matching pitches at the aligned cluster itself but none around it.
    const std::vector<Note> oneOffset{{0.0, 0.2, 60}, {0.0, 0.2, 67}, {0.0, 0.2, 71}, {3.0, 3.2, 60},
                                      {3.0, 3.2, 67}, {3.0, 3.2, 71}, {3.0, 3.2, 64}};
    EXPECT_EQ(chordContext(oneOffset, target), std::vector<double>(10, 0.0));
    EXPECT_EQ(chordContext({}, target), std::vector<double>(10, 0.0));
}

// Random chord progressions with repeats, judged by the bit-mask form and by the plain sets, must agree
// value for value, sorted input or not.
TEST(ChordContext, BitMasksAgreeWithPitchSets)
{
    std::mt19937 random(108);
    std::uniform_int_distribution<int> pitch(48, 72), size(1, 4), motif(0, 3), transpose(-3, 3);
    std::uniform_real_distribution<double> jitter(-0.05, 0.05);
    int withRecurrence = 0, withTransposition = 0;
    for (int trial = 0; trial < 40; ++trial)
    {
        std::vector<std::vector<int>> motifs(4);
        for (auto& chord : motifs)
            for (int k = size(random); k > 0; --k)
                chord.push_back(pitch(random));
        std::vector<Note> notes;
        for (int cluster = 0; cluster < 60; ++cluster)
        {
            const double start = 0.25 * cluster + (cluster % 3 == 0 ? jitter(random) : 0.0);
            const int shift = cluster % 7 == 0 ? transpose(random) : 0;
            for (const int p : motifs[static_cast<std::size_t>(motif(random))])
                notes.push_back({start + 0.01 * (p % 3), start + 0.2, p + shift});
        }
        if (trial % 2 == 1)
            std::shuffle(notes.begin(), notes.end(), random);
        const Note target = notes[static_cast<std::size_t>(trial) % notes.size()];
        notes.erase(notes.begin() + trial % static_cast<int>(notes.size()));
        const auto context = chordContext(notes, target);
        EXPECT_EQ(context, detail::chordContextBySets(notes, target)) << trial;
        withRecurrence += context[0] > 0 ? 1 : 0;
        withTransposition += context[9] > 0 ? 1 : 0;
    }
    EXPECT_GT(withRecurrence, 20); // the lists exercise the scoring, transposed recurrences included
    EXPECT_GT(withTransposition, 5);
    // A pitch span beyond the masks takes the sets.
    auto wide = recurring;
    wide.push_back({9.0, 9.2, 200});
    EXPECT_EQ(chordContext(wide, target), detail::chordContextBySets(wide, target));
}

} // namespace
} // namespace nurvo::engine1
