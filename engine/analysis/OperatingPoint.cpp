#include "engine/analysis/OperatingPoint.h"

#include "engine/analysis/Errors.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace nurvo
{
namespace
{

// What the top-level object says about one member.
struct Member
{
    bool hasColon = false;
    std::optional<double> number; // set when the value is a number
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks the top-level object member by member, keeping the first occurrence of each key. Keys inside
// string values or nested objects are never mistaken for members. A syntax fault ends the walk; what was
// read up to there still counts, so a missing colon or a non-number is reported against its key.
class TopLevelMembers
{
public:
    explicit TopLevelMembers(std::string_view text) : text(text) { readObject(); }

    const Member* find(std::string_view key) const
    {
        const auto found = members.find(std::string(key));
        return found == members.end() ? nullptr : &found->second;
    }

private:
    void skipSpace()
    {
        while (at < text.size() && isSpace(text[at]))
            ++at;
    }

    bool peek(char c) const { return at < text.size() && text[at] == c; }

    // Reads a string starting at its opening quote; its raw text (escapes kept) is what keys are compared by.
    std::optional<std::string_view> readString()
    {
        const auto open = at++;
        while (at < text.size() && text[at] != '"')
            at += text[at] == '\\' ? 2 : 1;
        if (at >= text.size())
            return std::nullopt;
        ++at;
        return text.substr(open + 1, at - open - 2);
    }

    bool skipNested()
    {
        int depth = 0;
        while (at < text.size())
        {
            const char c = text[at];
            if (c == '"')
            {
                if (!readString())
                    return false;
                continue;
            }
            ++at;
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return true;
        }
        return false;
    }

    std::optional<double> readNumber()
    {
        auto first = text.data() + at;
        const auto last = text.data() + text.size();
        if (first != last && *first == '+')
            ++first;
        double value = 0.0;
        const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
        if (end == first)
            return std::nullopt;
        // An out-of-range literal still consumed its characters; it reads as the nearest infinity or zero.
        if (error == std::errc::result_out_of_range)
            value = std::strtod(std::string(first, end).c_str(), nullptr);
        at = static_cast<std::size_t>(end - text.data());
        return value;
    }

    // Skips one value that is not a number; false on a syntax fault.
    bool skipOtherValue()
    {
        if (peek('"'))
            return readString().has_value();
        if (peek('{') || peek('['))
            return skipNested();
        for (std::string_view word : {"true", "false", "null"})
            if (text.substr(at, word.size()) == word)
            {
                at += word.size();
                return true;
            }
        return false;
    }

    void readObject()
    {
        // Editors on Windows like to save JSON with a byte-order mark.
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            at = 3;
        skipSpace();
        if (!peek('{'))
            return;
        ++at;
        for (;;)
        {
            skipSpace();
            if (!peek('"'))
                return;
            const auto key = readString();
            if (!key)
                return;
            auto& member = members.try_emplace(std::string(*key)).first->second;
            const bool first = !member.hasColon && !member.number;
            skipSpace();
            if (!peek(':'))
                return;
            ++at;
            skipSpace();
            const auto number = readNumber();
            if (first)
            {
                member.hasColon = true;
                member.number = number;
            }
            if (!number && !skipOtherValue())
                return;
            skipSpace();
            if (!peek(','))
                return;
            ++at;
        }
    }

    std::string_view text;
    std::size_t at = 0;
    std::map<std::string, Member> members;
};

} // namespace

NoteThresholds readOperatingPoint(const std::filesystem::path& modelFolder)
{
    const auto file = modelFolder / "operating.json";
    const auto path = file.string();
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw ModelError("nurvo: cannot read " + path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw ModelError("nurvo: cannot read " + path);

    const TopLevelMembers members(text);
    auto number = [&](const char* key) {
        const std::string quoted = std::string("\"") + key + "\"";
        const auto* member = members.find(key);
        if (member == nullptr)
            throw ModelError("nurvo: " + path + " has no " + quoted);
        if (!member->hasColon)
            throw ModelError("nurvo: " + path + ": bad " + quoted);
        if (!member->number)
            throw ModelError("nurvo: " + path + ": " + quoted + " is not a number");
        return *member->number;
    };
    // Truncation of a value no 32-bit integer can hold would be undefined; such a value is no usable count.
    auto count = [&](const char* key) {
        const double value = number(key);
        if (!(value > -2147483649.0 && value < 2147483648.0))
            throw ModelError("nurvo: " + path + ": \"" + key + "\" is not a number");
        return static_cast<std::int32_t>(value);
    };

    NoteThresholds thresholds;
    thresholds.onsetThreshold = static_cast<float>(number("onset_threshold"));
    thresholds.frameThreshold = static_cast<float>(number("frame_threshold"));
    thresholds.minFrames = count("min_frames");
    thresholds.energyTolerance = count("energy_tolerance");
    return thresholds;
}

} // namespace nurvo
