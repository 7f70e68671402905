#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace nurvo::engine1
{

// One node record exactly as stored in a tree table file (24 bytes, little-endian).
struct TreeNode
{
    std::int32_t feature = 0; // -1 marks a leaf
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    std::uint32_t missingGoesLeft = 0;
    double threshold = 0.0;
};
static_assert(sizeof(TreeNode) == 24, "tree nodes are read straight from the file");

struct Tree
{
    std::vector<TreeNode> nodes;
    std::vector<double> values; // outputWidth values per node, node n's at n * outputWidth
};

// An ensemble of binary decision trees from a ".tree" file (magic "NURVOTR1"). Immutable once loaded, so one
// table may be evaluated from several threads at once.
class TreeTable
{
public:
    enum Kind : std::uint32_t
    {
        average = 0,     // up to 32 outputs, divided by the tree count
        sum = 1,         // one output
        probability = 2, // one output through the logistic function
    };

    // Throws ModelError "invalid tree table" (a std::runtime_error) for a missing, unreadable, malformed, truncated or
    // overlong file; nothing of a failed load survives.
    explicit TreeTable(const std::filesystem::path& path);
    static TreeTable load(const std::filesystem::path& path) { return TreeTable(path); }

    // outputWidth values; throws std::invalid_argument "tree input width" unless features has featureCount
    // entries. NaN features follow each node's missing-value direction.
    std::vector<double> evaluate(const std::vector<double>& features) const;

    std::vector<Tree> trees;
    std::uint32_t kind = 0;
    std::uint32_t featureCount = 0;
    std::uint32_t outputWidth = 0;
    double base = 0.0;
};

} // namespace nurvo::engine1
