#pragma once

#include "platform/TextCodes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zv::updatenotice
{

using nurvo::platform::appendUtf8;
using nurvo::platform::isValidUtf8;

// The code points of valid UTF-8 text; empty for invalid text.
std::vector<char32_t> decodeUtf8(std::string_view bytes);

} // namespace zv::updatenotice
