/*
 * Turns a host's saved state block into an XML tree and decides whether the numbers in such a tree
 * can be read. readStateXml checks the eight header bytes, then the text, and gives up at the
 * first check that fails, so the parser sees only text that passed them all. hasReadableNumbers
 * works on the parsed tree: the attributes of the root, of its children with an id, and of the
 * edit section with its lanes. Neither function keeps any state.
 */
#include "plugin/processor/StateBlock.h"

#include "platform/FrameworkText.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace nurvo::state
{

namespace
{

constexpr std::uint32_t blockMagic = 0x21324356;

std::uint32_t readLittleEndian32(const std::uint8_t* bytes)
{
    // Built byte by byte, so neither the machine's byte order nor the alignment of the host's
    // pointer matters: 56 43 32 21 in hex reads as 0x21324356.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
           | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Missing attributes take their defaults; present ones must be plain numbers.
bool numbersArePlain(const juce::XmlElement& element, std::initializer_list<const char*> names)
{
    for (const char* name : names)
    {
        if (!element.hasAttribute(name))
            continue;
        const auto text = element.getStringAttribute(name).toStdString();
        if (!platform::isPlainNumberText(text))
            return false;
    }
    return true;
}

} // namespace

std::unique_ptr<juce::XmlElement> readStateXml(const void* data, int size)
{
    if (data == nullptr || size <= 8)
        return nullptr;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (readLittleEndian32(bytes) != blockMagic)
        return nullptr;
    const std::uint32_t stored = readLittleEndian32(bytes + 4);
    if (stored == 0 || (stored & 0x80000000u) != 0)
        return nullptr;
    // The stored length is only a claim: a block of 20 bytes that claims 100 has 12 bytes of text,
    // so 12 are used.
    std::size_t length = std::min<std::size_t>(stored, static_cast<std::size_t>(size) - 8);
    const char* text = reinterpret_cast<const char*>(bytes + 8);
    if (const void* zero = std::memchr(text, 0, length))
        length = static_cast<std::size_t>(static_cast<const char*>(zero) - text);
    const std::string_view view(text, length);
    if (!platform::isReadableXmlText(view))
        return nullptr;
    return juce::parseXML(juce::String::fromUTF8(text, static_cast<int>(length)));
}

bool hasReadableNumbers(const juce::XmlElement& state)
{
    if (!numbersArePlain(state, {"editorWidth", "classicSingle", "algorithmicResult", "presetModified"}))
        return false;
    // The parameter tree binds a parameter to any child whose id names it, whatever the child's tag.
    for (const auto* child : state.getChildIterator())
    {
        if (!child->hasAttribute("id"))
            continue;
        if (!numbersArePlain(*child, {"value"}))
            return false;
        // The check above judges the characters, this one the double they convert to.
        if (child->hasAttribute("value") && !std::isfinite(child->getDoubleAttribute("value")))
            return false;
    }
    // The edit section is optional; a state without one passes.
    if (const auto* edit = state.getChildByName("NurvoEdit"))
    {
        if (!numbersArePlain(*edit, {"version", "seconds", "bpm", "leadBeats", "detectedBpm", "downbeatSeconds",
                                     "gridAdaptive", "gridFixed", "gridAdaptiveLevel", "gridTriplet", "gridSnap",
                                     "showAllLanes"}))
            return false;
        for (const auto* lane : edit->getChildIterator())
            if (!numbersArePlain(*lane, {"index", "edited", "silent"}))
                return false;
    }
    return true;
}

} // namespace nurvo::state
