#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zvui
{

// Strict UTF-8: overlong forms, surrogates, values above 0x10FFFF and truncated sequences make the whole text
// invalid (none). Empty input gives an empty list.
std::optional<std::vector<char32_t>> decodeUtf8(std::string_view bytes);
// Appends one code point (the caller passes a valid one) as UTF-8.
void appendUtf8(std::string& out, char32_t c);

} // namespace zvui
