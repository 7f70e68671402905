#pragma once

#include "platform/TextCodes.h"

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
using nurvo::platform::appendUtf8;

} // namespace zvui
