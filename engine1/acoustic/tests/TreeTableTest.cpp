/*
 * Builds tree table files byte by byte, loads them from a scratch folder and checks what they
 * evaluate to or how they are refused. The node helpers fill NodeSpec records, TableLayout turns
 * them into the file's bytes, and the fixture writes those bytes and passes the path to
 * TreeTable::load. A default TableLayout is a valid one-leaf table, so a test changes just the
 * part it is about. A refused file is expected to throw ModelError with one fixed message, a wrong
 * input width std::invalid_argument.
 */
#include "engine1/acoustic/TreeTable.h"

#include "engine/analysis/Errors.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>

namespace nurvo::engine1
{
namespace
{

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// A node with its fields in file order. Feature -1 marks a leaf; in a split, left and right are
// node indices within the same tree, and missingGoesLeft picks the side a NaN takes.
struct NodeSpec
{
    std::int32_t feature = -1;
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    std::uint32_t missingGoesLeft = 0;
    double threshold = 0.0;
    // bytes() writes as many numbers as are here without comparing the count with outputWidth, so
    // a table meant to load needs the two to agree, at inner nodes too.
    std::vector<double> values;
};

NodeSpec leaf(std::vector<double> values) { return {-1, 0, 0, 0, 0.0, std::move(values)}; }

NodeSpec split(std::int32_t feature, double threshold, std::uint32_t left, std::uint32_t right,
               std::uint32_t missingGoesLeft, std::size_t width = 1)
{
    return {feature, left, right, missingGoesLeft, threshold, std::vector<double>(width, 0.0)};
}

// A tree table file built field by field, so that each test can break exactly one rule.
struct TableLayout
{
    std::string magic = "NURVOTR1";
    std::uint32_t kind = 1;
    std::uint32_t featureCount = 2;
    std::uint32_t outputWidth = 1;
    std::optional<std::uint32_t> treeCount; // the number of trees when unset
    double base = 0.0;
    std::vector<std::vector<NodeSpec>> trees{{leaf({1.0})}};

    // Appends the raw bytes in the host's byte order, as many as the type has. Callers must
    // therefore pass the exact field type: a 64-bit std::size_t would take 8 bytes where the file
    // has 4 and shift the rest.
    template <typename Value>
    static void put(std::string& bytes, Value value)
    {
        char raw[sizeof value];
        std::memcpy(raw, &value, sizeof value);
        bytes.append(raw, sizeof value);
    }

    // The header takes 32 bytes: 8 of magic, four 4-byte fields and the 8-byte base. A tree adds a
    // 4-byte count and 24 + 8 * width bytes per node, so the default table has 32 + 4 + 32 = 68
    // bytes.
    std::string bytes() const
    {
        std::string out = magic;
        put(out, kind);
        put(out, featureCount);
        put(out, outputWidth);
        put(out, treeCount.value_or(static_cast<std::uint32_t>(trees.size())));
        put(out, base);
        for (const auto& tree : trees)
        {
            put(out, static_cast<std::uint32_t>(tree.size()));
            for (const auto& node : tree)
            {
                put(out, node.feature);
                put(out, node.left);
                put(out, node.right);
                put(out, node.missingGoesLeft);
                put(out, node.threshold);
                for (double value : node.values)
                    put(out, value);
            }
        }
        return out;
    }
};

class TreeTableFiles : public ::testing::Test
{
protected:
    nurvo::testing::ScratchFolder scratch{"nurvo-tree-"};
    // Bound from scratch, which has to stay declared first because members are initialised in
    // declaration order.
    const std::filesystem::path& folder = scratch.path();

