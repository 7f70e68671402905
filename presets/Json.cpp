/*
 * Parses strict JSON text into a tree of Value nodes and offers checked access to them. parse
 * tests size and encoding, then runs a recursive descent Parser whose methods share one read
 * position; a failure comes back as null or false through every level, while the reason is kept in
 * recorded_. Numbers stay as text in the tree until toNumber converts them. The getters return a
 * Status and write to their output only on success.
 */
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

// One parse over one text. Limits are checked before each node is allocated, so a hostile text
// can cost at most maxValues nodes and maxDepth stack frames.
class Parser
{
  public:
    Parser(std::string_view text, const Limits& limits) : text_(text), limits_(limits) {}

    std::unique_ptr<Value> parseTop()
    {
        // Depth starts at 1 for the top value, so with maxDepth 1 the text "[]" parses but "[1]"
        // is too deep.
        auto value = parseValue(1);
        skipWhitespace();
        // Anything but whitespace after the value spoils the whole text, as in "1 2".
        if (value && position_ != text_.size())
            value.reset();
        return value;
    }

    // Trailing text is refused without a record, so a status still at ok has to be reported as
    // malformed. Ask only after parseTop has returned null.
    Status status() const { return recorded_ == Status::ok ? Status::malformed : recorded_; }

  private:
    // Keeps the first reason, the one closest to where the parse broke off.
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

    // At the end of the text substr gives a shorter view, which does not match. Letters after the
    // word are left for the caller: "truex" reads as true and then fails on the "x".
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
        // Containers count as well, so "[1,2]" uses three values. Object keys do not count.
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
            // Nothing sets the type for null, so the node keeps the default type of Value.
            return value;
        }
        // Whatever has not matched so far is tried as a number, so a stray letter ends up as
        // malformed here.
        value->type = Type::Number;
        if (!readNumber(value->text))
        {
            record(Status::malformed);
            return nullptr;
        }
        return value;
    }

    // Expects the position on the opening bracket. A trailing comma as in "[1,]" fails, because
    // parseValue then meets "]" where a value must start.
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
            // A broken string used as a key gives malformed, while the same string used as a value
            // gives badText.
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

    // Scans ahead with its own index and moves position_ only on success. For "-0.5e+3" it takes
    // the sign, the zero, the fraction and the exponent, seven characters in all.
    bool readNumber(std::string& out)
    {
        const std::size_t start = position_;
        std::size_t at = position_;
        const auto digitAt = [&](std::size_t i) { return i < text_.size() && isDigit(text_[i]); };
        if (at < text_.size() && text_[at] == '-')
            ++at;
        // A leading zero stands alone: from "01" only "0" is taken, and the caller then fails on
        // the "1".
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
        // A number that is too long is reported as malformed, like any other number that cannot be
        // read.
        if (at - start > limits_.maxNumberChars)
            return false;
        out.assign(text_.substr(start, at - start));
        position_ = at;
        return true;
    }

    bool readHex4(std::uint32_t& out)
    {
        // The subtraction is unsigned and relies on position_ never passing the end of the text.
        if (text_.size() - position_ < 4)
            return false;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int digit = nurvo::platform::hexDigitValue(text_[position_ + static_cast<std::size_t>(i)]);
            if (digit < 0)
                return false;
            // For "20AC" the value runs 2, 32, 522, 8364, which is 0x20AC. The position moves only
            // once all four digits are good.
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
        // A zero would put a NUL into the string, and a low surrogate without a high one before it
        // is no character.
        if (unit == 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
            return false;
        if (unit >= 0xD800 && unit <= 0xDBFF)
        {
            std::uint32_t low = 0;
            // A high surrogate is only half a character, so a second escape has to follow at once.
            if (text_.substr(position_, 2) != "\\u")
                return false;
            position_ += 2;
            if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            // Each half carries ten bits. D83D and DE00 give 0x10000 + 0x3D * 0x400 + 0x200 =
            // 0x1F600.
            unit = 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00);
        }
        nurvo::platform::appendUtf8(out, unit);
        return true;
    }

    // The caller stands on the opening quote.
    bool readString(std::string& out)
    {
        ++position_;
        // Collected aside, so the output stays untouched if the string breaks off or holds a bad
        // escape.
        std::string decoded;
        for (;;)
        {
            if (atEnd())
                return false;
            const char c = current();
            ++position_;
            if (c == '"')
                break;
            // Raw control characters are refused, but escapes such as \n can still produce them;
            // getString turns those away later.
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
    // Held by reference, so the limits must outlive the parser. In parse both last until the call
    // ends.
    const Limits& limits_;
    std::size_t position_ = 0;
    std::uint64_t valueCount_ = 0;
    Status recorded_ = Status::ok;
};

} // namespace

// Sets status on every path. The size is tested before the UTF-8 check so that an oversized text
// is not scanned. A text of blanks alone is not emptyText but malformed, as the parser finds no
// value in it.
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

std::optional<double> toNumber(const Value& value)
{
    if (value.type != Type::Number)
        return std::nullopt;
    std::istringstream stream(value.text);
    // With the global locale, a decimal comma setting would stop the conversion of "0.5" at the
    // point.
    stream.imbue(std::locale::classic());
    stream >> std::noskipws;
    double number = 0.0;
    stream >> number;
    // fail() has to be asked first, because peek() on a stream already at its end can set the fail
    // bit itself. The peek makes sure the whole text was used. A number out of range, such as
    // "1e999", gives none.
    if (stream.fail() || stream.peek() != std::char_traits<char>::eof() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// The pointer belongs to this Value and lasts no longer than the member does. Parsed values other
// than objects have no members and so give null.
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
    // Both bounds are included. Written as a negated range test, so a NaN bound also ends in
    // badValue.
    if (!number || !(*number >= min && *number <= max))
        return Status::badValue;
    // Negative zero equals 0.0, so "-0" comes out as plain zero.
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
    // Missing keys are reported before unexpected ones: if "a" is required and the object holds
    // only "c", the answer is missingKey.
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
