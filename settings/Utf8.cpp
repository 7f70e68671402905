/*
 * Turns UTF-8 bytes into code points, all or nothing: one bad sequence discards what was decoded
 * before it, so an empty result means empty or invalid text.
 */
#include "settings/Utf8.h"

namespace zv::updatenotice
{

std::vector<char32_t> decodeUtf8(std::string_view bytes)
{
    std::vector<char32_t> codePoints;
    std::size_t index = 0;
    char32_t codePoint = 0;
    while (index < bytes.size())
    {
        if (!nurvo::platform::decodeUtf8At(bytes, index, codePoint))
            return {};
        codePoints.push_back(codePoint);
    }
    return codePoints;
}

} // namespace zv::updatenotice
