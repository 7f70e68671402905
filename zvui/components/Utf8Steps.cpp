#include "zvui/components/Utf8Steps.h"

#include <algorithm>

namespace zvui
{

namespace
{
bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

std::size_t sequenceLength(unsigned char lead)
{
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

bool completeSequenceAt(std::string_view text, std::size_t offset, std::size_t& length)
{
    length = sequenceLength(static_cast<unsigned char>(text[offset]));
    if (length == 1 || offset + length > text.size())
        return false;
    for (std::size_t index = 1; index < length; ++index)
        if (!isContinuation(static_cast<unsigned char>(text[offset + index])))
            return false;
    return true;
}
} // namespace

std::size_t nextCodePointBoundary(std::string_view text, std::size_t offset)
{
    if (offset >= text.size())
        return text.size();
    std::size_t length = 1;
    if (completeSequenceAt(text, offset, length))
        return offset + length;
    return offset + 1;
}

std::size_t previousCodePointBoundary(std::string_view text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    if (offset == 0)
        return 0;
    std::size_t start = offset - 1;
    while (start > 0 && isContinuation(static_cast<unsigned char>(text[start])))
        --start;
    std::size_t length = 1;
    if (completeSequenceAt(text, start, length) && start + length == offset)
        return start;
    return offset - 1;
}

std::size_t countCodePoints(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t offset = 0; offset < text.size(); offset = nextCodePointBoundary(text, offset))
        ++count;
    return count;
}

std::size_t prefixOfCodePoints(std::string_view text, std::size_t count)
{
    std::size_t offset = 0;
    for (std::size_t taken = 0; taken < count && offset < text.size(); ++taken)
        offset = nextCodePointBoundary(text, offset);
    return offset;
}

bool isCodePointStart(std::string_view text, std::size_t offset)
{
    if (offset == 0 || offset == text.size())
        return true;
    return offset < text.size() && !isContinuation(static_cast<unsigned char>(text[offset]));
}

} // namespace zvui
