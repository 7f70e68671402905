#include "zvui/render/Utf8.h"

namespace zvui
{

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::optional<std::vector<char32_t>> decodeUtf8(std::string_view bytes)
{
    std::vector<char32_t> result;
    result.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size())
    {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        char32_t value = 0;
        char32_t minimum = 0;
        if (lead < 0x80)
            length = 1, value = lead;
        else if ((lead & 0xe0) == 0xc0)
            length = 2, value = lead & 0x1f, minimum = 0x80;
        else if ((lead & 0xf0) == 0xe0)
            length = 3, value = lead & 0x0f, minimum = 0x800;
        else if ((lead & 0xf8) == 0xf0)
            length = 4, value = lead & 0x07, minimum = 0x10000;
        else
            return std::nullopt;
        if (i + length > bytes.size())
            return std::nullopt;
        for (std::size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xc0) != 0x80)
                return std::nullopt;
            value = (value << 6) | (next & 0x3f);
        }
        if (length > 1 && value < minimum)
            return std::nullopt;
        if ((value >= 0xd800 && value <= 0xdfff) || value > 0x10ffff)
            return std::nullopt;
        result.push_back(value);
        i += length;
    }
    return result;
}

} // namespace zvui
