/*
 * Turns a product's notice state into a JSON file and back, and reads the update feed, which has
 * the same format version and the same rules for news items. Reading is strict about the document
 * and lenient about its values: a wrong version yields nothing at all, while a bad value falls
 * back to its default and a bad list entry is skipped. The limits on list lengths are applied when
 * reading; the writer stores the lists as they are given. Times are whole seconds in the file and
 * milliseconds in memory.
 */
#include "settings/NoticeState.h"

#include "platform/FrameworkText.h"
#include "platform/PrivateFiles.h"
#include "settings/NoticeValues.h"
#include "settings/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zv::updatenotice
{
namespace
{

constexpr std::size_t writeBufferBytes = 16384;

// The framework's reader behind the checks that keep it from misreading numbers and invalid UTF-8.
std::optional<juce::var> parseJsonObject(const std::string& text)
{
    auto parsed = nurvo::platform::parseJson(text);
    if (!parsed || !parsed->isObject() || parsed->getDynamicObject() == nullptr)
        return std::nullopt;
    return parsed;
}

// The framework would convert a string or a boolean to a number without complaint, so the type is
// tested first: 1 and 1.0 pass as a version, "1" and true do not.
bool isNumber(const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

bool isFormatVersionOne(const juce::var& object)
{
    const auto& v = object["v"];
    return isNumber(v) && static_cast<double>(v) == 1.0;
}

std::string stringOf(const juce::var& value)
{
    return value.toString().toStdString();
}

// An item taken by the news rules, or none.
std::optional<News> readNews(const juce::var& item)
{
    if (!item.isObject())
        return std::nullopt;
    const auto& id = item["id"];
    const auto& text = item["text"];
    const auto& until = item["until"];
    if (!id.isString() || !isValidId(stringOf(id)) || !text.isString())
        return std::nullopt;
    News news{stringOf(id), cleanNewsText(stringOf(text)), {}};
    if (news.text.empty())
        return std::nullopt;
    // An end date that is present but invalid refuses the whole item; taking it as "no end" would
    // show the news for ever. Month 13, for example, is refused.
    if (until.isString())
    {
        news.until = stringOf(until);
        if (!dateNumber(news.until))
            return std::nullopt;
    }
    else if (!until.isVoid())
        return std::nullopt;
    return news;
}

// Missing and null both read as void with the framework's reader.
bool holdsProduct(const juce::var& products, const std::string& productId)
{
    // An item whose product list is missing or not an array belongs to no product.
    if (const auto* array = products.getArray())
        for (const auto& entry : *array)
            if (entry.isString() && stringOf(entry) == productId)
                return true;
    return false;
}

std::string randomSuffix()
{
    const auto value = static_cast<juce::uint64>(juce::Random::getSystemRandom().nextInt64());
    return juce::String::toHexString(static_cast<juce::int64>(value)).toLowerCase().toStdString();
}

} // namespace

std::optional<NoticeState> readStateFile(const juce::File& file, const std::string& productId)
{
    if (file == juce::File() || !file.existsAsFile() || file.getSize() > maxStateFileBytes)
        return std::nullopt;
    juce::FileInputStream stream(file);
    if (!stream.openedOk())
        return std::nullopt;
    // One byte more than the limit, so that a file that grew after the size check is noticed:
    // reading 65537 bytes refuses it.
    std::string bytes(static_cast<std::size_t>(maxStateFileBytes + 1), '\0');
    const int got = stream.read(bytes.data(), static_cast<int>(bytes.size()));
    if (got <= 0 || got > maxStateFileBytes)
        return std::nullopt;
    bytes.resize(static_cast<std::size_t>(got));
    // Cuts at the first NUL. Without one, find returns the largest possible size and the minimum
    // keeps the full length.
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));
    if (!isValidUtf8(bytes))
        return std::nullopt;

    const auto object = parseJsonObject(bytes);
    if (!object || !isFormatVersionOne(*object))
        return std::nullopt;
    const auto& product = (*object)["product"];
    if (!product.isString() || stringOf(product) != productId)
        return std::nullopt;

    NoticeState state;
    const auto& enabled = (*object)["enabled"];
    state.enabled = enabled.isBool() ? static_cast<bool>(enabled) : true;
    const auto& lastCheck = (*object)["lastCheckUtc"];
    if (isNumber(lastCheck))
    {
        const double seconds = lastCheck;
        // The range is tested before the cast, which is undefined for a double that does not fit.
        // Below 4e10 the product stays under 4e13, far inside 64 bits. A fraction is cut:
        // 1700000000.9 becomes 1700000000000 ms.
        if (seconds > 0 && seconds < 4e10)
            state.lastCheckUtc = static_cast<std::int64_t>(seconds) * 1000;
    }
    const auto& stable = (*object)["stable"];
    if (stable.isString() && isValidVersion(stringOf(stable)))
        state.stable = stringOf(stable);
    if (const auto* items = (*object)["news"].getArray())
        for (const auto& item : *items)
        {
            // Counts the items taken, not those looked at, so refused items do not use up places.
            if (state.news.size() >= maxNews)
                break;
            if (auto news = readNews(item))
                state.news.push_back(std::move(*news));
        }
    if (const auto* ids = (*object)["dismissed"].getArray())
        for (const auto& entry : *ids)
        {
            if (state.dismissed.size() >= maxDismissed)
                break;
            if (!entry.isString())
                continue;
            const auto id = stringOf(entry);
            // The first of several equal ids is kept, so repeats do not use up the limited places
            // either.
            if (isValidId(id) &&
                std::find(state.dismissed.begin(), state.dismissed.end(), id) == state.dismissed.end())
                state.dismissed.push_back(id);
        }
    return state;
}