    std::filesystem::path write(const std::string& bytes, const std::string& name = "table.tree")
    {
        const auto path = folder / name;
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before a caller opens it. Binary mode keeps newline bytes from being translated on
        // Windows.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    TreeTable load(const TableLayout& layout) { return TreeTable::load(write(layout.bytes())); }
};

TEST_F(TreeTableFiles, SingleLeafTreeGivesBasePlusItsValuesByKind)
{
    TableLayout layout;
    // 0.5 + 1.5 gives 2.0. One tree makes the average divide by 1, and the probability kind puts
    // the same 2.0 through the logistic function, giving about 0.881.
    layout.base = 0.5;
    layout.trees = {{leaf({1.5})}};
    layout.kind = TreeTable::sum;
    EXPECT_EQ(load(layout).evaluate({0.0, 0.0}), std::vector<double>{2.0});
    layout.kind = TreeTable::average;
    EXPECT_EQ(load(layout).evaluate({0.0, 0.0}), std::vector<double>{2.0});
    layout.kind = TreeTable::probability;
    EXPECT_DOUBLE_EQ(load(layout).evaluate({0.0, 0.0})[0], 1.0 / (1.0 + std::exp(-2.0)));
}

TEST_F(TreeTableFiles, AveragingDividesBaseWithTheLeafSums)
{
    TableLayout layout;
    layout.kind = TreeTable::average;
    layout.outputWidth = 2;
    // The base belongs to the dividend: added after the division it would give 4 and 5 instead.
    layout.base = 3.0;
    layout.trees = {{leaf({1.0, 2.0})}, {leaf({2.0, 4.0})}, {leaf({0.0, 0.0})}};
    const auto table = load(layout);
    EXPECT_EQ(table.trees.size(), 3u);
    EXPECT_EQ(table.evaluate({0.0, 0.0}), (std::vector<double>{2.0, 3.0})); // (3 + 3) / 3, (3 + 6) / 3
}

TEST_F(TreeTableFiles, WalksByThresholdAndMissingDirection)
{
    // Root splits feature 1 at 0.5: left is leaf 1 (10), right splits feature 0 at +infinity into 20 / 30.
    auto tree = [](std::uint32_t missingLeft) {
        // The 30 leaf is reached just by a NaN in feature 0, because a number, +infinity included,
        // is not above +infinity and goes left.
        return std::vector<NodeSpec>{split(1, 0.5, 1, 2, missingLeft), leaf({10.0}),
                                     split(0, infinity, 3, 4, 0), leaf({20.0}), leaf({30.0})};
    };
    TableLayout layout;
    layout.trees = {tree(0)};
    const auto missingRight = load(layout);
    layout.trees = {tree(1)};
    // This load overwrites the first table's file, so missingRight has to evaluate from memory.
    const auto missingLeft = load(layout);

    struct Case
    {
        std::vector<double> features;
        double right, left;
    };
    // With {1e308, 0.7}, 0.7 > 0.5 leads to node 2 and 1e308 <= infinity to node 3, giving 20.
    // With {0.0, NaN} the missing-right root also reaches 20 through node 2, while the
    // missing-left root ends at leaf 1 with 10.
    for (const Case& c : {Case{{0.0, 0.5}, 10.0, 10.0},       // equal to the threshold goes left
                          Case{{0.0, 0.5000001}, 20.0, 20.0},
                          Case{{1e308, 0.7}, 20.0, 20.0},      // +infinity threshold takes every number left
                          Case{{infinity, 0.7}, 20.0, 20.0},
                          Case{{-infinity, -infinity}, 10.0, 10.0},
                          Case{{nan, 0.7}, 30.0, 30.0},        // NaN at a missing-right node
                          Case{{0.0, nan}, 20.0, 10.0}})
    {
        SCOPED_TRACE(::testing::Message() << c.features[0] << ", " << c.features[1]);
        EXPECT_EQ(missingRight.evaluate(c.features)[0], c.right);
        EXPECT_EQ(missingLeft.evaluate(c.features)[0], c.left);
    }
}

TEST_F(TreeTableFiles, AveragingComparesInSinglePrecision)
{
    const double threshold = 0.1;
    const double above = std::nextafter(threshold, 1.0); // equal to the threshold once rounded to float
    ASSERT_EQ(static_cast<float>(above), static_cast<float>(threshold));
    TableLayout layout;
    layout.trees = {{split(0, static_cast<double>(static_cast<float>(threshold)), 1, 2, 0), leaf({1.0}), leaf({2.0})}};
    layout.kind = TreeTable::average;
    // Floats near 0.1 lie about 7.5e-9 apart, so the added 1e-12 is lost in rounding: averaging
    // sees equality and goes left to 1. The sum kind compares doubles, finds the input above the
    // threshold and goes right to 2.
    EXPECT_EQ(load(layout).evaluate({static_cast<double>(static_cast<float>(threshold)) + 1e-12, 0.0})[0], 1.0);
    layout.kind = TreeTable::sum;
    EXPECT_EQ(load(layout).evaluate({static_cast<double>(static_cast<float>(threshold)) + 1e-12, 0.0})[0], 2.0);
}

TEST_F(TreeTableFiles, RefusesAFeatureVectorOfAnotherWidth)
{
    const auto table = load(TableLayout{});
    for (const auto& features : {std::vector<double>{}, std::vector<double>{1.0}, std::vector<double>(3, 0.0)})
    {
        try
        {
            (void)table.evaluate(features);
            ADD_FAILURE() << "no error for " << features.size();
        }
        catch (const std::invalid_argument& error)
        {
            EXPECT_STREQ(error.what(), "tree input width");
        }
    }
}

TEST_F(TreeTableFiles, LeafFieldsAreKeptUnchecked)
{
    TableLayout layout;
    // Child indices outside the one-node tree, a direction of 5 and a NaN threshold all load at a
    // leaf, although an inner node with such values is refused.
    layout.trees = {{{-1, 77, 99, 5, nan, {4.0}}}};
    const auto table = load(layout);
    EXPECT_EQ(table.trees[0].nodes[0].left, 77u);
    EXPECT_EQ(table.trees[0].nodes[0].missingGoesLeft, 5u);
    EXPECT_EQ(table.evaluate({0.0, 0.0})[0], 4.0);
}

TEST_F(TreeTableFiles, AcceptsTheLimitsOfTheHeader)
{
    TableLayout layout;
    // The largest accepted sizes; 4097 features and 33 outputs are among the refused cases below.
    // Averaging is needed here because kinds 1 and 2 take a single output.
    layout.featureCount = 4096;
    layout.kind = TreeTable::average;
    layout.outputWidth = 32;
    layout.trees = {{leaf(std::vector<double>(32, 1.0))}};
    const auto table = load(layout);
    EXPECT_EQ(table.evaluate(std::vector<double>(4096, 0.0)), std::vector<double>(32, 1.0));
}

TEST_F(TreeTableFiles, RefusesEveryMalformedFile)
{
    // Apart from the empty file, the cases start from the valid default table and break the rule
    // they name. Cutting at 32 bytes leaves exactly the header, so a number appended there is read
    // as the first tree's node count. At 32 bytes a node, 4,000,000 nodes are 128,000,000 bytes,
    // still under 128 MiB, and 4,194,305 nodes are one over it.
    const std::vector<std::pair<const char*, std::function<std::string()>>> cases{
        {"wrong magic", [] { TableLayout s; s.magic = "NURVOTR2"; return s.bytes(); }},
        {"lower-case magic", [] { TableLayout s; s.magic = "nurvotr1"; return s.bytes(); }},
        {"kind 3", [] { TableLayout s; s.kind = 3; return s.bytes(); }},
        {"kind 1 with two outputs", [] { TableLayout s; s.outputWidth = 2; s.trees = {{leaf({1.0, 2.0})}}; return s.bytes(); }},
        {"kind 2 with two outputs", [] { TableLayout s; s.kind = 2; s.outputWidth = 2; s.trees = {{leaf({1.0, 2.0})}}; return s.bytes(); }},
        {"kind 0 with 33 outputs", [] { TableLayout s; s.kind = 0; s.outputWidth = 33; s.trees = {{leaf(std::vector<double>(33, 0.0))}}; return s.bytes(); }},
        {"output width 0", [] { TableLayout s; s.kind = 0; s.outputWidth = 0; s.trees = {{leaf({})}}; return s.bytes(); }},
        {"feature count 0", [] { TableLayout s; s.featureCount = 0; return s.bytes(); }},
        {"feature count 4097", [] { TableLayout s; s.featureCount = 4097; return s.bytes(); }},
        {"tree count 0", [] { TableLayout s; s.trees = {}; return s.bytes(); }},
        {"tree count 8193", [] { TableLayout s; s.treeCount = 8193; return s.bytes(); }},
        {"infinite base", [] { TableLayout s; s.base = infinity; return s.bytes(); }},
        {"NaN base", [] { TableLayout s; s.base = nan; return s.bytes(); }},
        {"node count 0", [] { TableLayout s; s.trees = {{}}; return s.bytes(); }},
        {"child equal to its node", [] { TableLayout s; s.trees = {{split(0, 0.0, 0, 1, 0), leaf({1.0})}}; return s.bytes(); }},
        {"child beyond the tree", [] { TableLayout s; s.trees = {{split(0, 0.0, 1, 2, 0), leaf({1.0})}}; return s.bytes(); }},
        {"feature beyond the count", [] { TableLayout s; s.trees = {{split(2, 0.0, 1, 2, 0), leaf({1.0}), leaf({2.0})}}; return s.bytes(); }},
        {"feature -2", [] { TableLayout s; s.trees = {{split(-2, 0.0, 1, 2, 0), leaf({1.0}), leaf({2.0})}}; return s.bytes(); }},
        {"missingGoesLeft 2", [] { TableLayout s; s.trees = {{split(0, 0.0, 1, 2, 2), leaf({1.0}), leaf({2.0})}}; return s.bytes(); }},
        {"NaN threshold at an inner node", [] { TableLayout s; s.trees = {{split(0, nan, 1, 2, 0), leaf({1.0}), leaf({2.0})}}; return s.bytes(); }},
        {"infinite leaf value", [] { TableLayout s; s.trees = {{leaf({infinity})}}; return s.bytes(); }},
        {"NaN inner value", [] { TableLayout s; auto n = split(0, 0.0, 1, 2, 0); n.values = {nan}; s.trees = {{n, leaf({1.0}), leaf({2.0})}}; return s.bytes(); }},
        {"one byte appended", [] { return TableLayout{}.bytes() + '\0'; }},
        {"last byte removed", [] { auto b = TableLayout{}.bytes(); b.pop_back(); return b; }},
        {"header only", [] { return TableLayout{}.bytes().substr(0, 32); }},
        {"empty file", [] { return std::string(); }},
        {"more trees than stored", [] { TableLayout s; s.treeCount = 2; return s.bytes(); }},
        // A few bytes claiming nearly 128 MiB of nodes must not allocate them.
        {"node count beyond the file", [] { TableLayout s; auto b = s.bytes().substr(0, 32); TableLayout::put(b, std::uint32_t{4000000}); return b; }},
        {"node count beyond 128 MiB", [] { TableLayout s; auto b = s.bytes().substr(0, 32); TableLayout::put(b, std::uint32_t{4194305}); return b; }},
    };
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE(name);
        // Opening truncates the shared file, so a short case keeps no tail of the longer one
        // before it.
        const auto path = write(bytes());
        try
        {
            (void)TreeTable::load(path);
            ADD_FAILURE() << "loaded";
        }
        catch (const ModelError& error)
        {
            EXPECT_STREQ(error.what(), "invalid tree table");
        }
    }
}

TEST_F(TreeTableFiles, RefusesWhatIsNotAReadableFile)
{
    for (const auto& path : {folder / "absent.tree", folder})
    {
        SCOPED_TRACE(path.string());
        try
        {
            (void)TreeTable::load(path);
            ADD_FAILURE() << "loaded";
        }
        catch (const ModelError& error)
        {
            EXPECT_STREQ(error.what(), "invalid tree table");
        }
    }
}

TEST_F(TreeTableFiles, TotalSizeLimitCountsEveryTree)
{
    // Single-output leaves take 32 bytes each: two trees of 2,097,152 nodes make exactly 128 MiB, and one
    // node more fails although the file holds it.
    std::string node;
    TableLayout::put(node, std::int32_t{-1});
    for (int field = 0; field < 3; ++field)
        TableLayout::put(node, std::uint32_t{0});
    TableLayout::put(node, 0.0);
    TableLayout::put(node, 1.0);
    std::string block;
    // 65,536 nodes of 32 bytes make a 2 MiB block, so a 64 MiB tree takes 32 writes.
    for (int i = 0; i < 65536; ++i)
        block += node;

    auto writeTable = [&](std::uint32_t secondTreeNodes) {
        TableLayout layout;
        layout.treeCount = 2;
        // Without trees, bytes() gives the header alone, still claiming two; the nodes are
        // streamed after it.
        layout.trees = {};
        const auto path = folder / "large.tree";
        std::ofstream out(path, std::ios::binary);
        out << layout.bytes();
        for (std::uint32_t nodes : {2097152u, secondTreeNodes})
        {
            std::string count;
            TableLayout::put(count, nodes);
            out << count;
            for (std::uint32_t i = 0; i < nodes / 65536; ++i)
                out << block;
            for (std::uint32_t i = 0; i < nodes % 65536; ++i)
                out << node;
        }
        // Leaving the lambda destroys out, which flushes and closes the file before the caller
        // loads it.
        return path;
    };

    // The limit covers nodes alone: this file is 40 bytes over 128 MiB with its header and two
    // counts, and loads. Both roots are leaves of 1, hence the 2.
    const auto table = TreeTable::load(writeTable(2097152));
    EXPECT_EQ(table.evaluate({0.0, 0.0})[0], 2.0);
    // Neither tree passes 128 MiB by itself, so the refusal depends on a total carried from one
    // tree to the next.
    try
    {
        (void)TreeTable::load(writeTable(2097153));
        ADD_FAILURE() << "loaded";
    }
    catch (const ModelError& error)
    {
        EXPECT_STREQ(error.what(), "invalid tree table");
    }
}

} // namespace
} // namespace nurvo::engine1
