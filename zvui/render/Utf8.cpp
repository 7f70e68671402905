/*
 * Decodes the whole text or nothing; the loop ends because each successful step moves the position
 * on, and one code point per byte is the most it can need.
 */
#include "zvui/render/Utf8.h"

namespace zvui
{

std::optional<std::vector<char32_t>> decodeUtf8(std::string_view bytes)
{
    std::vector<char32_t> result;
    result.reserve(bytes.size());
    std::size_t at = 0;
    char32_t codePoint = 0;
    while (at < bytes.size())
    {
        if (!nurvo::platform::decodeUtf8At(bytes, at, codePoint))
            return std::nullopt;
        result.push_back(codePoint);
    }
    return result;
}

} // namespace zvui
