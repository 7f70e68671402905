/*
 * Pins down when retraceOctave returns a lower stream-0 note to a list. The tests fill a Selection
 * by hand: stream 0 holds the lower notes, link holds copies 12 semitones higher, and raw holds
 * those raised copies that are no leftovers. The first test varies one condition at a time around
 * a case that succeeds, and the second checks how leftovers are used up.
 */
#include "engine1/decisions/phrase/RetraceStep.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/tests/support/NoteTesting.h"

#include <gtest/gtest.h>

#include <array>

namespace nurvo::engine1
{
namespace
{

using testing_notes::joined;

TEST(RetraceOctave, PutsBackRaisedHighNotesThatRawDidNotKeep)
{
    const std::vector<Note> input{{3.0, 3.4, 60}, {1.0, 1.4, 64}}; // deliberately unsorted
    struct Case
    {
        const char* what;
        std::array<std::int32_t, 3> registerValues;
        Note streamNote;
        std::vector<Note> extraInput; // notes already in the list
        bool added;
    };
    const Note high{2.0, 2.5, 72};
    // Two pairs of rows sit on either side of a limit. The 72 at 1.88..1.9 ends 100 ms before the
    // candidate, so only its onset distance can refuse it; the 72 at 1.0..1.966 starts a full
    // second earlier, so only its end can.
    const std::vector<Case> cases{
        {"register (12, 12, 0)", {12, 12, 0}, high, {}, true},
        {"register (12, 12, -12)", {12, 12, -12}, high, {}, true},
        {"register (12, 12, 12)", {12, 12, 12}, high, {}, false},
        {"register (12, 0, 0)", {12, 0, 0}, high, {}, false},
        {"pitch 71", {12, 12, 0}, {2.0, 2.5, 71}, {}, false},
        {"starts at 0.05 s", {12, 12, 0}, {0.05, 0.5, 72}, {}, false},
        {"lasts 0.015 s", {12, 12, 0}, {2.0, 2.015, 72}, {}, false},
        {"a short 72 starts 120 ms before", {12, 12, 0}, high, {{1.88, 1.9, 72}}, false},
        {"a short 72 starts 121 ms before", {12, 12, 0}, high, {{1.879, 1.9, 72}}, true},
        {"a 72 ends 34 ms before", {12, 12, 0}, high, {{1.0, 1.966, 72}}, false},
        {"a 72 ends 36 ms before", {12, 12, 0}, high, {{1.0, 1.964, 72}}, true},
    };
    for (const auto& c : cases)
    {
        Selection selection;
        selection.registerValues = c.registerValues;
        // Pitch 72 becomes 84 here. It goes into link but not raw, which makes it the one leftover
        // of each case.
        const Note raised{c.streamNote.start, c.streamNote.end, c.streamNote.pitch + 12};
        selection.link = {{1.0, 1.4, 76}, raised};
        selection.raw = {{1.0, 1.4, 76}};
        // The 64 has its raised copy 76 in raw as well, so it must not be added a second time.
        selection.stream[0] = {c.streamNote, {1.0, 1.4, 64}};
        const auto notes = joined(input, c.extraInput);
        const auto result = retraceOctave(notes, selection);
        if (c.added)
            EXPECT_EQ(result, sorted(joined(notes, {c.streamNote}))) << c.what;
        else
            EXPECT_EQ(result, notes) << c.what; // the input's own order
    }
}

TEST(RetraceOctave, EachRaisedNoteIsUsedOnce)
{
    Selection selection;
    selection.registerValues = {12, 12, 0};
    selection.link = {{2.0, 2.5, 84}, {4.0, 4.5, 84}};
    selection.stream[0] = {{2.0, 2.5, 72}, {2.0, 2.5, 72}, {4.0, 4.5, 72}};
    const std::vector<Note> notes{{2.0, 2.5, 60}, {2.0, 2.5, 64}};
    // The second copy of (2.0, 2.5, 72) finds no leftover; the clash of the first with nothing lets it in.
    EXPECT_EQ(retraceOctave(notes, selection),
              (std::vector<Note>{{2.0, 2.5, 60}, {2.0, 2.5, 64}, {2.0, 2.5, 72}, {4.0, 4.5, 72}}));
    // A leftover is used up even when its lower copy clashes: the later copy does not get it.
    selection.link = {{2.0, 2.5, 84}};
    EXPECT_EQ(retraceOctave(joined(notes, {{2.05, 2.6, 72}}), selection), joined(notes, {{2.05, 2.6, 72}}));
}

} // namespace
} // namespace nurvo::engine1
