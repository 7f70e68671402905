/*
 * Converts between bytes and text forms: UTF-8 to code points and back, and hexadecimal digits to
 * bytes. isValidUtf8 steps through its input with decodeUtf8At, and bytesFromHexText takes its
 * digit values from hexDigitValue.
 */
#include "platform/TextCodes.h"

#include <cctype>

namespace nurvo::platform
{

bool decodeUtf8At(std::string_view bytes, std::size_t& at, char32_t& codePoint)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80)
    {
        codePoint = lead;
        ++at;
        return true;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // The lead byte gives the length, the first payload bits and the smallest value that needs
    // this length. E2 82 AC starts with value 2, then becomes 0x82 and finally 0x20AC.
    if ((lead & 0xE0) == 0xC0)
        length = 2, value = lead & 0x1F, minimum = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, value = lead & 0x0F, minimum = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, value = lead & 0x07, minimum = 0x10000;
    else
        return false;
    // Comparing with the bytes that remain keeps the loop below from reading past the end.
    if (bytes.size() - at < length)
        return false;
    for (std::size_t i = 1; i < length; ++i)
    {
        const auto next = static_cast<unsigned char>(bytes[at + i]);
        if ((next & 0xC0) != 0x80)
            return false;
        value = (value << 6) | (next & 0x3F);
    }
    // C0 AF has the right bit pattern but yields 0x2F, below the minimum 0x80, so it is refused as
    // overlong.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return false;
    codePoint = value;
    at += length;
    return true;
}

bool isValidUtf8(std::string_view bytes)
{
    std::size_t at = 0;
    char32_t codePoint = 0;
    while (at < bytes.size())
        if (!decodeUtf8At(bytes, at, codePoint))
            return false;
    return true;
}

void appendUtf8(std::string& out, char32_t codePoint)
{
    if (codePoint < 0x80)
        out += static_cast<char>(codePoint);
    else if (codePoint < 0x800)
    {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else if (codePoint < 0x10000)
    {
        // 0x20AC splits into 2, 2 and 0x2C, which gives E2 82 AC.
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> bytesFromHexText(std::string_view text)
{
    std::string bytes;
    // Holds the first digit of a byte until its second arrives; -1 means that none is waiting. For
    // "4 1" it holds 4 across the space, then 4 * 16 + 1 gives byte 65.
    int high = -1;
    for (const char c : text)
    {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        if (high < 0)
            high = digit;
        else
        {
            bytes += static_cast<char>(high * 16 + digit);
            high = -1;
        }
    }
    // A digit still waiting here has no partner. Empty or blank text gets past this and gives an
    // empty string, not nullopt.
    if (high >= 0)
        return std::nullopt;
    return bytes;
}

} // namespace nurvo::platform
