#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace nurvo::testing
{

// Replaces the file with the text, byte for byte.
inline void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The file's bytes; empty when it cannot be read.
inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace nurvo::testing
