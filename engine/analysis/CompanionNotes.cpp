/*
 * Stores a list of notes in a small binary file and loads it again. Reader and writer apply the
 * same check to each note, so a list that was written passes the reader's check too. Both work on
 * the whole list: one bad note makes the reader return nothing and the writer leave the file
 * alone. The byte helpers fix the order of bytes, so files can move between machines.
 */
#include "engine/analysis/CompanionNotes.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace nurvo
{

namespace
{

constexpr char magic[4] = {'M', 'R', 'L', '2'};
constexpr std::int32_t formatVersion = -20;
constexpr std::size_t headerBytes = 12;
constexpr std::size_t recordBytes = 24;
// No audio lasts a day; a later time comes from a damaged file and would overflow the lane's beats.
constexpr double latestNoteSeconds = 86400.0;

// Builds the number by shifting, so the host's byte order does not matter: bytes 44, 1, 0, 0 give
// 300. memcpy then carries the bit pattern over to a float or double without a conversion. Value
// must be 4 or 8 bytes wide.
template <typename Value>
Value readLittleEndian(const std::uint8_t* bytes)
{
    using Bits = std::conditional_t<sizeof(Value) == 8, std::uint64_t, std::uint32_t>;
    Bits bits = 0;
    for (std::size_t i = 0; i < sizeof(Value); ++i)
        bits |= static_cast<Bits>(bytes[i]) << (8 * i);
    Value value;
    std::memcpy(&value, &bits, sizeof(Value));
    return value;
}

template <typename Value>
void appendLittleEndian(juce::MemoryOutputStream& out, Value value)
{
    using Bits = std::conditional_t<sizeof(Value) == 8, std::uint64_t, std::uint32_t>;
    Bits bits = 0;
    std::memcpy(&bits, &value, sizeof(Value));
    std::uint8_t bytes[sizeof(Value)];
    for (std::size_t i = 0; i < sizeof(Value); ++i)
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    out.write(bytes, sizeof(Value));
}

// Why the reader would refuse the note, or nullptr when it accepts it.
const char* problemWith(const NoteEvent& note)
{
    // Tested first so that an infinite end is reported as not finite rather than as beyond any
    // audio.
    if (!std::isfinite(note.start) || !std::isfinite(note.end))
        return "a time that is not finite";
    if (note.start < 0.0)
        return "a negative start";
    if (!(note.start < note.end))
        return "an end not after its start";
    if (note.end > latestNoteSeconds)
        return "a time beyond any audio";
    if (note.pitch < 0 || note.pitch > 127)
        return "a pitch outside 0 to 127";
    // The negated form also refuses NaN.
    if (!(note.value >= 0.0f && note.value <= 1.0f))
        return "a value outside 0 to 1";
    return nullptr;
}

} // namespace

std::optional<std::vector<NoteEvent>> readCompanionNotes(const juce::File& file)
{
    juce::MemoryBlock content;
    if (!file.existsAsFile() || !file.loadFileAsData(content) || content.getSize() < 8)
        return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(content.getData());
    const std::size_t size = content.getSize();
    // The 8 bytes ensured above cover the magic and the version; the count needs the full header,
    // hence the second size test before it is read.
    if (readLittleEndian<std::uint32_t>(bytes) != readLittleEndian<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(magic))
        || size < headerBytes)
        return std::nullopt;
    if (readLittleEndian<std::int32_t>(bytes + 4) != formatVersion)
        return std::nullopt;
    const std::int32_t count = readLittleEndian<std::int32_t>(bytes + 8);
    // The size must match exactly: two notes make 12 + 48 = 60 bytes. This rejects cut and
    // overlong files, and it ties the count to real data before memory is reserved for it.
    if (count < 0 || size - headerBytes != static_cast<std::size_t>(count) * recordBytes)
        return std::nullopt;

    std::vector<NoteEvent> notes;
    notes.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
    {
        const std::uint8_t* record = bytes + headerBytes + static_cast<std::size_t>(i) * recordBytes;
        NoteEvent note;
        note.start = readLittleEndian<double>(record);
        note.end = readLittleEndian<double>(record + 8);
        note.pitch = readLittleEndian<std::int32_t>(record + 16);
        note.value = readLittleEndian<float>(record + 20);
        if (problemWith(note) != nullptr)
            return std::nullopt;
        notes.push_back(note);
    }
    return notes;
}

bool writeCompanionNotes(const juce::File& file, const std::vector<NoteEvent>& notes, std::string* error)
{
    const auto refuse = [&](std::string message) {
        if (error != nullptr)
            *error = "nurvo::writeCompanionNotes: " + std::move(message);
        return false;
    };
    // The file stores the count as a signed 32-bit number.
    if (notes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return refuse("too many notes");
    // Every note is checked before anything is written, so a refusal leaves an existing file as it
    // was.
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (const char* problem = problemWith(notes[i]))
            return refuse("note " + std::to_string(i) + " has " + problem);

    juce::MemoryOutputStream out(256);
    out.write(magic, sizeof(magic));
    appendLittleEndian(out, formatVersion);
    appendLittleEndian(out, static_cast<std::int32_t>(notes.size()));
    for (const NoteEvent& note : notes)
    {
        // The width written follows the type of each field. These four must stay 8, 8, 4 and 4
        // bytes in this order to match recordBytes and the reader's offsets 0, 8, 16 and 20.
        appendLittleEndian(out, note.start);
        appendLittleEndian(out, note.end);
        appendLittleEndian(out, note.pitch);
        appendLittleEndian(out, note.value);
    }
    if (!file.replaceWithData(out.getData(), out.getDataSize()))
        return refuse("cannot write " + file.getFullPathName().toStdString());
    return true;
}

} // namespace nurvo
