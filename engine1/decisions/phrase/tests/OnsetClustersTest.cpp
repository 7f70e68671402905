#include "engine1/decisions/phrase/OnsetClusters.h"

#include "engine1/decisions/tests/support/NoteTesting.h"

#include <gtest/gtest.h>

namespace nurvo::engine1
{
namespace
{

// A chord of the given pitches starting at `start`, every note `length` seconds long.
std::vector<Note> chord(double start, const std::vector<std::int32_t>& pitches, double length = 0.3)
{
    std::vector<Note> notes;
    for (const auto pitch : pitches)
        notes.push_back({start, start + length, pitch});
    return notes;
}

std::vector<Note> chords(const std::vector<double>& starts, const std::vector<std::int32_t>& pitches,
                         double length = 0.3)
{
    std::vector<Note> notes;
    for (const double start : starts)
        notes = testing_notes::joined(notes, chord(start, pitches, length));
    return notes;
}

// Single notes, far from each other and from the chords, that count as notes but never as clusters.
std::vector<Note> singles(std::size_t count)
{
    std::vector<Note> notes;
    for (std::size_t i = 0; i < count; ++i)
        notes.push_back({10.0 + static_cast<double>(i), 10.3 + static_cast<double>(i), 40});
    return notes;
}

TEST(OnsetClusters, AClusterSpansAtMostNinetyFiveMillisecondsFromItsFirstOnset)
{
    // 1.090 joins the note at 1.000; 1.100 starts a cluster of its own, a single pitch that does not count.
    auto notes = std::vector<Note>{{1.000, 1.3, 60}, {1.090, 1.3, 64}, {1.100, 1.3, 67}};
    notes = testing_notes::joined(notes, chords({2.0, 3.0}, {60, 64}));
    const auto clusters = groupOnsets(notes, false);
    ASSERT_EQ(clusters.size(), 3u);
    EXPECT_EQ(clusters[0], (std::vector<Note>{{1.000, 1.3, 60}, {1.090, 1.3, 64}}));
    EXPECT_EQ(clusters[1], chord(2.0, {60, 64}));
}

TEST(OnsetClusters, StrictAndLooseRules)
{
    using testing_notes::joined;
    struct Case
    {
        const char* what;
        std::vector<Note> notes;
        std::size_t strict, loose; // clusters returned
    };
    const std::vector<Case> cases{
        {"single notes only", singles(6), 0, 0},
        {"empty list", {}, 0, 0},
        {"a repeated pitch inside the chord: loose skips, strict keeps", chords({1, 2, 3}, {60, 60, 64}), 3,
         0},
        {"eight distinct pitches: strict skips, loose keeps",
         chords({1, 2, 3}, {60, 62, 64, 65, 67, 69, 71, 72}), 0, 3},
        {"seven distinct pitches pass both", chords({1, 2, 3}, {60, 62, 64, 65, 67, 69, 71}), 3, 3},
        {"short notes: strict skips", chords({1, 2, 3}, {60, 64}, 0.19), 0, 3},
        {"two chords are not enough", chords({1, 2}, {60, 64}), 0, 0},
        {"0.5 s apart, 6 of 12 notes in chords", joined(chords({1.0, 1.5, 2.0}, {60, 64}), singles(6)), 3, 3},
        {"0.5 s apart, 6 of 13 notes in chords", joined(chords({1.0, 1.5, 2.0}, {60, 64}), singles(7)), 0, 0},
        {"0.44 s apart: only the loose pace", chords({1.0, 1.44, 1.88, 2.32}, {60, 64}), 0, 4},
        {"0.41 s apart: neither pace", chords({1.0, 1.41, 1.82, 2.23}, {60, 64}), 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(groupOnsets(c.notes, true).size(), c.strict);
        EXPECT_EQ(groupOnsets(c.notes, false).size(), c.loose);
        EXPECT_EQ(hasChordClusters(c.notes), c.strict + c.loose > 0);
    }
}

TEST(OnsetClusters, NarrowContextOfAPitchInItsChord)
{
    const std::vector<Cluster> clusters{chord(1.0, {72, 55, 60, 64})};
    const auto row = clusterContext(clusters, 0, 60, false);
    ASSERT_EQ(row.size(), narrowContextWidth);
    std::vector<float> expected(narrowContextWidth, 0.0f);
    for (const std::size_t slot : {19u, 28u, 36u, 49u + 7u, 49u + 4u, 49u + 0u})
        expected[slot] = 1.0f;
    expected[61] = 0.6f; // three other pitches, rounded to a multiple of 0.2
    expected[62] = 0.4f; // two above
    expected[63] = 0.2f; // one below
    EXPECT_EQ(row, expected);
}

TEST(OnsetClusters, WideContextCountsTheOwnPitchInNeighbouringChords)
{
    const std::vector<Cluster> clusters{chord(1.0, {60, 64}), chord(2.0, {60, 67})};
    const auto row = clusterContext(clusters, 0, 60, true);
    ASSERT_EQ(row.size(), wideContextWidth);
    std::vector<float> expected(wideContextWidth, 0.0f);
    expected[28] = expected[53] = 1.0f; // +4 in the chord itself
    expected[61] = 0.2f;
    // The next chord (base 124): its 60 counts as interval 0, and 67 as +7; no neighbours before the first.
    expected[124 + 24] = expected[124 + 49] = 1.0f;
    expected[124 + 31] = expected[124 + 56] = 1.0f;
    expected[124 + 61] = 0.2f + 0.2f;
    EXPECT_EQ(row, expected);
}

TEST(OnsetClusters, FamilySupportKeepsTheNearestQualifyingNotePerFamilyAndPitch)
{
    Families families;
    families[0] = {{0.97, 1.5, 60}, {1.03, 1.5, 60}, {1.0, 1.5, 120}, {1.07, 1.2, 62}};
    // Too short (64) and too far (65) do not count.
    families[2] = {{1.05, 1.5, 60}, {1.01, 1.5, 60}, {1.0, 1.04, 64}, {1.09, 1.5, 65}};
    const auto support = familySupport(1.0, families, 0.05);
    const std::map<std::int32_t, std::vector<Note>> expected{
        {60,
         {{0.97, 1.5, 60}, {1.01, 1.5, 60}}}, // equally near: the first in list order; then strictly nearer
        {62, {{1.07, 1.2, 62}}},
    };
    EXPECT_EQ(support, expected);
}

} // namespace
} // namespace nurvo::engine1
