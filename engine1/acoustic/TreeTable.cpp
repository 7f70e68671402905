/*
 * Loads an ensemble of decision trees from a binary file and evaluates it on a feature vector. The
 * constructor refuses a table that breaks its limits with ModelError, and evaluate relies on that
 * when it follows node indices without checking them. Each tree is walked from node 0 to a leaf,
 * whose outputWidth values are added to base; kind then selects the mean, the logistic function or
 * the plain sum.
 */
#include "engine1/acoustic/TreeTable.h"

#include "engine/analysis/Errors.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace nurvo::engine1
{
namespace
{

// Numbers and whole nodes are read straight from the file's bytes into memory, with no byte
// swapping.
static_assert(std::endian::native == std::endian::little, "tree tables are little-endian");

constexpr char magic[8] = {'N', 'U', 'R', 'V', 'O', 'T', 'R', '1'};
// With one output a node counts 24 + 8 = 32 bytes, so the limit allows 4,194,304 nodes over the
// whole table.
constexpr std::uint64_t largestTableBytes = 134217728; // all nodes with their values

[[noreturn]] void refuse() { throw ModelError("invalid tree table"); }

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

class Reader
{
public:
    // If opening or measuring the file fails, remainingBytes stays 0 and the first read refuses
    // the table.
    explicit Reader(const std::filesystem::path& path) : file(std::fopen(path.c_str(), "rb"))
    {
        if (file && std::fseek(file.get(), 0, SEEK_END) == 0)
        {
            const long size = std::ftell(file.get());
            if (size >= 0 && std::fseek(file.get(), 0, SEEK_SET) == 0)
                remainingBytes = static_cast<std::uint64_t>(size);
        }
    }

    void bytes(void* target, std::size_t size)
    {
        if (!file || size > remainingBytes || std::fread(target, 1, size, file.get()) != size)
            refuse();
        remainingBytes -= size;
    }

    // Lets a count be checked against what the file can still hold before anything is allocated for it.
    std::uint64_t remaining() const { return remainingBytes; }

    template <typename Value>
    Value read()
    {
        Value value;
        bytes(&value, sizeof value);
        return value;
    }

    bool atEnd() { return file && std::fgetc(file.get()) == EOF && !std::ferror(file.get()); }

private:
    std::unique_ptr<std::FILE, FileCloser> file;
    std::uint64_t remainingBytes = 0;
};

// Both children must come after their parent, so each step of evaluate raises the index and the
// walk must end; the last node can only be a leaf.
bool validInnerNode(const TreeNode& node, std::uint32_t index, std::uint32_t nodeCount, std::uint32_t featureCount)
{
    return node.feature >= 0 && static_cast<std::uint32_t>(node.feature) < featureCount && node.left > index
           && node.right > index && node.left < nodeCount && node.right < nodeCount && node.missingGoesLeft <= 1
           && !std::isnan(node.threshold);
}

} // namespace

TreeTable::TreeTable(const std::filesystem::path& path)
{
    Reader reader(path);
    char header[8];
    reader.bytes(header, sizeof header);
    if (std::memcmp(header, magic, sizeof magic) != 0)
        refuse();
    kind = reader.read<std::uint32_t>();
    featureCount = reader.read<std::uint32_t>();
    outputWidth = reader.read<std::uint32_t>();
    const auto treeCount = reader.read<std::uint32_t>();
    base = reader.read<double>();
    // Subtracting 1 from an unsigned 0 wraps to 4294967295, so these tests refuse zero as well: 1
    // to 4096 features, 1 to 8192 trees and 1 to 32 outputs pass. Only the average kind may have
    // more than one output.
    if (kind > probability || featureCount - 1 > 4095 || treeCount - 1 > 8191 || outputWidth - 1 > 31
        || (kind != average && outputWidth != 1) || !std::isfinite(base))
        refuse();

    if (static_cast<std::uint64_t>(treeCount) * sizeof(std::uint32_t) > reader.remaining())
        refuse();
    trees.resize(treeCount);
    std::uint64_t totalBytes = 0;
    for (auto& tree : trees)
    {
        const auto nodeCount = reader.read<std::uint32_t>();
        if (nodeCount == 0)
            refuse();
        totalBytes += static_cast<std::uint64_t>(nodeCount) * (8 * static_cast<std::uint64_t>(outputWidth) + 24);
        const std::uint64_t treeBytes
            = static_cast<std::uint64_t>(nodeCount) * (8 * static_cast<std::uint64_t>(outputWidth) + 24);
        // Checked before the resizes, so a count larger than the file can back is refused before
        // memory is taken for it.
        if (totalBytes > largestTableBytes || treeBytes > reader.remaining())
            refuse();
        tree.nodes.resize(nodeCount);
        tree.values.resize(static_cast<std::size_t>(nodeCount) * outputWidth);
        for (std::uint32_t i = 0; i < nodeCount; ++i)
        {
            TreeNode& node = tree.nodes[i];
            reader.bytes(&node, sizeof node);
            // A feature of -1 marks a leaf; other negative values fail in validInnerNode.
            if (node.feature != -1 && !validInnerNode(node, i, nodeCount, featureCount))
                refuse();
            double* values = tree.values.data() + static_cast<std::size_t>(i) * outputWidth;
            reader.bytes(values, sizeof(double) * outputWidth);
            for (std::uint32_t k = 0; k < outputWidth; ++k)
                if (!std::isfinite(values[k]))
                    refuse();
        }
    }
    // Bytes after the last tree make the table invalid too.
    if (!reader.atEnd())
        refuse();
}

std::vector<double> TreeTable::evaluate(const std::vector<double>& features) const
{
    if (features.size() != featureCount)
        throw std::invalid_argument("tree input width");
    std::vector<double> out(outputWidth, base);
    for (const auto& tree : trees)
    {
        std::uint32_t n = 0;
        while (tree.nodes[n].feature >= 0)
        {
            const TreeNode& node = tree.nodes[n];
            // For the average kind, 0.1 becomes about 0.1000000015 below and so goes right at a
            // threshold of 0.1.
            double value = features[static_cast<std::size_t>(node.feature)];
            // Averaging ensembles were trained on single-precision features.
            if (kind == average)
                value = static_cast<double>(static_cast<float>(value));
            // NaN would fail the comparison and go right at every node, so the node's own flag
            // decides instead.
            if (std::isnan(value))
                n = node.missingGoesLeft != 0 ? node.left : node.right;
            else
                n = value <= node.threshold ? node.left : node.right;
        }
        const double* values = tree.values.data() + static_cast<std::size_t>(n) * outputWidth;
        for (std::uint32_t k = 0; k < outputWidth; ++k)
            out[k] += values[k];
    }
    switch (kind)
    {
    case average:
        // The base is divided along with the leaves: base 1 with leaves 2 and 3 gives (1 + 2 + 3)
        // / 2 = 3.
        for (double& value : out)
            value /= static_cast<double>(trees.size());
        break;
    case probability:
        // Maps the sum to the range 0 to 1; a sum of 0 gives 0.5.
        out[0] = 1.0 / (std::exp(-out[0]) + 1.0);
        break;
    default:
        break;
    }
    return out;
}

} // namespace nurvo::engine1
