#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

namespace zv::settings
{

enum class TextSize : std::int32_t
{
    Default = 0,
    Large = 1,
    ExtraLarge = 2,
};

struct TextSizeRow
{
    TextSize value;
    std::string_view key;   // as stored in "renderer.settings"
    std::string_view label; // as shown in the menu
    float scale;
};

inline constexpr std::array<TextSizeRow, 3> textSizes{{
    {TextSize::Default, "default", "Default", 1.0f},
    {TextSize::Large, "large", "Large", 1.15f},
    {TextSize::ExtraLarge, "xlarge", "Extra Large", 1.3f},
}};

// Shared by every editor of the process; any of them may change them, all of them read them.
extern std::atomic<std::int32_t> currentTextSize;
// Incremented whenever currentTextSize takes a different value; editors compare it with the value they last
// laid out for.
extern std::atomic<std::int32_t> textSizeRevision;
extern std::atomic<bool> tooltipsEnabled;

// The current text size as an index into textSizes: anything outside 0..2 counts as the default.
int textSizeIndex();
// The multiplier of every text measurement at the current text size.
float textScale();
// Stores a text size (0..2); raises the revision only when the value changes. True when it changed.
bool setTextSize(int size);
// The row of a stored key; unknown keys read as the default size.
int textSizeFromKey(std::string_view key);

} // namespace zv::settings
