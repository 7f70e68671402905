/*
 * Checks the selector readers on small files in a scratch folder, and the map of tables by
 * arithmetic alone. The reader tests write "selectors.bin", read slices from it and expect each
 * refusal to carry the same ModelError message. The map test opens no file: it walks the slices in
 * file order and compares each offset with the end of the slice before.
 */
#include "engine1/decisions/heads/SelectorTables.h"

#include "engine/analysis/Errors.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace nurvo::engine1
{
namespace
{

// The temporary stream closes at the end of the statement, so the bytes are written out before a
// reader opens the file.
void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Copies the values as they lie in memory, which is also how the readers take them back.
template <typename T>
std::string bytesOf(std::initializer_list<T> values)
{
    std::string bytes(values.size() * sizeof(T), '\0');
    std::memcpy(bytes.data(), std::data(values), bytes.size());
    return bytes;
}

// Only ModelError is caught here; another exception leaves the helper and fails the test.
void expectRefused(const std::function<void()>& read, const std::string& what)
{
    try
    {
        read();
        ADD_FAILURE() << what << " was accepted";
    }
    catch (const ModelError& error)
    {
        EXPECT_STREQ(error.what(), "invalid selector table") << what;
    }
}

TEST(SelectorTables, EachReaderTakesItsSliceAtAnyOffset)
{
    testing::ScratchFolder folder;
    // Tables start at odd offsets: one byte, three floats, two doubles.
    writeFile(folder / "selectors.bin",
              std::string("\x07", 1) + bytesOf<float>({1.5f, -2.0f, 3.25f}) + bytesOf<double>({-0.125, 1e300}));
    EXPECT_EQ(loadSelectorBytes(folder.path(), {0, 1}), std::vector<std::uint8_t>{7});
    // The floats fill bytes 1 to 12 and the doubles bytes 13 to 28, so the file is 29 bytes long.
    EXPECT_EQ(loadSelectors32(folder.path(), {1, 12}), (std::vector<float>{1.5f, -2.0f, 3.25f}));
    EXPECT_EQ(loadSelectors64(folder.path(), {13, 16}), (std::vector<double>{-0.125, 1e300}));
    EXPECT_EQ(loadSelectors64(folder.path(), {29, 0}), std::vector<double>{}); // empty, ending at the end
    EXPECT_EQ(loadSelectorBytes(folder.path(), {3, 0}), std::vector<std::uint8_t>{});
}

TEST(SelectorTables, MissingFilesShortFilesAndPartialElementsAreRefused)
{
    testing::ScratchFolder folder;
    // Even an empty slice needs the file, because its length is checked against the file's size.
    for (const SelectorSlice slice : {SelectorSlice{0, 0}, SelectorSlice{0, 8}})
    {
        expectRefused([&] { loadSelectorBytes(folder.path(), slice); }, "bytes of a missing file");
        expectRefused([&] { loadSelectors32(folder.path(), slice); }, "floats of a missing file");
        expectRefused([&] { loadSelectors64(folder.path(), slice); }, "doubles of a missing file");
    }

    writeFile(folder / "selectors.bin", std::string(2000, '\0'));
    EXPECT_EQ(loadSelectorBytes(folder.path(), {10, 1010}).size(), 1010u);
    // Both slices lie within the 2,000 bytes, so only the element size refuses them: 1,010 leaves
    // 2 over when divided by 4, and 1,012 leaves 4 over when divided by 8.
    expectRefused([&] { loadSelectors32(folder.path(), {10, 1010}); }, "1,010 bytes as floats");
    expectRefused([&] { loadSelectors64(folder.path(), {10, 1012}); }, "1,012 bytes as doubles");
    EXPECT_EQ(loadSelectors64(folder.path(), {1000, 1000}).size(), 125u);
    expectRefused([&] { loadSelectors64(folder.path(), {1000, 1008}); }, "a slice one element past the end");
    expectRefused([&] { loadSelectorBytes(folder.path(), {1000, 1001}); }, "a slice one byte past the end");
    expectRefused([&] { loadSelectorBytes(folder.path(), {2001, 0}); }, "an empty slice past the end");
    // The length is 2^64 - 5, so offset plus length would wrap to 3 and seem to fit. The reader
    // compares the length with the 1,992 bytes left after the offset instead.
    expectRefused([&] { loadSelectorBytes(folder.path(), {8, ~std::uint64_t{0} - 4}); }, "a length that wraps");
}

// The slices in use lie back to back from byte 0 to the end of the file, in file order.
TEST(SelectorTables, TheSliceMapCoversTheFileWithoutGaps)
{
    using namespace selectors;
    std::vector<SelectorSlice> slices;
    for (const auto& group : groups)
        slices.insert(slices.end(), {group.centre, group.scale, group.reference, group.projection, group.projected});
    slices.push_back(classFlags);
    slices.push_back(labels);
    for (const auto& tables : {shuffleTables, guardTables, replaceTables, bothTables, levelTables})
        for (int head = 0; head < tables.heads; ++head)
            slices.insert(slices.end(), {tables.centre(head), tables.scale(head)});
    std::uint64_t position = 0;
    for (const auto& slice : slices)
    {
        EXPECT_EQ(slice.offset, position);
        position = slice.end();
    }
    EXPECT_EQ(position, selectorFileSize);

    // Group 1 starts at 14448000; its centre and scale take 8 * 1152 = 9216 bytes each, which
    // gives 14466432, and the reference takes 9216 * 1457 = 13427712.
    EXPECT_EQ(groups[1].reference, (SelectorSlice{14466432, 13427712}));
    EXPECT_EQ(groups[3].projected, (SelectorSlice{46430336, 559488}));
    // Two earlier heads take 2 * 8 * 189 = 3024 bytes and head 2's own centre 756, so the scale
    // starts at 47029163 + 3780 = 47032943.
    EXPECT_EQ(shuffleTables.scale(2), (SelectorSlice{47032943, 756}));
    EXPECT_EQ(bothTables.centre(3), (SelectorSlice{47047235, 1108}));
    EXPECT_EQ(levelTables.scale(2), (SelectorSlice{47054491, 1008}));
}

} // namespace
} // namespace nurvo::engine1