bool writeStateFile(const juce::File& file, const std::string& productId, const NoticeState& state)
{
    if (file == juce::File())
        return false;

    auto* object = new juce::DynamicObject();
    // Takes shared ownership of the object: the raw pointer stays usable while root lives and must
    // not be deleted.
    const juce::var root(object);
    object->setProperty("v", 1);
    object->setProperty("product", juce::String(productId));
    object->setProperty("enabled", state.enabled);
    // The part below a second is lost: 1700000000999 ms is written as 1700000000 and reads back as
    // 1700000000000.
    object->setProperty("lastCheckUtc", static_cast<juce::int64>(state.lastCheckUtc / 1000));
    object->setProperty("stable", juce::String(state.stable));
    juce::Array<juce::var> news;
    for (const auto& item : state.news)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty("id", juce::String(item.id));
        entry->setProperty("text", juce::String::fromUTF8(item.text.c_str()));
        // Left out rather than written empty: the reader refuses an item whose end date is an
        // empty string.
        if (!item.until.empty())
            entry->setProperty("until", juce::String(item.until));
        news.add(juce::var(entry));
    }
    object->setProperty("news", news);
    juce::Array<juce::var> dismissed;
    for (const auto& id : state.dismissed)
        dismissed.add(juce::String(id));
    object->setProperty("dismissed", dismissed);
    const auto text = juce::JSON::toString(root, false, 15);

    const auto folder = file.getParentDirectory();
    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
        return false;

    // The same folder keeps the rename within one file system, and the random suffix keeps two
    // writers off each other's temporary file.
    const auto temporary = folder.getChildFile(file.getFileName() + ".tmp-" + juce::String(randomSuffix()));
    bool written = false;
    {
        // The inner block closes the stream before the file is renamed or deleted.
        nurvo::platform::ExclusiveFileOutputStream stream(temporary, writeBufferBytes);
        if (stream.openedOk())
        {
            const auto* utf8 = text.toRawUTF8();
            written = stream.write(utf8, std::strlen(utf8));
            // Buffered bytes may fail only when they reach the disk, so the state of the stream is
            // asked after the flush.
            stream.flush();
            written = written && stream.good();
        }
    }
    // A rename replaces an existing state file in one step, never leaving it missing or partial.
    if (written &&
        std::rename(temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0)
        return true;
    temporary.deleteFile();
    return false;
}

std::optional<Feed> parseFeed(const std::string& body, const std::string& productId)
{
    if (body.empty())
        return std::nullopt;
    const auto object = parseJsonObject(body);
    if (!object || !isFormatVersionOne(*object))
        return std::nullopt;

    Feed feed;
    // An identifier must not be empty. The lookups below need no checks of their own, as a missing
    // step reads as void and ends as "not a string".
    if (!productId.empty())
    {
        const auto& stable = (*object)["products"][juce::Identifier(juce::String(productId))]["stable"];
        if (stable.isString() && isValidVersion(stringOf(stable)))
            feed.stable = stringOf(stable);
    }
    if (const auto* items = (*object)["news"].getArray())
        for (const auto& item : *items)
        {
            if (feed.news.size() >= maxNews)
                break;
            if (!item.isObject() || !holdsProduct(item["products"], productId))
                continue;
            if (auto news = readNews(item))
                feed.news.push_back(std::move(*news));
        }
    // A well-formed feed that says nothing about the product still returns an empty Feed, which
    // differs from none.
    return feed;
}

} // namespace zv::updatenotice
