#include "platform/FrameworkText.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace nurvo::platform
{

namespace
{

constexpr std::size_t maxJsonBytes = std::size_t{1} << 26;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The length of the digit run at text[at].
std::size_t digitsAt(std::string_view text, std::size_t at)
{
    std::size_t count = 0;
    while (at + count < text.size() && isDigit(text[at + count]))
        ++count;
    return count;
}

// Skips one number token outside strings; false when it has too many integer or exponent digits.
bool skipNumber(std::string_view text, std::size_t& at)
{
    const std::size_t integerDigits = digitsAt(text, at);
    at += integerDigits;
    if (integerDigits > 15)
        return false;
    if (at < text.size() && text[at] == '.')
        at += 1 + digitsAt(text, at + 1);
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E'))
    {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        const std::size_t exponentDigits = digitsAt(text, at);
        at += exponentDigits;
        if (exponentDigits > 3)
            return false;
    }
    return true;
}

bool isSafeJsonText(std::string_view text)
{
    if (!isValidUtf8(text))
        return false;
    int depth = 0;
    std::size_t at = 0;
    while (at < text.size())
    {
        const char c = text[at];
        if (c == '"' || c == '\'')
        {
            // The framework's reader takes both quotes; a backslash hides the next byte.
            ++at;
            while (at < text.size() && text[at] != c)
                at += text[at] == '\\' ? 2 : 1;
            ++at;
        }
        else if (isDigit(c))
        {
            if (!skipNumber(text, at))
                return false;
        }
        else if (c == '-')
        {
            // After a minus the reader skips blanks and takes whatever comes next as the first digit: a quote
            // or a letter would hide the digits behind it from the count above.
            if (at + 1 >= text.size() || !isDigit(text[at + 1]))
                return false;
            ++at;
        }
        else
        {
            if ((c == '{' || c == '[') && ++depth > maxJsonDepth)
                return false;
            if (c == '}' || c == ']')
                --depth;
            ++at;
        }
    }
    return true;
}

// The reader follows a document type: it reads the file that a SYSTEM name gives whole (a device or a pipe
// never ends) and expands the entities declared there, without a bound.
bool holdsDocumentType(std::string_view text)
{
    constexpr std::string_view opening = "<!doctype";
    for (std::size_t at = text.find("<!"); at != std::string_view::npos; at = text.find("<!", at + 2))
    {
        const std::string_view candidate = text.substr(at, opening.size());
        if (candidate.size() == opening.size()
            && std::equal(candidate.begin(), candidate.end(), opening.begin(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return true;
    }
    return false;
}

bool isNameStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':';
}

bool isNameChar(char c)
{
    return isNameStart(c) || isDigit(c) || c == '.' || c == '-';
}

// The length of the reference at `at` (an '&'), through its ';': "&name;" or "&#digits;" or "&#xhex;", with
// as many digits as a code point takes; 0 when it is not complete.
std::size_t referenceLength(std::string_view text, std::size_t at)
{
    constexpr std::size_t longestName = 64;
    std::size_t end = at + 1;
    if (end < text.size() && text[end] == '#')
    {
        ++end;
        const bool hex = end < text.size() && (text[end] == 'x' || text[end] == 'X');
        if (hex)
            ++end;
        const std::size_t first = end;
        while (end < text.size() && end - first < 8 &&
               (hex ? std::isxdigit(static_cast<unsigned char>(text[end])) != 0 : isDigit(text[end])))
            ++end;
        const std::size_t digits = end - first;
        if (digits == 0 || digits > (hex ? 6u : 7u))
            return 0;
    }
    else
    {
        if (end >= text.size() || !isNameStart(text[end]))
            return 0;
        while (end < text.size() && end - at <= longestName && isNameChar(text[end]))
            ++end;
    }
    return end < text.size() && text[end] == ';' ? end + 1 - at : 0;
}

// An '&' that does not start a complete reference: the framework's reader steps over the end of the text
// after an unfinished one. Comments and CDATA sections are read without looking at references, and so is
// what comes before the first '<' (the reader reads no element from text that starts otherwise, so a
// value such as "Tom & Jerry" is not XML to it at all).
bool holdsIncompleteReference(std::string_view text)
{
    std::size_t at = text.find('<');
    while ((at = text.find_first_of("&<", at)) != std::string_view::npos)
    {
        if (text[at] == '<')
        {
            for (const auto& [open, close] : {std::pair<std::string_view, std::string_view>{"<!--", "-->"},
                                              {"<![CDATA[", "]]>"}})
                if (text.substr(at, open.size()) == open)
                {
                    const auto end = text.find(close, at + open.size());
                    if (end == std::string_view::npos)
                        return true;
                    at = end + close.size() - 1;
                    break;
                }
            ++at;
            continue;
        }
        const std::size_t length = referenceLength(text, at);
        if (length == 0)
            return true;
        at += length;
    }
    return false;
}

} // namespace

bool isPlainNumberText(std::string_view text)
{
    std::size_t at = 0;
    if (at < text.size() && text[at] == '-')
        ++at;
    const std::size_t integerDigits = digitsAt(text, at);
    if (integerDigits == 0 || integerDigits > 9)
        return false;
    at += integerDigits;
    if (at < text.size() && text[at] == '.')
    {
        const std::size_t fractionDigits = digitsAt(text, at + 1);
        if (fractionDigits == 0 || fractionDigits > 20)
            return false;
        at += 1 + fractionDigits;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E'))
    {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        const std::size_t exponentDigits = digitsAt(text, at);
        if (exponentDigits == 0 || exponentDigits > 3)
            return false;
        at += exponentDigits;
    }
    return at == text.size();
}

std::optional<juce::var> parseJson(std::string_view text)
{
    if (text.size() > maxJsonBytes || !isSafeJsonText(text))
        return std::nullopt;
    juce::var parsed;
    if (juce::JSON::parse(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())), parsed).failed())
        return std::nullopt;
    return parsed;
}

bool isReadableXmlText(std::string_view text)
{
    if (!isValidUtf8(text))
        return false;
    const auto start = text.find_first_not_of(" \t\r\n");
    std::size_t after = 0;
    if (start != std::string_view::npos && text.substr(start, 5) == "<?xml")
    {
        const auto end = text.find("?>", start + 5);
        if (end == std::string_view::npos)
            return false;
        after = end + 2;
    }
    return text.find("<?", after) == std::string_view::npos && !holdsDocumentType(text) &&
           !holdsIncompleteReference(text);
}

namespace
{

// The file's text after a UTF-8 byte order mark, which the framework skips; none when it cannot be read.
std::optional<std::string> fileText(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!file.existsAsFile() || !file.loadFileAsData(bytes))
        return std::nullopt;
    std::string_view text(static_cast<const char*>(bytes.getData()), bytes.getSize());
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    return std::string(text);
}

bool setAside(const juce::File& file)
{
    const std::filesystem::path path(file.getFullPathName().toStdString());
    std::error_code error;
    std::filesystem::rename(path, path.string() + ".damaged", error);
    return !error;
}

} // namespace

namespace
{

// Text beside an element: the framework writes a value's element back as single-line text when it loads the
// file, and its writer gives an element after such text a null line ending to print.
bool holdsMixedContent(const juce::XmlElement& element)
{
    bool text = false;
    bool elements = false;
    for (const auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
        {
            text = true;
            continue;
        }
        elements = true;
        if (holdsMixedContent(*child))
            return true;
    }
    return text && elements;
}

// The framework's binary properties format, which it tries before the XML one, reading sizes as stored.
bool isBinaryProperties(std::string_view text)
{
    return text.substr(0, 4) == "PROP" || text.substr(0, 4) == "CPRP";
}

} // namespace

bool setAsideUnreadablePropertiesFile(const juce::File& file)
{
    const auto text = fileText(file);
    if (!text)
        return true;
    if (isBinaryProperties(*text) || !isReadableXmlText(*text))
        return setAside(file);
    const auto document = juce::parseXML(juce::String::fromUTF8(text->data(), static_cast<int>(text->size())));
    if (document == nullptr)
        return true;
    for (const auto* value : document->getChildWithTagNameIterator("VALUE"))
        if (holdsMixedContent(*value) || !isReadableXmlText(value->getStringAttribute("val").toStdString()))
            return setAside(file);
    return true;
}

} // namespace nurvo::platform
