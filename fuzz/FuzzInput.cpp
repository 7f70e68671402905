/*
 * Gives the fuzz targets that need a real file one temporary folder per process and writes each
 * input into it. A failed write aborts, so no target reads a stale or partial file.
 */
#include "fuzz/FuzzInput.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace nurvo::fuzz
{

namespace
{

struct Scratch
{
    Scratch()
    {
        // mkdtemp overwrites the X characters in place, so it needs a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "nurvo-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch folder for the fuzz inputs");
        folder = pattern;
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
};

} // namespace

const std::filesystem::path& scratchFolder()
{
    static const Scratch scratch;
    return scratch.folder;
}

std::filesystem::path writeInput(std::string_view name, const std::uint8_t* data, std::size_t size)
{
    const auto path = scratchFolder() / name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // fclose comes first so that the file is closed even after a short write.
    if (std::fclose(file) != 0 || !written)
        std::abort();
    return path;
}

} // namespace nurvo::fuzz
