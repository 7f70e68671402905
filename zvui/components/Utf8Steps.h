#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zvui
{

// Code point steps over UTF-8 that may be malformed: a lead byte with all its continuation bytes is one code
// point; a lead byte missing some, a stray continuation byte and any other byte each count as one byte.
std::size_t nextCodePointBoundary(std::string_view text, std::size_t offset);
std::size_t previousCodePointBoundary(std::string_view text, std::size_t offset);
std::size_t countCodePoints(std::string_view text);
// The byte length of the first count code points.
std::size_t prefixOfCodePoints(std::string_view text, std::size_t count);
// 0, the end, or a byte that is not a continuation byte.
bool isCodePointStart(std::string_view text, std::size_t offset);

} // namespace zvui
