#include "plugin/processor/MidiExport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace nurvo::midi
{
namespace
{

constexpr int ticksPerQuarterNote = 480;
constexpr double tolerance = 1e-9;

const char* partName(int part)
{
    return part == 0 ? "Vocals" : part == 1 ? "Music" : "Bass";
}

double leadOf(const SessionSnapshot& snapshot)
{
    return std::max(snapshot.leadBeats, 0.0);
}

bool exportable(const nurvo::Note& note, double lead)
{
    return note.active && note.start + note.length - lead > tolerance;
}

bool takesPart(const nurvo::Lane& lane, double lead, std::optional<int> part)
{
    if (lane.status == LaneStatus::Silent || (part && lane.part != *part))
        return false;
    return std::any_of(lane.notes.begin(), lane.notes.end(),
                       [lead](const nurvo::Note& note) { return exportable(note, lead); });
}

juce::MidiMessageSequence tempoTrack(double bpm)
{
    const double tempo = bpm > 0.0 ? bpm : 120.0;
    // Rounded to nearest, halves to even (the default rounding mode).
    const auto microseconds = static_cast<int>(std::lrint(60000000.0 / tempo));
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::tempoMetaEvent(microseconds), 0.0);
    track.addEvent(juce::MidiMessage::timeSignatureMetaEvent(4, 4), 0.0);
    return track;
}

struct WrittenNote
{
    long long onTick;
    long long offTick;
    int pitch;
    juce::uint8 velocity;
};

// The lane's notes as the file holds them. A key sounds one note at a time: a note that starts before the
// previous one on its key has ended ends that one where it starts, and of notes starting on the same tick
// only the one lasting longest is kept, so that every note-off in the file ends the note it belongs to.
std::vector<WrittenNote> writtenNotes(const nurvo::Lane& lane, double lead)
{
    std::vector<WrittenNote> notes;
    for (const nurvo::Note& note : lane.notes)
    {
        if (!exportable(note, lead))
            continue;
        const long long onTick = std::max(std::llround((note.start - lead) * ticksPerQuarterNote), 0LL);
        const long long offTick =
            std::max(std::llround((note.start + note.length - lead) * ticksPerQuarterNote), onTick + 1);
        const auto velocity = static_cast<juce::uint8>(std::clamp(std::lroundf(note.velocity * 127.0f), 1L, 127L));
        notes.push_back({onTick, offTick, std::clamp(note.pitch, 0, 127), velocity});
    }
    std::stable_sort(notes.begin(), notes.end(), [](const WrittenNote& a, const WrittenNote& b) {
        return a.pitch != b.pitch ? a.pitch < b.pitch : a.onTick != b.onTick ? a.onTick < b.onTick : a.offTick > b.offTick;
    });
    std::vector<WrittenNote> kept;
    for (const WrittenNote& note : notes)
    {
        if (!kept.empty() && kept.back().pitch == note.pitch)
        {
            if (kept.back().onTick == note.onTick)
                continue;
            kept.back().offTick = std::min(kept.back().offTick, note.onTick);
        }
        kept.push_back(note);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const WrittenNote& a, const WrittenNote& b) { return a.onTick < b.onTick; });
    return kept;
}

juce::MidiMessageSequence laneTrack(const nurvo::Lane& lane, double lead)
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::textMetaEvent(3, partName(lane.part)), 0.0);
    // In start order, so that on a shared tick the note-off of the note that ends there comes before the
    // note-on that takes its key over.
    for (const WrittenNote& note : writtenNotes(lane, lead))
    {
        track.addEvent(juce::MidiMessage::noteOn(1, note.pitch, note.velocity), static_cast<double>(note.onTick));
        track.addEvent(juce::MidiMessage::noteOff(1, note.pitch, static_cast<juce::uint8>(0)),
                       static_cast<double>(note.offTick));
    }
    track.updateMatchedPairs();
    return track;
}

} // namespace

bool hasExportableNotes(const SessionSnapshot& snapshot, std::optional<int> part)
{
    const double lead = leadOf(snapshot);
    return std::any_of(snapshot.lanes.begin(), snapshot.lanes.end(),
                       [&](const nurvo::Lane& lane) { return takesPart(lane, lead, part); });
}

std::size_t exportableNoteCount(const SessionSnapshot& snapshot, std::optional<int> part)
{
    const double lead = leadOf(snapshot);
    std::size_t count = 0;
    for (const nurvo::Lane& lane : snapshot.lanes)
        if (takesPart(lane, lead, part))
            count += writtenNotes(lane, lead).size();
    return count;
}

juce::MemoryBlock buildMidiFile(const SessionSnapshot& snapshot, std::optional<int> part)
{
    try
    {
        const double lead = leadOf(snapshot);
        juce::MidiFile file;
        file.setTicksPerQuarterNote(ticksPerQuarterNote);
        file.addTrack(tempoTrack(snapshot.bpm));
        bool any = false;
        for (const nurvo::Lane& lane : snapshot.lanes)
        {
            if (!takesPart(lane, lead, part))
                continue;
            file.addTrack(laneTrack(lane, lead));
            any = true;
        }
        if (!any)
            return {};
        juce::MemoryOutputStream stream;
        if (!file.writeTo(stream, 1))
            return {};
        return stream.getMemoryBlock();
    }
    catch (const std::exception&)
    {
        return {};
    }
}

std::string fileNameFor(const SessionSnapshot& snapshot, std::optional<int> part)
{
    // Either separator: a name that arrives with folders of another platform must not become a path.
    std::string name = snapshot.fileName;
    if (const auto separator = name.find_last_of("\\/"); separator != std::string::npos)
        name.erase(0, separator + 1);
    if (const auto dot = name.find_last_of('.'); dot != std::string::npos)
        name.erase(dot);
    if (name.empty())
        name = "Nurvo";
    return name + " - " + (part ? partName(*part) : "All") + ".mid";
}

juce::File midiFileIn(const juce::File& folder, const SessionSnapshot& snapshot, std::optional<int> part)
{
    return juce::File(folder.getFullPathName() + juce::File::getSeparatorString() +
                      juce::String::fromUTF8(fileNameFor(snapshot, part).c_str()));
}

std::optional<juce::File> writeMidiFile(const SessionSnapshot& snapshot, std::optional<int> part,
                                        const juce::File& folder)
{
    if (snapshot.status != SessionStatus::Ready || !hasExportableNotes(snapshot, part))
        return std::nullopt;
    const auto data = buildMidiFile(snapshot, part);
    if (data.isEmpty())
        return std::nullopt;
    const auto file = midiFileIn(folder, snapshot, part);
    // Written beside the target and moved over it only once complete, so that a failed write leaves the
    // previous file as it was.
    juce::TemporaryFile temporary(file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out(temporary.getFile());
        if (out.failedToOpen() || !out.write(data.getData(), data.getSize()))
            return std::nullopt;
        out.flush();
        if (out.getStatus().failed())
            return std::nullopt;
    }
    if (!temporary.overwriteTargetFileWithTemporary())
        return std::nullopt;
    return file;
}

} // namespace nurvo::midi
