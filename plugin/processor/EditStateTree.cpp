/*
 * Turns a saved edit into a ValueTree and back, with each lane's notes packed as text. Reading
 * treats the tree as possibly damaged: text is checked before it is decoded, and the note count
 * before memory is reserved. Unusable durations, tempos or notes reject the whole edit, while
 * lesser values are clamped or set to zero. The two directions must change together, since
 * property names, defaults and the byte layout are shared between them.
 */
#include "plugin/processor/EditStateTree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace nurvo::edit
{

namespace
{

// The version that is written; savedFromTree also accepts 1.
constexpr int treeVersion = 2;
// Two doubles of 8 bytes and three single bytes: pitch, velocity and active.
constexpr int noteBytes = 19;

// The framework's memory-block text: its byte count, a ".", then one character per six bits.
constexpr std::string_view base64Characters = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// Whether the framework can decode the text without trusting it: it allocates the byte count written before
// the "." as it stands, so a negative or outsized count must not reach it.
bool isDecodableNoteText(const juce::String& text)
{
    const std::string bytes = text.toStdString();
    const auto dot = bytes.find('.');
    // At most nine digits may precede the dot, so the count stays below one billion and fits an
    // int. The first dot is the separator, although later dots are valid data characters.
    if (dot == std::string::npos || dot == 0 || dot > 9)
        return false;
    std::uint64_t declared = 0;
    for (std::size_t i = 0; i < dot; ++i)
    {
        if (bytes[i] < '0' || bytes[i] > '9')
            return false;
        declared = declared * 10 + static_cast<std::uint64_t>(bytes[i] - '0');
    }
    const std::size_t characters = bytes.size() - dot - 1;
    if (bytes.find_first_not_of(base64Characters, dot + 1) != std::string::npos)
        return false;
    // The bits present, rounded up to whole bytes, must cover the declared count. One note makes
    // 23 bytes, or 31 characters: (31 * 6 + 7) / 8 gives 24, so 23 passes, while a declared 25
    // would not.
    return declared <= (static_cast<std::uint64_t>(characters) * 6 + 7) / 8;
}

double withinOrZero(const juce::var& value, double lowest, double highest)
{
    const double number = value;
    // NaN fails both comparisons and so becomes 0 too.
    return number >= lowest && number <= highest ? number : 0.0;
}

} // namespace

juce::String notesToBase64(const Notes& notes)
{
    juce::MemoryOutputStream stream;
    // An empty list still writes its count, so it reads back as a valid empty list and not as
    // damage. The selection is not stored.
    stream.writeInt(static_cast<int>(notes.size()));
    for (const auto& note : notes)
    {
        stream.writeDouble(note.start);
        stream.writeDouble(note.length);
        stream.writeByte(static_cast<char>(static_cast<std::uint8_t>(note.pitch)));
        stream.writeByte(static_cast<char>(static_cast<std::uint8_t>(note.velocity)));
        stream.writeByte(note.active ? 1 : 0);
    }
    return stream.getMemoryBlock().toBase64Encoding();
}

bool notesFromBase64(const juce::String& text, Notes& out)
{
    // Earlier contents are gone even when the text is then refused.
    out.clear();
    juce::MemoryBlock bytes;
    // The check has to come first; the decoder runs only on text that passed it.
    if (!isDecodableNoteText(text) || !bytes.fromBase64Encoding(text))
        return false;
    // The stream reads bytes in place without a copy, so bytes must outlive it.
    juce::MemoryInputStream stream(bytes, false);
    if (bytes.getSize() < 4)
        return false;
    // Held in 64 bits so that count * noteBytes cannot overflow. Two notes need 4 + 38 = 42 bytes;
    // extra bytes at the end are ignored.
    const std::int64_t count = stream.readInt();
    // Checked against the bytes present before anything is reserved.
    if (count < 0 || static_cast<std::int64_t>(bytes.getSize()) - 4 < count * noteBytes)
        return false;
    out.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
    {
        Note note;
        note.start = stream.readDouble();
        const double length = stream.readDouble();
        // The cast keeps bytes above 127 positive: 200 would otherwise read as -56 and be clamped
        // to the wrong end.
        const int pitch = static_cast<std::uint8_t>(stream.readByte());
        const int velocity = static_cast<std::uint8_t>(stream.readByte());
        const bool active = stream.readByte() != 0;
        // Impossible times reject the whole list, whereas a too short length, pitch and velocity
        // are brought into range below. The beat limit works out at 1,440,000.
        if (!std::isfinite(note.start) || !std::isfinite(length) || note.start < 0.0 || length <= 0.0
            || note.start > maxRestoredBeats || length > maxRestoredBeats)
            return false;
        note.length = std::max(length, minNoteLength);
        note.pitch = std::clamp(pitch, lowestPitch, highestPitch);
        note.velocity = std::clamp(velocity, lowestVelocity, highestVelocity);
        note.active = active;
        note.selected = false;
        out.push_back(note);
    }
    // The order in the text is not relied on; notes that compare equal keep their stored order.
    std::stable_sort(out.begin(), out.end(), noteLess);
    return true;
}

juce::ValueTree savedToTree(const Saved& saved)
{
    juce::ValueTree tree("NurvoEdit");
    tree.setProperty("version", treeVersion, nullptr);
    tree.setProperty("fileName", juce::String::fromUTF8(saved.fileName.c_str()), nullptr);
    tree.setProperty("seconds", saved.seconds, nullptr);
    tree.setProperty("bpm", saved.bpm, nullptr);
    tree.setProperty("leadBeats", saved.leadBeats, nullptr);
    tree.setProperty("detectedBpm", saved.detectedBpm, nullptr);
    tree.setProperty("downbeatSeconds", saved.downbeatSeconds, nullptr);
    tree.setProperty("gridAdaptive", saved.grid.adaptive, nullptr);
    tree.setProperty("gridFixed", saved.grid.fixedLevel, nullptr);
    tree.setProperty("gridAdaptiveLevel", saved.grid.adaptiveLevel, nullptr);
    tree.setProperty("gridTriplet", saved.grid.triplet, nullptr);
    tree.setProperty("gridSnap", saved.grid.snap, nullptr);
    // Written only when set; the reader takes a missing property as false.
    if (saved.showAllLanes)
        tree.setProperty("showAllLanes", true, nullptr);
    // All three lanes are written, empty ones too, because the reader refuses any other number.
    for (int index = 0; index < 3; ++index)
    {
        const auto& lane = saved.lanes[static_cast<std::size_t>(index)];
        juce::ValueTree child("Lane");
        child.setProperty("index", index, nullptr);
        child.setProperty("edited", lane.edited, nullptr);
        child.setProperty("silent", lane.silent, nullptr);
        child.setProperty("notes", notesToBase64(lane.notes), nullptr);
        // An unedited lane's model equals its notes when read back, so it is not stored.
        if (lane.edited)
            child.setProperty("model", notesToBase64(lane.model), nullptr);
        tree.appendChild(child, nullptr);
    }
    return tree;
}

std::optional<Saved> savedFromTree(const juce::ValueTree& tree)
{
    if (!tree.isValid() || !tree.hasType("NurvoEdit"))
        return std::nullopt;
    // A missing version reads as 0 and is refused.
    const int version = tree.getProperty("version", 0);
    if (version != 1 && version != 2)
        return std::nullopt;

    Saved saved;
    saved.valid = true;
    // Version 1 trees carry no timing, so these fields keep the defaults of Saved.
    if (version >= 2)
    {
        saved.hasTiming = true;
        const double lead = tree.getProperty("leadBeats", 0.0);
        // Accepts 0 up to but not including 4 beats; a lead of 4.0 becomes 0. Bad timing is
        // dropped without rejecting the edit.
        saved.leadBeats = std::isfinite(lead) && lead >= 0.0 && lead < 4.0 ? lead : 0.0;
        saved.detectedBpm = withinOrZero(tree.getProperty("detectedBpm", 0.0), 0.0, maxRestoredBpm);
        saved.downbeatSeconds = withinOrZero(tree.getProperty("downbeatSeconds", 0.0), 0.0, maxRestoredSeconds);
    }
    saved.fileName = tree.getProperty("fileName").toString().toStdString();
    // A missing duration becomes 0 and is refused below, while a missing tempo becomes 120 and
    // passes. The negated comparisons also refuse NaN.
    saved.seconds = tree.getProperty("seconds", 0.0);
    saved.bpm = tree.getProperty("bpm", 120.0);
    // A duration or tempo that no analysis gives is as unusable as a missing one (the infinite ones included).
    if (!(saved.seconds > 0.0 && saved.seconds <= maxRestoredSeconds) || !(saved.bpm > 0.0 && saved.bpm <= maxRestoredBpm))
        return std::nullopt;

    saved.grid.adaptive = tree.getProperty("gridAdaptive", true);
    // Levels out of range move to the nearest end: 12 becomes 9.
    saved.grid.fixedLevel = std::clamp(static_cast<int>(tree.getProperty("gridFixed", 7)), 0, 9);
    saved.grid.adaptiveLevel = std::clamp(static_cast<int>(tree.getProperty("gridAdaptiveLevel", 2)), 0, 4);
    saved.grid.triplet = tree.getProperty("gridTriplet", false);
    saved.grid.snap = tree.getProperty("gridSnap", true);
    saved.showAllLanes = tree.getProperty("showAllLanes", false);

    int accepted = 0;
    for (const auto& child : tree)
    {
        const int index = child.getProperty("index", -1);
        // Children of other types or with other indices are skipped and not counted.
        if (!child.hasType("Lane") || index < 0 || index > 2)
            continue;
        auto& lane = saved.lanes[static_cast<std::size_t>(index)];
        lane.edited = child.getProperty("edited", false);
        lane.silent = child.getProperty("silent", false);
        // One unreadable lane rejects the whole edit, so no partly restored state gets out.
        if (!notesFromBase64(child.getProperty("notes").toString(), lane.notes))
            return std::nullopt;
        if (lane.edited)
        {
            if (!notesFromBase64(child.getProperty("model").toString(), lane.model))
                return std::nullopt;
        }
        else
        {
            lane.model = lane.notes;
        }
        ++accepted;
    }
    // Fewer or more than three accepted lane children mean a damaged tree.
    if (accepted != 3)
        return std::nullopt;
    return saved;
}

} // namespace nurvo::edit
