/*
 * Pins down how refineRaw and refineHome edit note lists, along with the neighbour contexts that
 * compare one place in a piece with another. The refineRaw tests pass the list, stream 0's notes,
 * the voting streams and the register shift, and check both the returned list and extra. The home
 * tests start from a phrase whose repeat lacks one note and vary which streams confirm that note.
 * Onsets are chosen just inside or outside the tolerances, so small changes to them can alter what
 * a test covers.
 */
#include "engine1/decisions/features/NoteContext.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/selection/HomeRefinement.h"
#include "engine1/decisions/selection/RawRefinement.h"

#include "engine1/decisions/tests/support/NoteTesting.h"

#include <gtest/gtest.h>

namespace nurvo::engine1
{
namespace
{

using testing_notes::joined;

TEST(RawRefinement, AfterAnOctaveUpUpperDoublingsNeedStreamThreeOrFour)
{
    const std::vector<Note> link{{1.0, 1.5, 60}, {1.0, 1.5, 72}};
    Streams streams;
    // Reused without being cleared, so the later expectations also require that refineRaw replaces
    // the previous content.
    std::vector<Note> extra;
    EXPECT_EQ(refineRaw(link, link, streams, 12, extra), (std::vector<Note>{{1.0, 1.5, 60}}));
    EXPECT_EQ(extra, link); // stream 0 confirms the doubling

    // Ten milliseconds off the doubling's onset, which still counts as the same note.
    streams[4] = {{1.01, 1.5, 72}};
    EXPECT_EQ(refineRaw(link, link, streams, 12, extra), link);

    // Unconfirmed by stream 0, the doubling leaves extra too.
    EXPECT_EQ(refineRaw(link, {{1.0, 1.5, 60}}, streams, 12, extra), link);
    EXPECT_EQ(extra, (std::vector<Note>{{1.0, 1.5, 60}}));
}

TEST(RawRefinement, AnyOtherRegisterMoveDropsOnlyHighNotes)
{
    // 72 doubles 60 an octave up, yet it stays here; only 84 and 90 are high enough to go.
    const std::vector<Note> link{{1.0, 1.5, 60}, {1.0, 1.5, 72}, {2.0, 2.5, 84}, {3.0, 3.5, 90}};
    const std::vector<Note> stream0{{1.0, 1.5, 60}, {1.0, 1.5, 72}, {3.0, 3.5, 90}};
    Streams streams;
    std::vector<Note> extra;
    // One move down and one of two octaves up, to show that the doubling rule belongs to +12
    // alone. The streams stay empty, so no vote can save a note.
    for (const std::int32_t registerShift : {-12, 24})
    {
        SCOPED_TRACE(registerShift);
        EXPECT_EQ(refineRaw(link, stream0, streams, registerShift, extra),
                  (std::vector<Note>{{1.0, 1.5, 60}, {1.0, 1.5, 72}}));
        // The 90 that stream 0 confirms stays in extra; the unconfirmed 84 does not.
        EXPECT_EQ(extra, (std::vector<Note>{{1.0, 1.5, 60}, {1.0, 1.5, 72}, {3.0, 3.5, 90}}));
    }
}

TEST(RawRefinement, WithoutARegisterMoveNotesNeedVotesOrAStrongOctavePartner)
{
    // fromRaw stays on stream 1 alone and twoVotes on streams 3 and 4. onlyStream2 has a single
    // vote and goes. besideStrong has no more than that, but the three-vote 76 starts 40 ms later
    // and keeps it; tooFarFromStrong is 60 ms from its octave partner and goes.
    const Note fromRaw{1.0, 1.2, 64}, onlyStream2{2.0, 2.2, 64}, besideStrong{3.0, 3.2, 64},
        strong{3.04, 3.2, 76}, twoVotes{4.0, 4.2, 64}, tooFarFromStrong{5.0, 5.2, 64},
        strongBelow{5.06, 5.2, 52};
    const std::vector<Note> link{fromRaw,  onlyStream2,      besideStrong, strong,
                                 twoVotes, tooFarFromStrong, strongBelow};
    Streams streams;
    streams[1] = {fromRaw};
    streams[2] = {onlyStream2, besideStrong, strong, tooFarFromStrong, strongBelow};
    streams[3] = {strong, twoVotes, strongBelow};
    streams[4] = {strong, twoVotes, strongBelow};
    std::vector<Note> extra;
    EXPECT_EQ(refineRaw(link, link, streams, 0, extra),
              (std::vector<Note>{fromRaw, besideStrong, strong, twoVotes, strongBelow}));
    EXPECT_EQ(extra, link);

    EXPECT_TRUE(refineRaw({}, {}, streams, 0, extra).empty());
    // extra still held the seven notes of the call before, so an empty input must empty it.
    EXPECT_TRUE(extra.empty());
}

TEST(NoteContext, NeighbourOffsetsWithinOnePointTwoFiveSecondsButNotAtTheSameOnset)
{
    // Around the note at 1.0 s, the onset at 1.05 counts as simultaneous and 1.051 does not; 2.25
    // is just within reach and 2.26 is beyond it. The expected offsets keep the order of this
    // list.
    const std::vector<Note> notes{{2.25, 2.5, 62}, {1.05, 1.2, 61}, {1.051, 1.2, 61},
                                  {2.26, 2.5, 60}, {0.0, 0.5, 48},  {1.0, 1.2, 60}};
    EXPECT_EQ(neighbourOffsets(notes, {1.0, 1.2, 60}),
              (std::vector<Note>{{1.25, 0.0, 2}, {0.051, 0.0, 1}, {-1.0, 0.0, -12}}));
}

// Builds contexts in the form neighbourOffsets returns: time difference as start, 0 as end, pitch
// difference as pitch.
std::vector<Note> offsets(const std::vector<std::pair<double, std::int32_t>>& entries)
{
    std::vector<Note> list;
    for (const auto& [time, pitch] : entries)
        list.push_back({time, 0.0, pitch});
    return list;
}

TEST(HomeRefinement, ContextsMatchOnEnoughSharedEntriesOnBothSides)
{
    // One entry lies before the centre and three after it, which satisfies the rule about both
    // sides; fourAfter has the same pitches with all four after it.
    const auto fourShared = offsets({{-0.5, 1}, {0.2, 2}, {0.4, 3}, {0.6, 4}});
    const auto fourAfter = offsets({{0.1, 1}, {0.2, 2}, {0.4, 3}, {0.6, 4}});
    struct Case
    {
        const char* what;
        std::vector<Note> a, b;
        bool expected;
    };
    // The inequalities in the names compare 20 times the matched entries with 7 times both sizes
    // added. Four matches in 5 and 6 entries give 80 against 77, a share of 8 / 11 or about 0.73;
    // with 5 and 7 entries it is 80 against 84, about 0.67. The padding entries differ in pitch,
    // so they raise the sizes without matching.
    const std::vector<Case> cases{
        {"5 and 5 entries, 4 matched, one before", joined(fourShared, offsets({{0.8, 9}})),
         joined(fourShared, offsets({{0.9, 10}})), true},
        {"4 matched, all after", joined(fourAfter, offsets({{-0.8, 9}})),
         joined(fourAfter, offsets({{-0.9, 10}})), false},
        {"5 and 6 entries: 80 >= 77", joined(fourShared, offsets({{0.8, 9}})),
         joined(fourShared, offsets({{0.9, 10}, {1.0, 11}})), true},
        {"5 and 7 entries: 80 < 84", joined(fourShared, offsets({{0.8, 9}})),
         joined(fourShared, offsets({{0.9, 10}, {1.0, 11}, {1.1, 12}})), false},
        {"start differences within 50 ms match", fourShared,
         offsets({{-0.45, 1}, {0.25, 2}, {0.35, 3}, {0.65, 4}}), true},
        {"three entries are too few", offsets({{-0.5, 1}, {0.2, 2}, {0.4, 3}}),
         offsets({{-0.5, 1}, {0.2, 2}, {0.4, 3}}), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(contextsMatch(c.a, c.b), c.expected);
    }
}

// A five-note phrase at `start`: 60, 64, 67, 72, 67, a quarter second apart.
std::vector<Note> phrase(double start, std::int32_t shift = 0)
{
    std::vector<Note> notes;
    const std::int32_t pitches[] = {60, 64, 67, 72, 67};
    for (int i = 0; i < 5; ++i)
        notes.push_back({start + 0.25 * i, start + 0.25 * i + 0.2, pitches[i] + shift});
    return notes;
}

// The phrase at 1.0 s and again at 4.0 s, where the repeat lacks its middle note (67 at 4.5 s).
struct RepeatedPhrase
{
    // Members are initialised in declaration order: x must precede levels and floor, and missing
    // must precede floor. Index 2 of the repeat starts at 4.0 + 2 * 0.25 = 4.5 s, which is the
    // missing note.
    Note missing{4.5, 4.7, 67};
    std::vector<Note> x = joined(phrase(1.0), removeIndices(phrase(4.0), {2}));
    Levels levels{x, {}, {}, {}};
    std::vector<Note> floor = sorted(joined(x, {missing}));
    Selection selection;
};

TEST(HomeRefinement, GivesBackANoteThatOneRepeatOfAPhraseLacks)
{
    RepeatedPhrase f;
    // The floor list already holds the note; this stream entry is the confirmation that lets it be
    // added.
    f.selection.stream[3] = {f.missing};
    EXPECT_EQ(refineHome(f.x, f.selection, 0, f.floor, f.levels), sorted(joined(f.x, {f.missing})));

    // Moved by the register shift, against a list in the shifted register.
    const auto up = transposed(f.x, 12);
    // Selection, floor and levels stay in the original register, so the 67 found there has to come
    // back as 67 + 12 = 79.
    EXPECT_EQ(refineHome(up, f.selection, 12, f.floor, f.levels), sorted(joined(up, {{4.5, 4.7, 79}})));
}

TEST(HomeRefinement, LeavesTheListAloneWithoutConfirmationOrWhenThePitchClassSounds)
{
    RepeatedPhrase f;
    EXPECT_EQ(refineHome(f.x, f.selection, 0, f.floor, f.levels), f.x); // no stream holds the missing note

    f.selection.stream[3] = {f.missing};
    // 79 is the missing 67 an octave up at the same onset, so its pitch class already sounds and
    // nothing is added.
    const auto withOctave = sorted(joined(f.x, {{4.5, 4.7, 79}}));
    EXPECT_EQ(refineHome(withOctave, f.selection, 0, f.floor, f.levels), withOctave);

    EXPECT_TRUE(refineHome({}, f.selection, 0, f.floor, f.levels).empty());
}

TEST(HomeRefinement, OfTwoCandidatesThirtyMillisecondsApartOnlyTheBetterConfirmedIsAdded)
{
    RepeatedPhrase f;
    // Both candidates fill the same gap. Stream 3 lists both, and stream 4 lists only the later
    // one, which decides between them.
    const Note later{4.53, 4.73, 67};
    f.floor = sorted(joined(f.floor, {later}));
    f.selection.stream[3] = {f.missing, later};
    f.selection.stream[4] = {later};
    EXPECT_EQ(refineHome(f.x, f.selection, 0, f.floor, f.levels), sorted(joined(f.x, {later})));
}

} // namespace
} // namespace nurvo::engine1
