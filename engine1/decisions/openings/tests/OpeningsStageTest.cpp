// The openings stage's list steps: pairGuard, transferAdditions, mergeSustained, findOctaveOffset and
// checkAttacks, on hand-made lists.
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/openings/OpeningsStage.h"
#include "engine1/decisions/tests/support/NoteTesting.h"

#include <gtest/gtest.h>


namespace nurvo::engine1
{
namespace
{

using testing_notes::errorOf;
using testing_notes::joined;

// Eight notes from 0.5 s, 0.5 s apart, 0.4 s long, pitches 60 to 67.
std::vector<Note> line(std::int32_t shift = 0)
{
    std::vector<Note> notes;
    for (std::int32_t i = 0; i < 8; ++i)
        notes.push_back({0.5 + 0.5 * i, 0.9 + 0.5 * i, 60 + i + shift});
    return notes;
}

GuardStreams streamsOf(const std::vector<Note>& a, const std::vector<Note>& b, const std::vector<Note>& c)
{
    return {a, b, c};
}

TEST(PairGuard, KeepsTheGuardNotesInBaseOrderAndRefusesLostOpeningsAndUnknownNotes)
{
    const auto base = line();
    EXPECT_EQ(pairGuard(base, base, streamsOf(base, base, base)), base);

    auto guard = base;
    guard.erase(guard.begin() + 3);
    EXPECT_EQ(pairGuard(base, guard, streamsOf({}, {}, {})), guard);

    const std::vector<Note> earlyBase = joined({{0.05, 0.3, 50}}, base);
    EXPECT_EQ(errorOf([&] { pairGuard(earlyBase, base, streamsOf({}, {}, {})); }), "removed opening");
    const auto unknown = joined(base, {{6.0, 6.3, 70}});
    EXPECT_EQ(errorOf([&] { pairGuard(base, unknown, streamsOf({}, {}, {})); }), "guard contains unknown attack");
}

TEST(PairGuard, RestoresADroppedNoteOnlyWhenTwoStreamsBackItsOnset)
{
    // The base repeats pitch 60 at 5.0 s; the guard drops that repeat but keeps the pitch elsewhere.
    const Note repeat{5.0, 5.3, 60};
    const auto base = joined(line(), {repeat});
    const auto guard = line();
    const std::vector<Note> backing{{5.02, 5.3, 60}};

    EXPECT_EQ(pairGuard(base, guard, streamsOf(backing, backing, {})), base);
    EXPECT_EQ(pairGuard(base, guard, streamsOf(backing, {}, {})), guard);

    // Not with an octave of it starting with it in the base, nor when the guard lacks the pitch altogether.
    const auto withOctave = joined(base, {{5.01, 5.3, 72}});
    const auto guardWithOctave = joined(guard, {{5.01, 5.3, 72}});
    EXPECT_EQ(pairGuard(withOctave, guardWithOctave, streamsOf(backing, backing, backing)), guardWithOctave);
    const std::vector<Note> lone{{5.0, 5.3, 90}};
    const auto baseWithLone = joined(line(), lone);
    const std::vector<Note> loneBacking{{5.0, 5.3, 90}};
    EXPECT_EQ(pairGuard(baseWithLone, line(), streamsOf(loneBacking, loneBacking, loneBacking)), line());
}

TEST(TransferAdditions, AddsRestoredNotesThatClashWithNothingInTheReplaceList)
{
    const auto guard = line();
    const auto restored = std::vector<Note>{{5.0, 5.3, 60}, {2.55, 2.7, 64}, {6.0, 6.2, 50}};
    const auto paired = joined(guard, restored);

    // Nothing replaced: pairGuard's list as it is.
    EXPECT_EQ(transferAdditions(guard, guard, paired), paired);

    // One note replaced by its upper octave: 64 at 2.55 s now clashes with the octave 76 at 2.5 s; 50 at
    // 6.0 s and 60 at 5.0 s go in.
    auto replace = guard;
    replace[4].pitch = 76;
    const auto out = transferAdditions(guard, replace, paired);
    EXPECT_EQ(out, sorted(joined(replace, {{5.0, 5.3, 60}, {6.0, 6.2, 50}})));

    EXPECT_EQ(errorOf([&] { transferAdditions(guard, replace, line(1)); }), "lost attacks");
}

TEST(MergeSustained, MergesARe_attackTheStreamsHearAsHeldWhenOneNoteIsLongEnough)
{
    // A 0.1 s note of 70 at 2.0 s and a re-attack 40 ms after its end; the streams hold 70 across it.
    const auto held = std::vector<Note>{{1.9, 2.6, 70}};
    const auto streams = streamsOf(joined(line(), held), joined(line(), held), {});
    const auto notes = [](double secondLength)
    { return sorted(joined(line(), {{2.0, 2.1, 70}, {2.14, 2.14 + secondLength, 70}})); };

    const auto merged = mergeSustained(notes(0.2), streams);
    ASSERT_EQ(merged.size(), 9u);
    EXPECT_EQ(std::count(merged.begin(), merged.end(), Note{2.0, 2.14 + 0.2, 70}), 1);

    // Both notes shorter than 0.125 s: kept apart, and the list comes back in its own order.
    EXPECT_EQ(mergeSustained(notes(0.1), streams), notes(0.1));

    // Only one stream holds the pitch: no merge.
    EXPECT_EQ(mergeSustained(notes(0.2), streamsOf(joined(line(), held), line(), {})), notes(0.2));

    // Three notes or fewer have no octave offset to the streams and pass unchanged.
    const std::vector<Note> three{{2.0, 2.1, 70}, {2.14, 2.4, 70}, {3.0, 3.4, 60}};
    EXPECT_EQ(mergeSustained(three, streams), three);
}

TEST(FindOctaveOffset, TheOneShiftThatFourFifthsOfTheNotesAgreeWith)
{
    const auto a = line();
    EXPECT_EQ(findOctaveOffset(a, a, 0.05), 0);
    EXPECT_EQ(findOctaveOffset(a, line(-12), 0.05), 12);
    EXPECT_EQ(findOctaveOffset(a, line(24), 0.05), -24);
    EXPECT_EQ(findOctaveOffset(line(), joined(line(), line(-12)), 0.05), std::nullopt);

    // 7 of 8 notes is enough (5 x 7 >= 4 x 8), 6 of 8 is not.
    auto b = line();
    b[0].pitch = 40;
    EXPECT_EQ(findOctaveOffset(a, b, 0.05), 0);
    b[1].pitch = 40;
    EXPECT_EQ(findOctaveOffset(a, b, 0.05), std::nullopt);

    const std::vector<Note> three(a.begin(), a.begin() + 3);
    EXPECT_EQ(findOctaveOffset(three, three, 0.05), std::nullopt);

    // The tolerance is inclusive.
    auto late = line();
    for (Note& note : late)
        note.start += 0.05;
    EXPECT_EQ(findOctaveOffset(a, late, 0.050000001), 0);
    EXPECT_EQ(findOctaveOffset(a, late, 0.049), std::nullopt);
}

TEST(CheckAttacks, TheAddedNotesAsAMultisetDifference)
{
    const auto a = line();
    const Note extra{9.0, 9.2, 60};
    EXPECT_EQ(checkAttacks(a, joined({extra, extra}, a)), (std::vector<Note>{extra, extra}));
    EXPECT_TRUE(checkAttacks(a, a).empty());
    auto lost = a;
    lost.pop_back();
    EXPECT_EQ(errorOf([&] { checkAttacks(a, joined(lost, {extra})); }), "lost attacks");
}

} // namespace
} // namespace nurvo::engine1
