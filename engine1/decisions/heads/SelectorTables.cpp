#include "engine1/decisions/heads/SelectorTables.h"

#include "engine/analysis/Errors.h"

#include <bit>
#include <fstream>

namespace nurvo::engine1
{
namespace
{

static_assert(std::endian::native == std::endian::little, "selector tables are read as they are stored");

[[noreturn]] void invalidTable() { throw ModelError("invalid selector table"); }

// The slice's values, read with one call into a vector sized in advance. The slice is checked against the
// file's length first, so a slice past the end (also one of length 0) is refused and a huge length never
// becomes a huge allocation.
template <typename T>
std::vector<T> readSlice(const std::filesystem::path& modelFolder, SelectorSlice slice)
{
    if (slice.length % sizeof(T) != 0)
        invalidTable();
    std::ifstream stream(modelFolder / "selectors.bin", std::ios::binary);
    if (!stream.seekg(0, std::ios::end))
        invalidTable();
    const auto fileSize = static_cast<std::streamoff>(stream.tellg());
    if (fileSize < 0 || slice.offset > static_cast<std::uint64_t>(fileSize)
        || slice.length > static_cast<std::uint64_t>(fileSize) - slice.offset)
        invalidTable();

    std::vector<T> values(slice.length / sizeof(T));
    stream.seekg(static_cast<std::streamoff>(slice.offset));
    stream.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(slice.length));
    if (!stream)
        invalidTable();
    return values;
}

} // namespace

std::vector<std::uint8_t> loadSelectorBytes(const std::filesystem::path& modelFolder, SelectorSlice slice)
{
    return readSlice<std::uint8_t>(modelFolder, slice);
}

std::vector<float> loadSelectors32(const std::filesystem::path& modelFolder, SelectorSlice slice)
{
    return readSlice<float>(modelFolder, slice);
}

std::vector<double> loadSelectors64(const std::filesystem::path& modelFolder, SelectorSlice slice)
{
    return readSlice<double>(modelFolder, slice);
}

} // namespace nurvo::engine1
