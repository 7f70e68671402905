#include "plugin/processor/MidiExport.h"

#include "plugin/edit/tests/support/EditFixtures.h"
#include "testing/ScratchFolder.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace nurvo::midi
{
namespace
{

using nurvo::edit::testing::snapshotNote;

SessionSnapshot snapshotWith(std::vector<nurvo::Note> vocals, std::vector<nurvo::Note> music = {},
                             std::vector<nurvo::Note> bass = {})
{
    SessionSnapshot snapshot;
    snapshot.status = SessionStatus::Ready;
    snapshot.fileName = "Lead vox.wav";
    snapshot.lanes[0].notes = std::move(vocals);
    snapshot.lanes[1].notes = std::move(music);
    snapshot.lanes[2].notes = std::move(bass);
    for (auto& lane : snapshot.lanes)
        lane.status = LaneStatus::Done;
    return snapshot;
}

// One written note as a reader sees it.
struct WrittenNote
{
    int track;
    int onTick;
    int offTick;
    int pitch;
    int velocity;
    bool operator==(const WrittenNote&) const = default;
};

struct ReadBack
{
    int format = -1;
    int ticksPerQuarter = 0;
    int tempo = 0;
    std::vector<std::string> trackNames;
    std::vector<WrittenNote> notes;
};

std::ostream& operator<<(std::ostream& out, const WrittenNote& n)
{
    return out << "{track " << n.track << " " << n.onTick << ".." << n.offTick << " p" << n.pitch << " v"
               << n.velocity << "}";
}

ReadBack readWithJuce(const juce::MemoryBlock& block)
{
    ReadBack result;
    juce::MemoryInputStream stream(block, false);
    juce::MidiFile file;
    if (!file.readFrom(stream, true, &result.format))
        return result;
    result.ticksPerQuarter = file.getTimeFormat();
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const juce::MidiMessageSequence& track = *file.getTrack(t);
        std::string name;
        for (int e = 0; e < track.getNumEvents(); ++e)
        {
            const juce::MidiMessage& message = track.getEventPointer(e)->message;
            if (message.isTempoMetaEvent())
                result.tempo = static_cast<int>(std::lround(message.getTempoSecondsPerQuarterNote() * 1e6));
            if (message.isTrackNameEvent())
                name = message.getTextFromTextMetaEvent().toStdString();
            if (message.isNoteOn())
            {
                const auto* holder = track.getEventPointer(e);
                const int off = holder->noteOffObject != nullptr
                    ? static_cast<int>(holder->noteOffObject->message.getTimeStamp())
                    : -1;
                result.notes.push_back({t, static_cast<int>(message.getTimeStamp()), off, message.getNoteNumber(),
                                        message.getVelocity()});
            }
        }
        result.trackNames.push_back(name);
    }
    return result;
}

TEST(MidiExport, WritesTempoTracksAndNotesAsExpected)
{
    SessionSnapshot snapshot =
        snapshotWith({snapshotNote(1.5, 1.0, 60, 0.5f), snapshotNote(2.0, 0.0, 130, 1.0f)},
                     {snapshotNote(1.0, 1.0, 40, 0.0f), snapshotNote(0.0, 1.0, 41, 0.5f, false)},
                     {snapshotNote(3.0, 0.25, 35)});
    snapshot.bpm = 90.0;
    snapshot.leadBeats = 1.5;

    const juce::MemoryBlock block = buildMidiFile(snapshot);
    ASSERT_GT(block.getSize(), 0U);
    const ReadBack read = readWithJuce(block);
    EXPECT_EQ(read.format, 1);
    EXPECT_EQ(read.ticksPerQuarter, 480);
    EXPECT_EQ(read.tempo, 666667);
    EXPECT_EQ(read.trackNames, (std::vector<std::string>{"", "Vocals", "Music", "Bass"}));
    const std::vector<WrittenNote> expected{
        {1, 0, 480, 60, 64},   // starts at the end of the lead-in
        {1, 240, 241, 127, 127}, // zero length lasts one tick; pitch 130 written as 127
        {2, 0, 240, 40, 1},    // begins inside the lead-in; velocity 0 written as 1
        {3, 720, 840, 35, 102},
    };
    EXPECT_EQ(read.notes, expected);
}

TEST(MidiExport, OnePartIsMatchedByTheLanesPartIndex)
{
    SessionSnapshot snapshot =
        snapshotWith({snapshotNote(0, 1, 50)}, {snapshotNote(0, 1, 60)}, {snapshotNote(0, 1, 30)});
    std::swap(snapshot.lanes[0], snapshot.lanes[1]); // the Music lane at position 0
    const ReadBack read = readWithJuce(buildMidiFile(snapshot, 1));
    EXPECT_EQ(read.trackNames, (std::vector<std::string>{"", "Music"}));
    ASSERT_EQ(read.notes.size(), 1U);
    EXPECT_EQ(read.notes[0].pitch, 60);
    EXPECT_TRUE(hasExportableNotes(snapshot, 2));
}

TEST(MidiExport, OverlappingNotesOfOnePitchAreClosedAtTheNextOn)
{
    const SessionSnapshot snapshot = snapshotWith({snapshotNote(0, 2, 60), snapshotNote(1, 2, 60)});
    const ReadBack read = readWithJuce(buildMidiFile(snapshot, 0));
    ASSERT_EQ(read.notes.size(), 2U);
    EXPECT_EQ(read.notes[0].offTick, 480);
    EXPECT_EQ(read.notes[1].onTick, 480);
}

TEST(MidiExport, NothingToExport)
{
    struct Case
    {
        const char* name;
        SessionSnapshot snapshot;
    };
    SessionSnapshot silent =
        snapshotWith({snapshotNote(0, 1, 60)}, {snapshotNote(0, 1, 60)}, {snapshotNote(0, 1, 60)});
    for (auto& lane : silent.lanes)
        lane.status = LaneStatus::Silent;
    SessionSnapshot inactive = snapshotWith({snapshotNote(0, 1, 60, 0.5f, false)});
    SessionSnapshot beforeLead = snapshotWith({snapshotNote(0, 1, 60), snapshotNote(1.5, 0.5, 60)});
    beforeLead.leadBeats = 2.0;
    const Case cases[] = {{"silent", silent}, {"inactive", inactive}, {"before the lead-in", beforeLead}};
    for (const Case& c : cases)
    {
        EXPECT_FALSE(hasExportableNotes(c.snapshot)) << c.name;
        EXPECT_EQ(buildMidiFile(c.snapshot).getSize(), 0U) << c.name;
    }

    SessionSnapshot negativeLead = snapshotWith({snapshotNote(0, 1, 60)});
    negativeLead.leadBeats = -3.0;
    negativeLead.bpm = 0.0;
    const ReadBack read = readWithJuce(buildMidiFile(negativeLead));
    EXPECT_EQ(read.tempo, 500000);
    ASSERT_EQ(read.notes.size(), 1U);
    EXPECT_EQ(read.notes[0].onTick, 0);
    EXPECT_FALSE(hasExportableNotes(negativeLead, 1));
}

TEST(MidiExport, FileNames)
{
    struct Case
    {
        const char* source;
        std::optional<int> part;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Takes\\Lead vox.final.wav", 0, "Lead vox.final - Vocals.mid"},
        {"", std::nullopt, "Nurvo - All.mid"},
        {"bass", 2, "bass - Bass.mid"},
        {"keys.flac", 7, "keys - Bass.mid"},
        {"../../etc/cron.d/take.wav", 1, "take - Music.mid"},
        {"mix/", std::nullopt, "Nurvo - All.mid"},
        {".wav", 1, "Nurvo - Music.mid"},
    };
    for (const Case& c : cases)
    {
        SessionSnapshot snapshot;
        snapshot.fileName = c.source;
        EXPECT_EQ(fileNameFor(snapshot, c.part), c.expected) << c.source;
    }
}

// Reads a MIDI file with the Debian mido package and prints one line per fact, ticks absolute.
constexpr const char* midoScript = R"(import sys
import mido
f = mido.MidiFile(sys.argv[1])
print('format', f.type)
print('ticks', f.ticks_per_beat)
for index, track in enumerate(f.tracks):
    now = 0
    for m in track:
        now += m.time
        if m.type == 'set_tempo':
            print('tempo', m.tempo)
        elif m.type == 'track_name':
            print('name', index, m.name)
        elif m.type == 'note_on' and m.velocity > 0:
            print('on', index, now, m.note, m.velocity)
        elif m.type == 'note_off' or m.type == 'note_on':
            print('off', index, now, m.note)
)";

