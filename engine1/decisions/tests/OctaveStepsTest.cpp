// The retrace and ascend steps of the phrase stage.
#include "engine1/decisions/OctaveSteps.h"
#include "engine1/decisions/NoteLists.h"
#include "engine1/decisions/tests/support/NoteTesting.h"

#include <gtest/gtest.h>

#include <array>

namespace nurvo::engine1
{
namespace
{

using testing_notes::joined;

// ---------------------------------------------------------------------------------------------------------
// Retrace.

TEST(RetraceOctave, PutsBackRaisedHighNotesThatRawDidNotKeep)
{
    const std::vector<Note> input{{3.0, 3.4, 60}, {1.0, 1.4, 64}}; // deliberately unsorted
    struct Case
    {
        const char* what;
        // The cases accept a register where exactly two of the three values are 12; three, or only
        // one, leave the list alone.
        std::array<std::int32_t, 3> registerValues;
        Note streamNote;
        std::vector<Note> extraInput; // notes already in the list
        bool added;
    };
    const Note high{2.0, 2.5, 72};
    // Each refused case departs from the first in one respect. The short 72 ends 100 ms or more
    // before the new note, so only its start can clash: 2.0 - 1.88 = 0.12 s does, 0.121 s does
    // not. The long 72 starts a full second earlier, so only its end can clash, at 34 ms but not
    // at 36 ms.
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
        const Note raised{c.streamNote.start, c.streamNote.end, c.streamNote.pitch + 12};
        // The raised note is in link but not in raw, which makes it a leftover whose lower copy
        // may return. The 76 at 1.0 s is in both, so it is no leftover and its 64 must not be
        // added again.
        selection.link = {{1.0, 1.4, 76}, raised};
        selection.raw = {{1.0, 1.4, 76}};
        selection.stream[0] = {c.streamNote, {1.0, 1.4, 64}};
        const auto notes = joined(input, c.extraInput);
        // An accepted note gives a sorted list, while a refusal returns the notes untouched. The
        // unsorted input makes the two outcomes distinguishable.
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
    // raw stays empty, so both notes at 84 are leftovers: two of them for three lower copies in
    // stream 0.
    selection.link = {{2.0, 2.5, 84}, {4.0, 4.5, 84}};
    selection.stream[0] = {{2.0, 2.5, 72}, {2.0, 2.5, 72}, {4.0, 4.5, 72}};
    const std::vector<Note> notes{{2.0, 2.5, 60}, {2.0, 2.5, 64}};
    // The second copy of (2.0, 2.5, 72) finds no leftover; the clash of the first with nothing lets it in.
    EXPECT_EQ(retraceOctave(notes, selection),
              (std::vector<Note>{{2.0, 2.5, 60}, {2.0, 2.5, 64}, {2.0, 2.5, 72}, {4.0, 4.5, 72}}));
    // A leftover is used up even when its lower copy clashes: the later copy does not get it.
    selection.link = {{2.0, 2.5, 84}};
    // The 72 at 2.05 s starts 50 ms after the stream's copies and clashes with them. The 72 at 4.0
    // s has lost its raised note, so nothing is added.
    EXPECT_EQ(retraceOctave(joined(notes, {{2.05, 2.6, 72}}), selection), joined(notes, {{2.05, 2.6, 72}}));
}

// ---------------------------------------------------------------------------------------------------------
// Ascend.

// Stream 0 as a scale of `count` notes, 0.5 s apart from 1.0 s.
std::vector<Note> scale(std::size_t count, std::int32_t firstPitch = 48)
{
    std::vector<Note> notes;
    // The pitch wraps after 24 notes, so even a scale of 200 stays between 48 and 71 and can be
    // raised without reaching the pitch limit. Equal pitches are 12 s apart and cannot clash.
    for (std::size_t i = 0; i < count; ++i)
        notes.push_back({1.0 + 0.5 * static_cast<double>(i), 1.3 + 0.5 * static_cast<double>(i),
                         firstPitch + static_cast<std::int32_t>(i % 24)});
    return notes;
}

// The octave (up or down) of the given notes of s0, 10 ms later, as a pass would report them.
std::vector<Note> octaves(const std::vector<Note>& s0, const std::vector<std::size_t>& positions,
                          std::int32_t shift)
{
    std::vector<Note> pass;
    for (const auto i : positions)
        pass.push_back({s0[i].start + 0.01, s0[i].end, s0[i].pitch + shift});
    return pass;
}

// Stands in for the extra transcription passes: it serves prepared lists and records which were
// requested, in order.
struct CountingPasses
{
    std::array<std::vector<Note>, 4> lists;
    std::vector<std::size_t> asked;

