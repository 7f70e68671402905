#include "engine1/decisions/ChordContext.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace nurvo::engine1
