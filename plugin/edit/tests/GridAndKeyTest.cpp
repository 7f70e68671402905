/*
 * Checks the grid arithmetic and the key functions, which work on plain values without a session.
 * A grid level stands for a cell of 32 beats halved once per level, from 0 to 9; the adaptive mode
 * instead picks a cell from the pixels per beat. The key tests go from a menu choice to a key,
 * from a key to its name and scale, and from notes to a detected key.
 */
#include "plugin/edit/Grid.h"
#include "plugin/edit/Key.h"

#include "plugin/edit/tests/support/EditFixtures.h"

#include <gtest/gtest.h>

namespace nurvo::edit
{
namespace
{

using testing::note;

// With adaptive off the cell depends on the level alone, so the pixels per beat passed in the
// tests have no effect on it.
GridSettings fixedGrid(int level, bool triplet = false, bool snap = true)
{
    GridSettings grid;
    grid.adaptive = false;
    grid.fixedLevel = level;
    grid.triplet = triplet;
    grid.snap = snap;
    return grid;
}

TEST(Grid, CellsStepsAndLabels)
{
    // Levels outside 0 to 9 are clamped: 12 counts as 9, 32 / 512 = 0.0625, and -3 counts as 0.
    EXPECT_EQ(fixedCell(12), 0.0625);
    EXPECT_EQ(fixedCell(-3), 32.0);

    GridSettings adaptive; // density 2 asks for 12 pixels
    // A cell of 0.25 is 12.5 pixels wide, while 0.125 would be only 6.25. At 0.1 pixels per beat
    // even 32 beats are too narrow, and the coarsest cell is used anyway.
    EXPECT_EQ(gridCell(adaptive, 50.0), 0.25);
    EXPECT_EQ(gridCell(adaptive, 0.1), 32.0);
    adaptive.triplet = true;
    EXPECT_DOUBLE_EQ(gridStep(adaptive, 50.0), 0.25 * 2.0 / 3.0);

    struct LabelCase
    {
        GridSettings grid;
        const char* label;
    };
    const LabelCase labels[] = {
        {fixedGrid(3), "1 Bar"},   {fixedGrid(0), "8 Bars"},        {fixedGrid(1), "4 Bars"},
        {fixedGrid(4), "1/2"},     {fixedGrid(7, true), "1/16T"},  {fixedGrid(9), "1/64"},
        {fixedGrid(5, false, false), "Off"},
    };
    for (const LabelCase& c : labels)
        EXPECT_EQ(gridLabel(c.grid, 100.0), c.label) << c.grid.fixedLevel;
}

TEST(Grid, SteppingAndSwitchingMode)
{
    GridSettings grid = fixedGrid(9);
    grid.stepLevel(true);
    EXPECT_EQ(grid.fixedLevel, 9);
    grid.stepLevel(false);
    EXPECT_EQ(grid.fixedLevel, 8);

    GridSettings adaptive;
    adaptive.adaptiveLevel = 0;
    // In adaptive mode only adaptiveLevel is stepped, and it stops at 0; fixedLevel keeps its
    // default of 7.
    adaptive.stepLevel(false);
    EXPECT_EQ(adaptive.adaptiveLevel, 0);
    EXPECT_EQ(adaptive.fixedLevel, 7);

    // Density 2 at 24 pixels per beat shows a half-beat cell, which the fixed grid keeps.
    adaptive.adaptiveLevel = 2;
    ASSERT_EQ(gridCell(adaptive, 24.0), 0.5);
    adaptive.toggleMode(24.0);
    EXPECT_FALSE(adaptive.adaptive);
    EXPECT_EQ(adaptive.fixedLevel, 6);
    // Going back to adaptive does not touch fixedLevel, whatever the zoom.
    adaptive.toggleMode(1000.0);
    EXPECT_TRUE(adaptive.adaptive);
    EXPECT_EQ(adaptive.fixedLevel, 6);
}

TEST(Grid, Snapping)
{
    // A value a hair below a line counts as on it, so rounding errors do not drop a note by a
    // whole cell.
    EXPECT_EQ(floorToGrid(0.9999999999, 0.25), 1.0);
    EXPECT_EQ(floorToGrid(0.9, 0.25), 0.75);
    // 0.375 is 1.5 cells; halves round away from zero, on both sides.
    EXPECT_EQ(roundToGrid(0.375, 0.25), 0.5);
    EXPECT_EQ(roundToGrid(-0.375, 0.25), -0.5);
    // From a position on a line, next and previous go to a neighbouring line and never stay.
    EXPECT_EQ(nextGridLine(2, 1), 3);
    EXPECT_EQ(previousGridLine(2, 1), 1);
    EXPECT_EQ(nextGridLine(2.5, 1), 3);
    EXPECT_EQ(previousGridLine(2.5, 1), 2);
}

TEST(Key, ChoicesNamesAndScales)
{
    // Choices 1 to 24 go through the tonics with major before minor: 24 gives tonic (24 - 1) / 2 =
    // 11, minor. Anything outside means no key.
    EXPECT_FALSE(keyFromChoice(0));
    EXPECT_FALSE(keyFromChoice(25));
    EXPECT_EQ(keyFromChoice(1), (Key{0, false}));
    EXPECT_EQ(keyFromChoice(2), (Key{0, true}));
    EXPECT_EQ(keyFromChoice(24), (Key{11, true}));
    EXPECT_EQ(keyName(Key{1, true}), "C# min");
    EXPECT_EQ(keyName(Key{7, false}), "G maj");

    const Key cMinor{0, true};
    EXPECT_TRUE(inScale(cMinor, 63));
    EXPECT_FALSE(inScale(cMinor, 64));
    EXPECT_TRUE(inScale(Key{11, false}, 1)); // C# is the second degree of B major, below the tonic's number
}

// Puts one note on each beat. A longer first note gives the first pitch more weight in the
// detection.
Notes scale(const std::vector<int>& pitches, double firstLength = 1.0)
{
    Notes notes;
    double start = 0.0;
    for (std::size_t i = 0; i < pitches.size(); ++i)
    {
        notes.push_back(note(start, i == 0 ? firstLength : 1.0, pitches[i]));
        start += 1.0;
    }
    return notes;
}

TEST(Key, Detection)
{
    const Notes cMajor = scale({60, 62, 64, 65, 67, 69, 71});
    EXPECT_EQ(detectKey({&cMajor}), (Key{0, false}));

    // These are the same seven pitch classes as C major, so only the doubled length of A tips the
    // result to A minor. The null lane is skipped.
    const Notes aMinor = scale({57, 59, 60, 62, 64, 65, 67}, 2.0);
    EXPECT_EQ(detectKey({&aMinor, nullptr}), (Key{9, true}));

    const Notes allG = scale({55, 67, 79, 43});
    EXPECT_EQ(detectKey({&allG}), (Key{7, false}));

    // Three notes give no key although they spell a C major chord, while the four Gs above are
    // enough.
    const Notes three = scale({60, 64, 67});
    EXPECT_FALSE(detectKey({&three}));
    Notes inactive = cMajor;
    for (Note& n : inactive)
        n.active = false;
    EXPECT_FALSE(detectKey({&inactive}));

    // Equal totals in every pitch class: every score is -2 and the first candidate stays.
    const Notes chromatic = scale({60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71});
    EXPECT_EQ(detectKey({&chromatic}), (Key{0, false}));
}

} // namespace
} // namespace nurvo::edit
