// The feature rows against the input widths of the tree tables that read them.
#include "engine1/decisions/features/PulseFeatures.h"
#include "engine1/decisions/features/SelectionFeatures.h"
#include "engine1/decisions/features/TiedFeatures.h"
#include "engine1/decisions/tests/support/FeatureFixtures.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace nurvo::engine1
{
namespace
{

// Pairs a feature vector with the width its table must have. The width is written by hand rather
// than taken from features.size(), so a builder that gains or loses a column fails the tests.
struct Row
{
    const char* table;
    std::uint32_t width;
    std::vector<double> features;
};

// One row of every builder that feeds a tree table.
std::vector<Row> builderRows()
{
    Observation observation;
    observation.maps["ema"] = fixtures::blankMaps(200);
    auto& ema = observation.maps["ema"];
    for (std::int32_t k = 0; k < 6; ++k)
        fixtures::paintNote(ema, 10 + 25 * k, 60 + k, 10);
    // 200 frames of 256 samples at 22,050 Hz last about 2.32 s, so even the last note, ending at
    // 1.8 s, lies inside the map.
    const std::vector<Note> notes{{0.1, 0.3, 60}, {0.4, 0.6, 62}, {0.7, 0.9, 64},
                                  {1.0, 1.2, 65}, {1.3, 1.5, 67}, {1.6, 1.8, 69}};
    const std::array<std::vector<Note>, 4> levels{notes, notes, notes, notes};
    // One row per note, since tiedFeatures throws std::out_of_range when there are fewer; all ones
    // also sets the presence flags in columns 21 to 24.
    const std::vector<std::vector<double>> featureRows(notes.size(), std::vector<double>(25, 1.0));

    // The order is matched by index in the development-set test below. Widths add up as 252 = 32 +
    // 220 with levels, and 251 = 21 + 5 x 46 for the tied row.
    return {
        {"frozen-cls", 252, selectionFeatures(observation, notes, &levels)},
        {"frozen-reg", 220, selectionFeatures(observation, notes, nullptr)},
        {"frozen-pulse, pulseall, guard", 40, pulseFeatures(ema, notes, 0.6).at(0)},
        {"tied", 251, tiedFeatures(notes, featureRows, 12)},
    };
}

TEST(TreeWidths, EveryRowFitsItsTableAndNoOther)
{
    nurvo::testing::ScratchFolder scratch{"nurvo-tree-widths-"};
    const auto rows = builderRows();
    for (const auto& row : rows)
    {
        EXPECT_NO_THROW(fixtures::oneLeafTable(scratch.path(), row.width, {1.0}).evaluate(row.features))
            << row.table;
        for (const std::uint32_t wrong : {row.width - 1, row.width + 1})
        {
            // Built outside the try block, so only evaluate can supply the expected exception.
            const auto table = fixtures::oneLeafTable(scratch.path(), wrong, {1.0});
            try
            {
                table.evaluate(row.features);
                ADD_FAILURE() << row.table << " accepted by a table of " << wrong;
            }
            catch (const std::invalid_argument& error)
            {
                EXPECT_STREQ(error.what(), "tree input width") << row.table;
            }
        }
    }
}

TEST(TreeWidths, TheDevelopmentSetsTablesTakeTheRows)
{
    const auto folder = std::filesystem::path(NURVO_DEV_ENGINE_DIR) / "engine1";
    // One inner list per builder row, in the same order; the single pulse row is tried on three
    // tables.
    const std::vector<std::vector<std::string>> files{
        {"frozen-cls"}, {"frozen-reg"}, {"frozen-pulse", "pulseall", "guard"}, {"tied"}};
    const auto rows = builderRows();
    // Stops the test here on a mismatch, because the loop indexes files by row.
    ASSERT_EQ(rows.size(), files.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (const auto& name : files[i])
        {
            const auto table = TreeTable::load(folder / (name + ".tree"));
            EXPECT_EQ(table.featureCount, rows[i].width) << name;
            EXPECT_NO_THROW(table.evaluate(rows[i].features)) << name;
        }
}

} // namespace
} // namespace nurvo::engine1
