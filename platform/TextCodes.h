#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nurvo::platform
{

// Reads the UTF-8 sequence at bytes[at] (at < bytes.size()) into codePoint and moves at past it; false, with
// both left alone, for a stray continuation byte, an overlong form, a surrogate, a value above U+10FFFF or a
// truncated sequence.
bool decodeUtf8At(std::string_view bytes, std::size_t& at, char32_t& codePoint);

// Strict UTF-8 as decodeUtf8At reads it. NUL bytes are valid here; callers that refuse them check separately.
bool isValidUtf8(std::string_view bytes);

// Appends one code point (the caller passes a valid one) as UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

// The value of one hexadecimal digit of either case; -1 for any other character.
int hexDigitValue(char c);

// The bytes that hexadecimal text spells, two digits a byte, whitespace anywhere ignored; none for any other
// character or an odd number of digits.
std::optional<std::string> bytesFromHexText(std::string_view text);

} // namespace nurvo::platform
