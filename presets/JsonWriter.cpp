/*
 * Builds JSON text by appending to the caller's string as calls arrive, so nothing is taken back
 * once written. A stack of open containers supplies commas, indent and closing brackets, and a
 * flag set by key keeps the next value on the key's line. Callers close what they open, call
 * finish last and check failed before using the text.
 */
#include "presets/JsonWriter.h"

#include <cassert>
#include <charconv>
#include <cmath>

namespace zv::preset::json
{

void Writer::newLine()
{
    out_ += '\n';
    out_.append(open_.size() * 2, ' ');
}

// After a key only the flag is cleared, because key already wrote the comma and line break. At the
// top level nothing is added. Inside a container the value gets its own line, with a comma unless
// it is the first.
void Writer::valuePrefix()
{
    if (afterKey_)
    {
        afterKey_ = false;
        return;
    }
    if (open_.empty())
        return;
    if (!open_.back().empty)
        out_ += ',';
    open_.back().empty = false;
    newLine();
}

void Writer::quoted(std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    out_ += '"';
    for (const char c : text)
    {
        // Unsigned, so that UTF-8 bytes from 0x80 up are copied unchanged instead of comparing
        // below 0x20 where char is signed.
        const auto byte = static_cast<unsigned char>(c);
        switch (c)
        {
        case '\t':
            out_ += "\\t";
            break;
        case '\n':
            out_ += "\\n";
            break;
        case '\r':
            out_ += "\\r";
            break;
        case '"':
            out_ += "\\\"";
            break;
        case '\\':
            out_ += "\\\\";
            break;
        default:
            if (byte < 0x20)
            {
                out_ += "\\u00";
                out_ += hex[byte >> 4];
                out_ += hex[byte & 0x0F];
            }
            else
            {
                out_ += c;
            }
        }
    }
    out_ += '"';
}

Writer& Writer::begin(bool isArray)
{
    valuePrefix();
    out_ += isArray ? '[' : '{';
    open_.push_back(Container{isArray, true});
    return *this;
}

Writer& Writer::end()
{
    if (open_.empty())
    {
        failed_ = true;
        return *this;
    }
    const Container closed = open_.back();
    open_.pop_back();
    // The container is popped first, so the bracket lands at the parent's indent; an empty one
    // closes on its opening line as [] or {}.
    if (!closed.empty)
        newLine();
    out_ += closed.isArray ? ']' : '}';
    return *this;
}

Writer& Writer::beginObject()
{
    return begin(false);
}

Writer& Writer::endObject()
{
    return end();
}

Writer& Writer::beginArray()
{
    return begin(true);
}

Writer& Writer::endArray()
{
    return end();
}

Writer& Writer::key(std::string_view name)
{
    if (open_.empty() || open_.back().isArray)
    {
        failed_ = true;
        return *this;
    }
    if (!open_.back().empty)
        out_ += ',';
    open_.back().empty = false;
    newLine();
    quoted(name);
    out_ += ": ";
    afterKey_ = true;
    return *this;
}

Writer& Writer::string(std::string_view text)
{
    valuePrefix();
    quoted(text);
    return *this;
}

Writer& Writer::number(double value)
{
    valuePrefix();
    // Negative zero compares equal as well, so both zeros are written as 0.
    if (value == 0.0)
    {
        out_ += '0';
        return *this;
    }
    // Callers write finite numbers only; a stray one becomes a text that no reader takes for a value.
    assert(std::isfinite(value));
    if (!std::isfinite(value))
    {
        out_ += "null";
        return *this;
    }
    char buffer[40];
    // Seventeen significant digits let any finite double be read back exactly; 0.1 becomes
    // 0.10000000000000001.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    out_.append(buffer, result.ptr);
    return *this;
}

Writer& Writer::integer(std::int64_t value)
{
    valuePrefix();
    out_ += std::to_string(value);
    return *this;
}

Writer& Writer::boolean(bool value)
{
    valuePrefix();
    out_ += value ? "true" : "false";
    return *this;
}

void Writer::finish()
{
    out_ += '\n';
}

} // namespace zv::preset::json
