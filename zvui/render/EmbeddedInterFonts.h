#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zvui::jucehost
{

// One font the renderer may use. The bytes must outlive every collection made from it: FreeType reads
// them in place.
struct EmbeddedFont
{
    std::string family;
    int32_t weight = 400;
    std::span<const uint8_t> data;
    std::string fallbackFamily;
};

// The six faces of "Inter" (weights 300 to 800) kept in the program's read-only data.
std::vector<EmbeddedFont> embeddedInterFonts();

} // namespace zvui::jucehost
