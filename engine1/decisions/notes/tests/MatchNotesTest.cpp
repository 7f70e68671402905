/*
 * Pins down which pairs matchNotes chooses, first with small hand-made lists and then against
 * references run through the template detail::matchNotesIn. One reference assigns a whole pitch at
 * once in 64 bits; the other computes with Checked32, which throws on overflow, so a result it
 * returns has not wrapped. The last test goes past the 32-bit range, where the reference must
 * throw and matchNotes must still pair correctly. The random tests put seed and round into the
 * failure trace.
 */
#include "engine1/decisions/notes/MatchNotes.h"

#include "engine1/decisions/notes/MatchNotesImpl.h"
#include "engine1/decisions/tests/support/NoteTesting.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <stdexcept>

namespace nurvo::engine1
{
namespace
{

using testing_notes::joined;
using testing_notes::notesAt;

TEST(MatchNotes, PairsByCountFirstThenByDistance)
{
    struct Case
    {
        const char* what;
        std::vector<Note> a, b;
        std::int32_t shift;
        MatchMap expected;
    };
    // A note of A pairs with a B note whose pitch is its own plus the shift, at most 50 whole
    // milliseconds away. In "two pairs beat one closer pair", 1.045 and 1.040 are only 5 ms apart,
    // but taking them strands 1.000 and 1.090, which are 90 ms apart. Pairing across costs 40 + 45
    // ms and matches all four. In the rounding case, 0.0504 and 0.1008 become 50 and 101 ms, so
    // they are 51 apart although the raw gap is 50.4 ms.
    const std::vector<Case> cases{
        {"the nearer of two partners", {{1.000, 1.5, 60}}, {{1.040, 1.6, 60}, {1.020, 1.4, 60}}, 0, {{0, 1}}},
        {"one close pair either way: the smaller distance wins",
         notesAt({1.000, 1.030}, 60),
         notesAt({1.025, 1.090}, 60),
         0,
         {{1, 0}}},
        {"the closer of two A notes an octave below",
         notesAt({1.000, 1.030}, 60),
         notesAt({1.020}, 72),
         12,
         {{1, 0}}},
        {"two pairs beat one closer pair",
         notesAt({1.000, 1.045}, 60),
         notesAt({1.040, 1.090}, 60),
         0,
         {{0, 0}, {1, 1}}},
        {"50 ms apart are paired", notesAt({1.000}, 60), notesAt({1.050}, 60), 0, {{0, 0}}},
        {"51 ms apart are not", notesAt({1.000}, 60), notesAt({1.051}, 60), 0, {}},
        {"whole milliseconds first: 50 and 101 ms", notesAt({0.0504}, 60), notesAt({0.1008}, 60), 0, {}},
        {"other pitches never pair", notesAt({1.0}, 60), notesAt({1.0}, 61), 0, {}},
        {"the shift moves B's pitch", notesAt({1.0}, 64), notesAt({1.0}, 52), -12, {{0, 0}}},
        {"pitches are matched separately, keys are A positions",
         joined(notesAt({2.0}, 64), notesAt({1.0}, 60)),
         joined(notesAt({1.01}, 60), notesAt({2.02}, 64)),
         0,
         {{0, 1}, {1, 0}}},
        {"more B notes than A notes", notesAt({1.0}, 60), notesAt({0.5, 1.02, 0.99, 1.5}, 60), 0, {{0, 2}}},
        {"empty B", notesAt({1.0}, 60), {}, 0, {}},
        {"empty A", {}, notesAt({1.0}, 60), 0, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(matchNotes(c.a, c.b, c.shift), c.expected);
    }
}

TEST(MatchNotes, ClusterByClusterGivesThePairsOfTheWholePitchAssignment)
{
    // A new seed on each run varies the lists; the trace prints it so that a failing run can be
    // repeated.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // The reference, calling the template directly on the full lists.
    const auto whole = [](const std::vector<Note>& a, const std::vector<Note>& b, std::int32_t shift)
    { return detail::matchNotesIn<std::int64_t>(a, b, shift, std::numeric_limits<std::int64_t>::max() / 4); };
    // Equal distances on either side (the lower column wins), in both orders of B.
    for (const auto& b : {notesAt({0.980, 1.020}, 60), notesAt({1.020, 0.980}, 60)})
        EXPECT_EQ(matchNotes(notesAt({1.000}, 60), b, 0), whole(notesAt({1.000}, 60), b, 0));
    for (int round = 0; round < 300; ++round)
    {
        // Onsets on a coarse grid give chains of notes within 50 ms of each other and equal distances; lists
        // out of time order, sparse and crowded pitches, long and short spans.
        const std::uint32_t step = 1 + random() % 25;
        // Onsets are multiples of step: 25 ms and 400 slots reach up to 9.975 s, while a single
        // slot puts every note at 0.
        const std::uint32_t slots = 1 + random() % 400;
        const auto list = [&](std::size_t count)
        {
            std::vector<Note> notes;
            for (std::size_t i = 0; i < count; ++i)
            {
                const double start = static_cast<double>((random() % slots) * step) / 1000.0;
                notes.push_back({start, start + 0.2, 60 + static_cast<std::int32_t>(random() % 3)});
            }
            return notes;
        };
        // Up to 119 notes; a count of 0 is possible, so empty lists are covered too.
        const auto a = list(random() % 120);
        const auto b = list(random() % 120);
        // One of -1, 0 and 1. With pitches 60..62, a shift of 1 leaves some pitches without a
        // counterpart in the other list.
        const std::int32_t shift = static_cast<std::int32_t>(random() % 3) - 1;
        SCOPED_TRACE(testing::Message() << "round " << round);
        // Stops at the first differing round.
        ASSERT_EQ(matchNotes(a, b, shift), whole(a, b, shift));
    }
}

// 32-bit arithmetic that reports overflow instead of wrapping: the reference for the 64-bit matcher.
struct Checked32
{
    std::int32_t value = 0;

    // The operators compute in 64 bits, where the sum or difference of two 32-bit values always
    // fits, and pass through this check on the way back. Being explicit, it lets no plain integer
    // slip in unnoticed.
    explicit Checked32(std::int64_t v)
    {
        if (v < INT32_MIN || v > INT32_MAX)
            throw std::overflow_error("32-bit overflow");
        value = static_cast<std::int32_t>(v);
    }
    friend Checked32 operator-(Checked32 x, Checked32 y)
    {
        return Checked32(std::int64_t{x.value} - y.value);
    }
    Checked32& operator+=(Checked32 y) { return *this = Checked32(std::int64_t{value} + y.value); }
    Checked32& operator-=(Checked32 y) { return *this = Checked32(std::int64_t{value} - y.value); }
    friend bool operator<(Checked32 x, Checked32 y) { return x.value < y.value; }
};

MatchMap matchIn32Bits(const std::vector<Note>& a, const std::vector<Note>& b, std::int32_t shift)
{
    // The last argument must itself fit: 1,000,000,000 is below the 32-bit maximum of
    // 2,147,483,647.
    return detail::matchNotesIn<Checked32>(a, b, shift, Checked32(1'000'000'000));
}

TEST(MatchNotes, SixtyFourBitsGiveTheThirtyTwoBitPairsWhereThoseDoNotOverflow)
{
    const unsigned seed = 16016;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    for (int round = 0; round < 60; ++round)
    {
        // Crowded pitches and onsets on a short span give many competing pairs and ties.
        const auto list = [&random](std::size_t count, std::uint32_t spanMs)
        {
            std::vector<Note> notes;
            for (std::size_t i = 0; i < count; ++i)
            {
                const double start = static_cast<double>(random() % spanMs) / 1000.0;
                notes.push_back({start, start + 0.2, 60 + static_cast<std::int32_t>(random() % 4)});
            }
            return notes;
        };
        // At most 200 notes per list keeps the reference from throwing: by the estimate in the
        // next test, the potentials reach about 200 x 51 x 201 = 2,050,200.
        const auto a = list(1 + random() % 200, 1 + random() % 4000);
        const auto b = list(1 + random() % 200, 1 + random() % 4000);
        const std::int32_t shift = static_cast<std::int32_t>(random() % 3) - 1;
        SCOPED_TRACE(testing::Message() << "round " << round);
        EXPECT_EQ(matchNotes(a, b, shift), matchIn32Bits(a, b, shift));
    }
}

TEST(MatchNotes, LongListsWithManyNotesAtOnePitchOverflowThirtyTwoBitsButPairCorrectly)
{
    // 40,000 notes, 1,100 of them at pitch 60, each with a partner 10 ms later: the potentials reach about
    // 1,100 x 51 x 40,001, past the 32-bit range.
    std::vector<Note> a, b;
    for (int i = 0; i < 1100; ++i)
    {
        // Onsets at this pitch are 100 ms apart, so the previous note's partner is 90 ms away, out
        // of reach, and note i can pair only with partner i.
        a.push_back({i * 0.1, i * 0.1 + 0.05, 60});
        b.push_back({i * 0.1 + 0.01, i * 0.1 + 0.05, 60});
    }
    // Pitch 30 does not occur in b, so these notes add length but no pairs. Appended last, they
    // leave the pitch 60 notes at positions 0..1099, which the final comparison relies on.
    for (int i = 1100; i < 40000; ++i)
        a.push_back({i * 0.01, i * 0.01 + 0.05, 30});

    // Proves that the input really leaves the 32-bit range (1,100 x 51 x 40,001 is 2,244,056,100);
    // without the throw, the correct pairs below would say nothing about the wider type.
    EXPECT_THROW(matchIn32Bits(a, b, 0), std::overflow_error);
    const auto match = matchNotes(a, b, 0);
    ASSERT_EQ(match.size(), 1100u);
    for (const auto& [position, partner] : match)
        EXPECT_EQ(position, partner);
}

} // namespace
} // namespace nurvo::engine1
