#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace nurvo::fuzz
{

// A private folder of this fuzzing process, made on first use and removed when the process ends.
const std::filesystem::path& scratchFolder();

// Writes the input as scratchFolder()/name, replacing what an earlier input left, and returns that path.
std::filesystem::path writeInput(std::string_view name, const std::uint8_t* data, std::size_t size);

} // namespace nurvo::fuzz