    ExtraPasses function()
    {
        // The lambda holds a pointer to this object, so the object must outlive the function. A
        // pass number above 3 throws.
        return [this](std::size_t pass)
        {
            asked.push_back(pass);
            return lists.at(pass);
        };
    }
};

// front stays at its default, so a test that uses this selection unchanged has to supply its
// evidence through the passes.
Selection selectionOf(const std::vector<Note>& s0)
{
    Selection selection;
    selection.home = s0;
    selection.stream[0] = s0;
    return selection;
}

TEST(AscendOctave, RaisesWhatBothFirstPassesShowAnOctaveHigherUnlessAPassShowsItLower)
{
    const auto s0 = scale(10);
    CountingPasses passes;
    // Six notes have an upper partner in both passes. The veto on note 2 leaves five raises;
    // lists[2] stays empty and vetoes nothing.
    passes.lists[0] = octaves(s0, {1, 2, 3, 5, 7, 9}, 12);
    passes.lists[1] = passes.lists[0];
    passes.lists[3] = octaves(s0, {2}, -12); // only the last pass has note 2 an octave lower
    const auto result = ascendOctave(s0, s0, selectionOf(s0), 0, passes.function());
    EXPECT_EQ(passes.asked, (std::vector<std::size_t>{0, 1, 2, 3}));
    auto expected = s0;
    for (const std::size_t i : {1u, 3u, 5u, 7u, 9u})
        expected[i].pitch += 12;
    EXPECT_EQ(result, sorted(expected));

    // The same evidence as recorded front lists: all four are read without asking for anything.
    auto selection = selectionOf(s0);
    selection.front = passes.lists;
    EXPECT_EQ(ascendOctave(s0, s0, selection, 0, {}), sorted(expected));
}

TEST(AscendOctave, NeverRaisesNotesTooEarlyOrTooHigh)
{
    std::vector<Note> s0{{0.05, 0.3, 60}, {1.0, 1.3, 97}, {1.5, 1.8, 62}, {2.0, 2.3, 64}, {2.5, 2.8, 65}};
    CountingPasses passes;
    // All five notes have the same evidence, so only the start at 0.05 s and the pitch 97 can hold
    // the first two back. The other three are enough partners for the step to go on.
    passes.lists[0] = octaves(s0, {0, 1, 2, 3, 4}, 12);
    passes.lists[1] = passes.lists[0];
    const auto result = ascendOctave(s0, s0, selectionOf(s0), 0, passes.function());
    EXPECT_EQ(result, sorted(std::vector<Note>{
                          {0.05, 0.3, 60}, {1.0, 1.3, 97}, {1.5, 1.8, 74}, {2.0, 2.3, 76}, {2.5, 2.8, 77}}));
}

TEST(AscendOctave, StopsAskingForPassesOnceTheEvidenceIsTooThin)
{
    struct Case
    {
        const char* what;
        std::size_t notes;
        std::vector<std::size_t> pass0Up;
        std::vector<std::size_t> pass1Up;
        std::int32_t registerShift;
        std::vector<std::size_t> asked;
    };
    // Two partners are too few even though they are 20 percent of 10 notes, and 15 are too few
    // because they are only 7.5 percent of 200. The stop comes right after the pass that shows it,
    // and a register shift of 12 stops before any pass.
    const std::vector<Case> cases{
        {"register shift 12", 10, {0, 1, 2, 3}, {0, 1, 2, 3}, 12, {}},
        {"two partners after pass 0", 10, {0, 1}, {0, 1, 2, 3}, 0, {0}},
        {"15 of 200 after pass 0", 200, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {}, 0, {0}},
        {"pass 1 confirms only two", 10, {0, 1, 2, 3}, {0, 1}, 0, {0, 1}},
    };
    for (const auto& c : cases)
    {
        const auto s0 = scale(c.notes);
        // A new object for each case, so that asked starts empty.
        CountingPasses passes;
        passes.lists[0] = octaves(s0, c.pass0Up, 12);
        passes.lists[1] = octaves(s0, c.pass1Up, 12);
        EXPECT_EQ(ascendOctave(s0, s0, selectionOf(s0), c.registerShift, passes.function()), s0) << c.what;
        EXPECT_EQ(passes.asked, c.asked) << c.what;
    }
}

TEST(AscendOctave, KeepsTheInputOrderWhenNoRaiseSurvivesTheClashTests)
{
    const auto s0 = scale(6);
    // Every raise would clash with a note already at the upper octave.
    const auto notes = joined(octaves(s0, {0, 1, 2, 3, 4, 5}, 12), s0);
    CountingPasses passes;
    passes.lists[0] = octaves(s0, {0, 1, 2, 3, 4, 5}, 12);
    passes.lists[1] = passes.lists[0];
    // The upper notes come first in this list although they start 10 ms after their lower
    // partners, so a result that had been sorted again would differ.
    EXPECT_EQ(ascendOctave(notes, s0, selectionOf(s0), 0, passes.function()), notes);
}

} // namespace
} // namespace nurvo::engine1