// Runs the fixed script on path without a shell; returns its standard output, or nothing when it failed.
std::optional<std::string> runMido(const std::string& path, const std::string& outputPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> arguments{"/usr/bin/python3", "-c", midoScript, path};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    std::ifstream in(outputPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(MidiExport, ReadsBackWithMido)
{
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/python3 is not installed";
    const nurvo::testing::ScratchFolder scratch("nurvo-midi-test-");
    const juce::File folder(scratch.path().string());
    const juce::File probe = folder.getChildFile("probe.txt");
    {
        std::vector<std::string> arguments{"/usr/bin/python3", "-c", "import mido"};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        int status = 1;
        if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0
            || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            GTEST_SKIP() << "python3-mido is not installed";
        }
    }

    SessionSnapshot snapshot =
        snapshotWith({snapshotNote(0.5, 1.0, 64, 0.5f)}, {}, {snapshotNote(2.0, 0.5, 36, 1.0f)});
    snapshot.bpm = 140.0;
    const juce::MemoryBlock block = buildMidiFile(snapshot);
    const juce::File midiFile = folder.getChildFile(fileNameFor(snapshot));
    ASSERT_TRUE(midiFile.replaceWithData(block.getData(), block.getSize()));

    const auto output =
        runMido(midiFile.getFullPathName().toStdString(), probe.getFullPathName().toStdString());
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(*output, "format 1\n"
                       "ticks 480\n"
                       "tempo 428571\n"
                       "name 1 Vocals\n"
                       "on 1 240 64 64\n"
                       "off 1 720 64\n"
                       "name 2 Bass\n"
                       "on 2 960 36 127\n"
                       "off 2 1200 36\n");
}

} // namespace
} // namespace nurvo::midi
