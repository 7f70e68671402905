/*
 * Checks the dry pairing on hand-made note lists, with no audio and no model. The helper stretched
 * moves a note into the time and pitch of a ratio pass, so a test states its notes in unstretched
 * time and expects the pairing to undo the move. The eager pairing gets both passes as lists. The
 * lazy one calls them through CountingPass, whose record shows which passes ran and in what order.
 */
#include "engine1/decisions/openings/DryPairing.h"

#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/tests/support/NoteTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace nurvo::engine1
{
namespace
{

// In samples, at 22050 per second. It lies well past the last note of each test that uses it, so
// the cut at the end of the audio plays no part there.
constexpr std::size_t tenSeconds = 10 * 22050;

// A ratio pass that serves fixed notes and records its calls.
struct CountingPass
{
    std::vector<Note> notes21, notes32;
    std::vector<std::pair<std::int32_t, std::int32_t>> calls;

    RatioPass function()
    {
        // The function holds a pointer to this object, so the object must outlive it.
        return [this](std::int32_t a, std::int32_t b)
        {
            calls.emplace_back(a, b);
            return a == 2 ? notes21 : notes32;
        };
    }
};

// The note a ratio pass would report for a note of the unstretched audio.
Note stretched(const Note& note, std::int32_t a, std::int32_t b, std::int32_t shift)
{
    // For example 3.0 to 3.5 s at pitch 80 becomes 6.0 to 7.0 s at 68 for 2:1 with shift 12, and
    // 4.5 to 5.25 s at 73 for 3:2 with shift 7.
    return {note.start * a / b, note.end * a / b, note.pitch - shift};
}

TEST(DryPairing, MapsRatioNotesBackInTimeAndPitch)
{
    const std::size_t oneSecond = 22050;
    // Halved, the ends 2.05 and 2.052 become 1.025 and 1.026 s, on either side of the 25 ms limit.
    // Pitches 47 and 97 become 59 and 109, just outside the range. The start 1.0000015 becomes
    // 0.50000075 and rounds to 0.500001.
    const std::vector<Note> pass{
        {1.0000015, 1.5, 60}, {0.4, 2.05, 60}, {0.4, 2.052, 60}, {0.2, 0.4, 47}, {0.2, 0.4, 97}};
    // Microsecond grid, ties to even; ends up to 25 ms past the audio kept; pitches outside 60..108 dropped.
    EXPECT_EQ(mapRatioNotes(pass, 2, 1, 12, oneSecond),
              (std::vector<Note>{{0.2, 1.025, 72}, {0.500001, 0.75, 72}}));
    EXPECT_EQ(mapRatioNotes({{1.5, 3.0, 65}}, 3, 2, 7, tenSeconds), (std::vector<Note>{{1.0, 2.0, 72}}));
}

TEST(DryPairing, AddsADryNoteOnlyWhenItClashesWithNothing)
{
    // The note ends at 1.02 s, before the two later candidates of its pitch start, so the refusal
    // at 120 ms needs no overlap.
    const std::vector<Note> native{{1.0, 1.02, 72}};
    struct Case
    {
        const char* what;
        Note q;
        bool added;
    };
    for (const auto& c :
         {Case{"121 ms after a native note of its pitch", {1.121, 1.4, 72}, true},
          Case{"120 ms after it", {1.120, 1.4, 72}, false},
          Case{"another pitch at the same time", {1.0, 1.02, 76}, true},
          Case{"below MIDI 60", {3.0, 3.4, 59}, false}, Case{"before 0.1 s", {0.099, 0.4, 80}, false}})
    {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so a note added in one cannot clash in the next.
        auto list = native;
        EXPECT_EQ(addDryNote(list, c.q), c.added);
        EXPECT_EQ(list.size(), c.added ? 2u : 1u);
    }
}

TEST(DryPairing, OctaveBelowIndexNeedsExactlyOneOverlappingPartner)
{
    const Note q{1.0, 1.5, 72};
    struct Case
    {
        const char* what;
        std::vector<Note> list;
        Note q;
        std::int32_t expected;
    };
    // The first case expects 1, the partner's index in the list, not a count. In the no-overlap
    // case the starts are only 40 ms apart, but the lower note ends exactly where q starts, and
    // touching is not enough.
    for (const auto& c :
         {Case{"one partner", {{2.0, 2.5, 60}, {1.05, 1.2, 60}}, q, 1},
          Case{"two partners", {{1.0, 1.2, 60}, {1.02, 1.2, 60}}, q, -1},
          Case{"51 ms apart", {{1.051, 1.2, 60}}, q, -1}, Case{"no overlap", {{0.96, 1.0, 60}}, q, -1},
          Case{"a partner before 0.1 s", {{0.06, 0.2, 60}}, {0.05, 0.5, 72}, -1}})
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(octaveBelowIndex(c.list, c.q), c.expected);
    }
}

TEST(DryPairing, EagerPairingAddsNotesOnWhichBothPassesAgree)
{
    Modes modes;
    modes.native = {{1.0, 1.5, 60}};
    const Note agreed{3.0, 3.5, 80}, alone{4.0, 4.5, 81}, tooLow{5.0, 5.5, 59};
    const std::vector<Note> pass21{stretched(agreed, 2, 1, 12), stretched(alone, 2, 1, 12),
                                   stretched(tooLow, 2, 1, 12)};
    // The 3:2 pass puts the agreed note at 3.05 s, 50 ms late, which still counts. The expected
    // note keeps the 2:1 pass's start of 3.0 s. Pitch 59 is in both passes and is still left out.
    const std::vector<Note> pass32{{stretched({3.05, 3.5, 80}, 3, 2, 7)}, stretched(tooLow, 3, 2, 7)};
    EXPECT_EQ(pairDry(modes, pass21, pass32, tenSeconds), (std::vector<Note>{{1.0, 1.5, 60}, agreed}));
    // 51 ms between the passes is no agreement.
    EXPECT_EQ(pairDry(modes, pass21, {stretched({3.051, 3.5, 80}, 3, 2, 7)}, tenSeconds), modes.native);
}

TEST(DryPairing, LazyPairingRunsOnlyThePassesThatCanChangeTheResult)
{
    const Note guarded{1.0, 1.5, 60};
    const Note partner{1.0, 1.5, 72}; // an octave above the guarded note
    struct Case
    {
        const char* what;
        std::vector<Note> native, guard, pass21;
        std::vector<std::pair<std::int32_t, std::int32_t>> calls;
        bool paired;
    };
    // The first three cases leave no guarded note to pair, so no pass runs. In the first, only the
    // end differs (1.6 against 1.5 s), and that already makes it another note. Above 96 the octave
    // would lie past 108.
    const std::vector<Case> cases{
        {"no native note in the guard list", {guarded}, {{1.0, 1.6, 60}}, {}, {}, false},
        {"the guarded note starts before 0.1 s", {{0.05, 0.5, 60}}, {{0.05, 0.5, 60}}, {}, {}, false},
        {"the guarded note is above 96", {{1.0, 1.5, 97}}, {{1.0, 1.5, 97}}, {}, {}, false},
        {"no 2:1 note an octave above it",
         {guarded},
         {guarded},
         {stretched({1.0, 1.5, 74}, 2, 1, 12)},
         {{2, 1}},
         false},
        {"the partner clashes with a native note",
         {guarded, {1.1, 1.3, 72}},
         {guarded},
         {stretched(partner, 2, 1, 12)},
         {{2, 1}},
         false},
        {"a 2:1 partner of the guarded note",
         {guarded},
         {guarded},
         {stretched(partner, 2, 1, 12)},
         {{2, 1}, {3, 2}},
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Modes modes;
        modes.native = c.native;
        // The 3:2 pass would confirm the partner in every case, so a case that stays unpaired was
        // stopped by an earlier condition.
        CountingPass pass{c.pass21, {stretched(partner, 3, 2, 7)}, {}};
        const auto result = pairDryLazy(modes, c.guard, tenSeconds, pass.function());
        EXPECT_EQ(pass.calls, c.calls);
        EXPECT_EQ(result, c.paired ? sorted(testing_notes::joined(c.native, {partner})) : c.native);
    }
}

TEST(DryPairing, LazyAndEagerPairingCanDiffer)
{
    Modes modes;
    modes.native = {{1.0, 1.5, 60}};
    const Note agreed{3.0, 3.5, 80};
    CountingPass pass{{stretched(agreed, 2, 1, 12)}, {stretched(agreed, 3, 2, 7)}, {}};
    EXPECT_EQ(pairDry(modes, pass.notes21, pass.notes32, tenSeconds),
              (std::vector<Note>{{1.0, 1.5, 60}, agreed}));
    // Pitch 80 is no octave above the native 60, so the lazy pairing stops after the 2:1 pass,
    // while the eager one accepts any agreed note.
    EXPECT_EQ(pairDryLazy(modes, modes.native, tenSeconds, pass.function()), modes.native);
    EXPECT_EQ(pass.calls.size(), 1u);
    EXPECT_THROW(pairDryLazy(modes, modes.native, tenSeconds, RatioPass{}), std::bad_function_call);
}

TEST(DryPairing, UnreverseNotesMirrorsThemInTheWaveform)
{
    const std::size_t twoSeconds = 2 * 22050;
    // In two seconds a note from 1.0 to 1.5 s mirrors to 0.5 to 1.0 s. The one ending at 2.3 s is
    // cut to start at 0, and the one starting at 2.1 s would lie wholly before 0 and is dropped.
    const std::vector<Note> reversed{{1.0, 1.5, 60}, {1.8, 2.3, 62}, {2.1, 2.3, 64}, {0.2, 0.4000004, 65}};
    EXPECT_EQ(unreverseNotes(reversed, twoSeconds),
              (std::vector<Note>{{0.0, 0.2, 62}, {0.5, 1.0, 60}, {1.6, 1.8, 65}}));
}

} // namespace
} // namespace nurvo::engine1
