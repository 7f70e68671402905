/*
 * Checks ascendOctave both for the notes it returns and for how many extra passes it requests on
 * the way. A generated scale serves as input list, home and stream 0, shifted copies of chosen
 * scale notes act as the evidence of a pass, and a recording callback hands that evidence out. The
 * clash test departs from this by feeding a list that already holds the upper octaves.
 */
#include "engine1/decisions/phrase/AscendStep.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/tests/support/NoteTesting.h"

#include <gtest/gtest.h>

#include <array>

namespace nurvo::engine1
{
namespace
{

using testing_notes::joined;

// Stream 0 as a scale of `count` notes, 0.5 s apart from 1.0 s.
std::vector<Note> scale(std::size_t count, std::int32_t firstPitch = 48)
{
    std::vector<Note> notes;
    // Pitches wrap after 24 notes, so even the 200-note scale stays within 48 to 71; the 0.2 s gap
    // after each note keeps repeats apart.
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

// The callback captures this object, so the object must stay alive and in place while the callback
// is in use. Each call logs its index before the lookup, and an index above 3 throws from at().
struct CountingPasses
{
    std::array<std::vector<Note>, 4> lists;
    std::vector<std::size_t> asked;

    ExtraPasses function()
    {
        return [this](std::size_t pass)
        {
            asked.push_back(pass);
            return lists.at(pass);
        };
    }
};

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
    passes.lists[0] = octaves(s0, {1, 2, 3, 5, 7, 9}, 12);
    passes.lists[1] = passes.lists[0];
    // Note 2 has the same upward evidence as the others, so its absence from the expected raises
    // can only come from this list.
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
    // All five notes have evidence in both first passes, so only the start of 0.05 s and the pitch
    // of 97, which would become 109, set the first two apart.
    std::vector<Note> s0{{0.05, 0.3, 60}, {1.0, 1.3, 97}, {1.5, 1.8, 62}, {2.0, 2.3, 64}, {2.5, 2.8, 65}};
    CountingPasses passes;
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
    // The third row fails on share, not count: 15 partners of 200 are 7.5 percent, while the last
    // row gets past pass 0 with 4 of 10. In the second row pass 1 holds good evidence that must
    // stay unread.
    const std::vector<Case> cases{
        {"register shift 12", 10, {0, 1, 2, 3}, {0, 1, 2, 3}, 12, {}},
        {"two partners after pass 0", 10, {0, 1}, {0, 1, 2, 3}, 0, {0}},
        {"15 of 200 after pass 0", 200, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {}, 0, {0}},
        {"pass 1 confirms only two", 10, {0, 1, 2, 3}, {0, 1}, 0, {0, 1}},
    };
    for (const auto& c : cases)
    {
        const auto s0 = scale(c.notes);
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
    EXPECT_EQ(ascendOctave(notes, s0, selectionOf(s0), 0, passes.function()), notes);
}

} // namespace
} // namespace nurvo::engine1
