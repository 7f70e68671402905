#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace nurvo::engine1
{

// One table of "selectors.bin": a byte offset from the start of the file and a byte length.
struct SelectorSlice
{
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    constexpr std::uint64_t end() const { return offset + length; }
    bool operator==(const SelectorSlice&) const = default;
};

// The readers open "selectors.bin" in the model folder afresh on every call and read one slice. Every
// failure (no file, an unreadable one, a slice that reaches past the end of the file, a length that is not
// a whole number of elements) throws ModelError "invalid selector table"; nothing partial is
// returned. Values are little-endian.
std::vector<std::uint8_t> loadSelectorBytes(const std::filesystem::path& modelFolder, SelectorSlice slice);
std::vector<float> loadSelectors32(const std::filesystem::path& modelFolder, SelectorSlice slice);
std::vector<double> loadSelectors64(const std::filesystem::path& modelFolder, SelectorSlice slice);

// The tables in use, back to back without gaps from byte 0 to selectorFileSize.
namespace selectors
{

inline constexpr std::uint64_t selectorFileSize = 47055499;
inline constexpr std::uint64_t referenceRows = 1457;
inline constexpr std::uint64_t projectedWidth = 48;

// The selector step's four feature groups, 64-bit floats.
struct SelectorGroup
{
    SelectorSlice centre;
    SelectorSlice scale;
    SelectorSlice reference; // referenceRows x size
    SelectorSlice projection; // size x projectedWidth
    SelectorSlice projected; // referenceRows x projectedWidth
    std::uint64_t size = 0;
};

constexpr SelectorGroup selectorGroup(std::uint64_t offset, std::uint64_t size)
{
    const SelectorSlice centre{offset, 8 * size};
    const SelectorSlice scale{centre.end(), 8 * size};
    const SelectorSlice reference{scale.end(), 8 * size * referenceRows};
    const SelectorSlice projection{reference.end(), 8 * size * projectedWidth};
    const SelectorSlice projected{projection.end(), 8 * referenceRows * projectedWidth};
    return {centre, scale, reference, projection, projected, size};
}

inline constexpr std::array<SelectorGroup, 4> groups{selectorGroup(0, 1152), selectorGroup(14448000, 1152),
                                                     selectorGroup(28896000, 1152), selectorGroup(43344000, 256)};
// Bytes, row r's class c at 3r + c.
inline constexpr SelectorSlice classFlags{46989824, 3 * referenceRows};
// 64-bit floats, row r's class c at 3r + c.
inline constexpr SelectorSlice labels{46994195, 8 * 3 * referenceRows};

// Normalisation tables of head models, 32-bit floats: centre and scale of each head, alternating.
struct HeadTables
{
    std::uint64_t offset = 0;
    std::uint64_t featureCount = 0;
    int heads = 0;

    constexpr SelectorSlice centre(int head) const
    {
        return {offset + static_cast<std::uint64_t>(head) * 8 * featureCount, 4 * featureCount};
    }
    constexpr SelectorSlice scale(int head) const { return {centre(head).end(), 4 * featureCount}; }
    constexpr std::uint64_t end() const { return scale(heads - 1).end(); }
};

inline constexpr HeadTables shuffleTables{47029163, 189, 4};
inline constexpr HeadTables guardTables{47035211, 93, 4};
inline constexpr HeadTables replaceTables{47038187, 75, 4};
inline constexpr HeadTables bothTables{47040587, 277, 4};
inline constexpr HeadTables levelTables{47049451, 252, 3}; // the level-choice heads env-351 to env-353

} // namespace selectors
} // namespace nurvo::engine1
