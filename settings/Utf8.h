#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zv::updatenotice
{

// Strict UTF-8: no stray continuation bytes, overlong forms, surrogates, values above U+10FFFF or
// truncated sequences. NUL bytes are valid here; callers that refuse them check separately.
bool isValidUtf8(std::string_view bytes);

// The code points of valid UTF-8 text; empty for invalid text.
std::vector<char32_t> decodeUtf8(std::string_view bytes);

void appendUtf8(std::string& out, char32_t codePoint);

} // namespace zv::updatenotice
