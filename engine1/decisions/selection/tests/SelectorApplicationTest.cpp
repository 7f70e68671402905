#include "engine1/decisions/selection/SelectorApplication.h"

#include "engine1/decisions/heads/SelectorTables.h"
#include "engine1/decisions/tests/support/SelectionFixtures.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace nurvo::engine1
{
namespace
{

// A compact Observation of one tile whose three tensors hold `value` + the column index / 100 in every
// stored row (of tile 0) and whose tile summary is 1, 2, ..., 128.
Observation oneTile(const std::vector<Note>& notes)
{
    Observation observation;
    observation.maps["ema"] = fixtures::paintedMaps({}, 100 * 256);
    observation.deferredMode = true;
    for (int j = 0; j < 128; ++j)
        observation.guide.push_back(static_cast<float>(j + 1));
    for (const Note& note : notes)
        for (const std::int32_t shift : {0, -12, 12})
            for (std::int64_t step = 0; step < 173; ++step)
            {
                const std::int64_t column = note.pitch - 21 + shift;
                if (column < 0 || column > 87)
                    continue;
                const auto key = Observation::blockRowKey(0, step, column);
                if (observation.blockRows.contains(key))
                    continue;
                observation.blockRows[key] = observation.blocks[0].size();
                for (auto& block : observation.blocks)
                    block.insert(block.end(), evidence::blockWidth, static_cast<float>(column) / 100.0f);
            }
    return observation;
}

TEST(SelectorFeatures, GroupsOfOneTile)
{
    // 25's octave below is off the keyboard: a base and an up vector only.
    const auto groups = selectorFeatures(oneTile({{0.2, 0.5, 25}}), {{0.2, 0.5, 25}});
    ASSERT_EQ(groups.size(), 4u);
    for (std::size_t t = 0; t < 3; ++t)
    {
        ASSERT_EQ(groups[t].size(), 1152u);
        EXPECT_FLOAT_EQ(groups[t][0], 0.04f);    // base mean: column 4
        EXPECT_EQ(groups[t][288], 0.0);          // base deviation of one vector
        EXPECT_EQ(groups[t][576], 0.0);          // no down vector
        EXPECT_NEAR(groups[t][864], 0.12, 1e-6); // up: column 16 minus column 4
    }
    ASSERT_EQ(groups[3].size(), 256u);
    EXPECT_EQ(groups[3][0], 1.0);
    EXPECT_EQ(groups[3][127], 128.0);
    EXPECT_EQ(groups[3][128], 0.0);

    Observation missing = oneTile({{0.2, 0.5, 25}});
    EXPECT_THROW(selectorFeatures(missing, {{0.2, 0.5, 60}}), std::out_of_range);
}

TEST(SelectorFeatures, AFrameNoTileCoversGivesNoVectorsInsteadOfNaN)
{
    Observation observation = oneTile({{0.2, 0.5, 60}});
    observation.guide.clear(); // no tiles at all
    for (const auto& group : selectorFeatures(observation, {{0.2, 0.5, 60}}))
        for (const double value : group)
            ASSERT_EQ(value, 0.0);
}

std::vector<Note> levelOf(std::vector<std::int32_t> pitches)
{
    std::vector<Note> notes;
    for (std::size_t i = 0; i < pitches.size(); ++i)
        notes.push_back({0.1 + 0.05 * static_cast<double>(i), 0.3, pitches[i]});
    return notes;
}

TEST(ApplySelectors, AnswersFromTheNearestReferenceCases)
{
    testing::ScratchFolder empty;
    const auto observation = oneTile(levelOf({60, 62, 64, 65, 97}));
    // Too few notes, or one that cannot go up an octave: no without reading "selectors.bin".
    EXPECT_FALSE(applySelectors(empty.path(), observation, Levels{levelOf({60, 62, 64})}));
    EXPECT_FALSE(applySelectors(empty.path(), observation, Levels{levelOf({60, 62, 64, 97})}));

    EXPECT_TRUE(applySelectors(fixtures::devSet, observation, Levels{levelOf({60, 62, 64, 65})}));
    EXPECT_FALSE(
        applySelectors(fixtures::devProfile("octave-vote-drift-veto"), observation, Levels{levelOf({60, 62, 64, 65})}));
    EXPECT_THROW(applySelectors(empty.path(), observation, Levels{levelOf({60, 62, 64, 65})}), std::runtime_error);
}

// A "selectors.bin" (sparse, zeros) with scales 1, every row in both classes, labels -1 and 0, except that
// rows 0 to 9 score NaN (their reference rows are NaN) and carry class-1 label +1.
void writeSelectorsWithNaNRows(const std::filesystem::path& file)
{
    std::fstream out(file, std::ios::binary | std::ios::out | std::ios::trunc);
    out.seekp(static_cast<std::streamoff>(selectors::selectorFileSize - 1));
    out.put('\0');
    const auto write = [&out](std::uint64_t offset, const auto& values)
    {
        out.seekp(static_cast<std::streamoff>(offset));
        out.write(reinterpret_cast<const char*>(values.data()),
                  static_cast<std::streamsize>(values.size() * sizeof values[0]));
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& group : selectors::groups)
    {
        write(group.scale.offset, std::vector<double>(group.size, 1.0));
        write(group.reference.offset, std::vector<double>(10 * group.size, nan));
        write(group.projected.offset, std::vector<double>(10 * selectors::projectedWidth, nan));
    }
    write(selectors::classFlags.offset, std::vector<std::uint8_t>(selectors::classFlags.length, 1));
    std::vector<double> labels(3 * selectors::referenceRows, 0.0);
    for (std::size_t r = 0; r < selectors::referenceRows; ++r)
        labels[3 * r + 1] = r < 10 ? 1.0 : -1.0;
    write(selectors::labels.offset, labels);
}

TEST(ApplySelectors, CasesScoringNaNRankBehindEveryOther)
{
    testing::ScratchFolder folder;
    writeSelectorsWithNaNRows(folder / "selectors.bin");
    const auto notes = levelOf({60, 62, 64, 65});
    EXPECT_TRUE(applySelectors(folder.path(), oneTile(notes), Levels{notes}));
}

} // namespace
} // namespace nurvo::engine1
