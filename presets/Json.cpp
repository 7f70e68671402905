#include "presets/Json.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace zv::preset::json
{
namespace
{

bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendUtf8(std::string& out, std::uint32_t codePoint)
{
    if (codePoint < 0x80)
    {
        out += static_cast<char>(codePoint);
    }
    else if (codePoint < 0x800)
    {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else if (codePoint < 0x10000)
    {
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

// One parse over one text. Limits are checked before each node is allocated, so a hostile text
// can cost at most maxValues nodes and maxDepth stack frames.
class Parser
{
  public:
    Parser(std::string_view text, const Limits& limits) : text_(text), limits_(limits) {}

    std::unique_ptr<Value> parseTop()
    {
        auto value = parseValue(1);
        skipWhitespace();
        if (value && position_ != text_.size())
            value.reset();
        return value;
    }

    Status status() const { return recorded_ == Status::ok ? Status::malformed : recorded_; }

  private:
    void record(Status status)
    {
        if (recorded_ == Status::ok)
            recorded_ = status;
    }

    bool atEnd() const { return position_ >= text_.size(); }
    char current() const { return text_[position_]; }

    // Steps over the expected character when the text goes on with it.
    bool take(char expected)
    {
        if (atEnd() || current() != expected)
            return false;
        ++position_;
        return true;
    }

    void skipWhitespace()
    {
        while (!atEnd() && isWhitespace(current()))
            ++position_;
    }

    bool readLiteral(std::string_view word)
    {
        if (text_.substr(position_, word.size()) != word)
            return false;
        position_ += word.size();
        return true;
    }

    std::unique_ptr<Value> parseValue(std::uint64_t depth)
    {
        if (depth > limits_.maxDepth)
        {
            record(Status::tooDeep);
            return nullptr;
        }
        if (++valueCount_ > limits_.maxValues)
        {
            record(Status::tooManyValues);
            return nullptr;
        }
        skipWhitespace();
        if (atEnd())
        {
            record(Status::malformed);
            return nullptr;
        }
        auto value = std::make_unique<Value>();
        const char first = current();
        if (first == '"')
        {
            value->type = Type::String;
            if (!readString(value->text))
            {
                record(Status::badText);
                return nullptr;
            }
            return value;
        }
        if (first == '[' || first == '{')
        {
            const bool parsed = first == '[' ? parseArray(*value, depth) : parseObject(*value, depth);
            if (!parsed)
                return nullptr; // destroys what the container had gathered
            return value;
        }
        if (first == 't' || first == 'f')
        {
            value->type = Type::Bool;
            value->boolean = first == 't';
            if (!readLiteral(first == 't' ? "true" : "false"))
            {
                record(Status::malformed);
                return nullptr;
            }
            return value;
        }
        if (first == 'n')
        {
            if (!readLiteral("null"))
            {
                record(Status::malformed);
                return nullptr;
            }
            return value;
        }
        value->type = Type::Number;
        if (!readNumber(value->text))
        {
            record(Status::malformed);
            return nullptr;
        }
        return value;
    }

    bool parseArray(Value& array, std::uint64_t depth)
    {
        array.type = Type::Array;
        ++position_;
        skipWhitespace();
        if (take(']'))
            return true;
        for (;;)
        {
            auto element = parseValue(depth + 1);
            if (!element)
                return false;
            array.items.push_back(std::move(element));
            skipWhitespace();
            if (take(']'))
                return true;
            if (!take(','))
            {
                record(Status::malformed);
                return false;
            }
        }
    }

    bool parseObject(Value& object, std::uint64_t depth)
    {
        object.type = Type::Object;
        ++position_;
        skipWhitespace();
        if (take('}'))
            return true;
        for (;;)
        {
            skipWhitespace();
            std::string key;
            if (atEnd() || current() != '"' || !readString(key))
            {
                record(Status::malformed);
                return false;
            }
            skipWhitespace();
            if (!take(':'))
            {
                record(Status::malformed);
                return false;
            }
            if (object.find(key) != nullptr)
            {
                record(Status::malformed);
                return false;
            }
            auto memberValue = parseValue(depth + 1);
            if (!memberValue)
                return false;
            object.members.push_back(Member{std::move(key), std::move(memberValue)});
            skipWhitespace();
            if (take('}'))
                return true;
            if (!take(','))
            {
                record(Status::malformed);
                return false;
            }
        }
    }

    bool readNumber(std::string& out)
    {
        const std::size_t start = position_;
        std::size_t at = position_;
        const auto digitAt = [&](std::size_t i) { return i < text_.size() && isDigit(text_[i]); };
        if (at < text_.size() && text_[at] == '-')
            ++at;
        if (at < text_.size() && text_[at] == '0')
            ++at;
        else if (digitAt(at))
            while (digitAt(at))
                ++at;
        else
            return false;
        if (at < text_.size() && text_[at] == '.')
        {
            ++at;
            if (!digitAt(at))
                return false;
            while (digitAt(at))
                ++at;
        }
        if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E'))
        {
            ++at;
            if (at < text_.size() && (text_[at] == '+' || text_[at] == '-'))
                ++at;
            if (!digitAt(at))
                return false;
            while (digitAt(at))
                ++at;
        }
        if (at - start > limits_.maxNumberChars)
            return false;
        out.assign(text_.substr(start, at - start));
        position_ = at;
        return true;
    }

    bool readHex4(std::uint32_t& out)
    {
        if (text_.size() - position_ < 4)
            return false;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int digit = hexDigit(text_[position_ + static_cast<std::size_t>(i)]);
            if (digit < 0)
                return false;
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        position_ += 4;
        out = value;
        return true;
    }

    bool readEscapedCodePoint(std::string& out)
    {
        std::uint32_t unit = 0;
        if (!readHex4(unit))
            return false;
        if (unit == 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
            return false;
        if (unit >= 0xD800 && unit <= 0xDBFF)
        {
            std::uint32_t low = 0;
            if (text_.substr(position_, 2) != "\\u")
                return false;
            position_ += 2;
            if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            unit = 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00);
        }
        appendUtf8(out, unit);
        return true;
    }

    // The caller stands on the opening quote.
    bool readString(std::string& out)
    {
        ++position_;
        std::string decoded;
        for (;;)
        {
            if (atEnd())
                return false;
            const char c = current();
            ++position_;
            if (c == '"')
                break;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\')
            {
                decoded += c;
                continue;
            }
            if (atEnd())
                return false;
            const char escape = current();
            ++position_;
            switch (escape)
            {
            case '"':
                decoded += '"';
                break;
            case '\\':
                decoded += '\\';
                break;
            case '/':
                decoded += '/';
                break;
            case 'b':
                decoded += '\b';
                break;
            case 'f':
                decoded += '\f';
                break;
            case 'n':
                decoded += '\n';
                break;
            case 'r':
                decoded += '\r';
                break;
            case 't':
                decoded += '\t';
                break;
            case 'u':
                if (!readEscapedCodePoint(decoded))
                    return false;
                break;
            default:
                return false;
            }
        }
        if (!isValidUtf8(decoded))
            return false;
        out = std::move(decoded);
        return true;
    }

    std::string_view text_;
    const Limits& limits_;
    std::size_t position_ = 0;
    std::uint64_t valueCount_ = 0;
    Status recorded_ = Status::ok;
};

} // namespace

std::unique_ptr<Value> parse(std::string_view text, const Limits& limits, Status& status)
{
    if (text.empty())
    {
        status = Status::emptyText;
        return nullptr;
    }
    if (text.size() > limits.maxBytes)
    {
        status = Status::tooLarge;
        return nullptr;
    }
    if (!isValidUtf8(text))
    {
        status = Status::badText;
        return nullptr;
    }
    Parser parser(text, limits);
    auto value = parser.parseTop();
    status = value ? Status::ok : parser.status();
    return value;
}

bool isValidUtf8(std::string_view text)
{
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto inRange = [&](std::size_t i, unsigned low, unsigned high)
    { return i < text.size() && byteAt(i) >= low && byteAt(i) <= high; };
    std::size_t i = 0;
    while (i < text.size())
    {
        const unsigned lead = byteAt(i);
        std::size_t continuations = 0;
        unsigned secondLow = 0x80;
        unsigned secondHigh = 0xBF;
        if (lead <= 0x7F)
            continuations = 0;
        else if (lead >= 0xC2 && lead <= 0xDF)
            continuations = 1;
        else if (lead == 0xE0)
        {
            continuations = 2;
            secondLow = 0xA0;
        }
        else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
            continuations = 2;
        else if (lead == 0xED)
        {
            continuations = 2;
            secondHigh = 0x9F;
        }
        else if (lead == 0xF0)
        {
            continuations = 3;
            secondLow = 0x90;
        }
        else if (lead >= 0xF1 && lead <= 0xF3)
            continuations = 3;
        else if (lead == 0xF4)
        {
            continuations = 3;
            secondHigh = 0x8F;
        }
        else
            return false;
        if (continuations > 0)
        {
            if (!inRange(i + 1, secondLow, secondHigh))
                return false;
            for (std::size_t k = 2; k <= continuations; ++k)
                if (!inRange(i + k, 0x80, 0xBF))
                    return false;
        }
        i += continuations + 1;
    }
    return true;
}

std::optional<double> toNumber(const Value& value)
{
    if (value.type != Type::Number)
        return std::nullopt;
    std::istringstream stream(value.text);
    stream.imbue(std::locale::classic());
    stream >> std::noskipws;
    double number = 0.0;
    stream >> number;
    if (stream.fail() || stream.peek() != std::char_traits<char>::eof() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

const Value* Value::find(std::string_view key) const
{
    for (const auto& member : members)
        if (member.key == key)
            return member.value.get();
    return nullptr;
}

Status Value::getBool(bool& out) const
{
    if (type != Type::Bool)
        return Status::wrongType;
    out = boolean;
    return Status::ok;
}

Status Value::getNumber(double& out, double min, double max) const
{
    if (type != Type::Number)
        return Status::wrongType;
    const auto number = toNumber(*this);
    if (!number || !(*number >= min && *number <= max))
        return Status::badValue;
    out = *number == 0.0 ? 0.0 : *number;
    return Status::ok;
}

Status Value::getString(std::string& out, std::size_t maxBytes, bool allowEmpty) const
{
    if (type != Type::String)
        return Status::wrongType;
    if (text.size() > maxBytes || (text.empty() && !allowEmpty))
        return Status::badText;
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return Status::badText;
    out = text;
    return Status::ok;
}

Status Value::checkKeys(const std::vector<std::string_view>& required,
                        const std::vector<std::string_view>& optional) const
{
    if (type != Type::Object)
        return Status::wrongType;
    for (const auto name : required)
        if (find(name) == nullptr)
            return Status::missingKey;
    const auto listed = [](const std::vector<std::string_view>& names, std::string_view key)
    {
        for (const auto name : names)
            if (name == key)
                return true;
        return false;
    };
    for (const auto& member : members)
        if (!listed(required, member.key) && !listed(optional, member.key))
            return Status::unexpectedKey;
    return Status::ok;
}

} // namespace zv::preset::json
