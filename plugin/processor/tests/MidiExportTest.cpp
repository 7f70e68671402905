/*
 * Checks the MIDI export by building files from small session snapshots and reading them back in
 * three ways. One reader uses the framework's pairing of note-ons and note-offs, one follows the
 * raw events as a synth would, and one hands the written file to the Python library mido. Note
 * times are in beats and a beat is 480 ticks, so expected ticks are (beat - lead-in) * 480. The
 * remaining tests cover snapshots that give no file, writing into a folder and the naming of
 * files.
 */
#include "plugin/processor/MidiExport.h"

#include "plugin/edit/tests/support/EditFixtures.h"
#include "plugin/processor/tests/support/MidoReader.h"
#include "testing/ScratchFolder.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace nurvo::midi
{
namespace
{

using nurvo::edit::testing::snapshotNote;

// Fills the lanes in the order Vocals, Music, Bass and marks all three as done, even those without
// notes. A test that needs another status, tempo or lead-in changes the snapshot afterwards.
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

// Lets a failed comparison print notes as ticks and pitches; gtest finds it because it shares the
// namespace of WrittenNote.
std::ostream& operator<<(std::ostream& out, const WrittenNote& n)
{
    return out << "{track " << n.track << " " << n.onTick << ".." << n.offTick << " p" << n.pitch << " v"
               << n.velocity << "}";
}

// Reads the file with note-offs matched to their note-ons, then flattens all tracks into one list
// in track order. A block that cannot be read gives no tracks and no notes.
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
            // The framework gives the tempo as seconds per quarter note; rounding brings back the
            // whole microseconds that the file stores.
            if (message.isTempoMetaEvent())
                result.tempo = static_cast<int>(std::lround(message.getTempoSecondsPerQuarterNote() * 1e6));
            if (message.isTrackNameEvent())
                name = message.getTextFromTextMetaEvent().toStdString();
            if (message.isNoteOn())
            {
                const auto* holder = track.getEventPointer(e);
                // A note-on without a partner gets end -1, so it fails the comparison instead of
                // disappearing from the list.
                const int off = holder->noteOffObject != nullptr
                    ? static_cast<int>(holder->noteOffObject->message.getTimeStamp())
                    : -1;
                result.notes.push_back({t, static_cast<int>(message.getTimeStamp()), off, message.getNoteNumber(),
                                        message.getVelocity()});
            }
        }
        // Added for unnamed tracks too, so an index into the names is also a track number; the
        // tempo track appears as an empty name.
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
    // 60000000 / 90 is 666666.67 microseconds per quarter note, rounded up.
    EXPECT_EQ(read.tempo, 666667);
    EXPECT_EQ(read.trackNames, (std::vector<std::string>{"", "Vocals", "Music", "Bass"}));
    // With a lead-in of 1.5 beats, the Bass note at beat 3 starts at 1.5 * 480 = 720 and lasts
    // 0.25 * 480 = 120 ticks. The Music note from beat 1 to 2 keeps only its last half beat, 240
    // ticks. A velocity of 0.5 gives 63.5, written as 64. Velocity 0 must not be written as it is,
    // because MIDI reads such a note-on as a note-off.
    const std::vector<WrittenNote> expected{
        {1, 0, 480, 60, 64},   // starts at the end of the lead-in
        {1, 240, 241, 127, 127}, // zero length lasts one tick; pitch 130 written as 127
        {2, 0, 240, 40, 1},    // begins inside the lead-in; velocity 0 written as 1
        {3, 720, 840, 35, 102},
    };
    EXPECT_EQ(read.notes, expected);
    EXPECT_EQ(exportableNoteCount(snapshot), 4U); // the inactive Music note is left out
    EXPECT_EQ(exportableNoteCount(snapshot, 0), 2U);
}

TEST(MidiExport, OnePartIsMatchedByTheLanesPartIndex)
{
    SessionSnapshot snapshot =
        snapshotWith({snapshotNote(0, 1, 50)}, {snapshotNote(0, 1, 60)}, {snapshotNote(0, 1, 30)});
    // Part 1 must still find the Music notes. Going by position would pick the Vocals lane, which
    // now stands second, and give pitch 50.
    std::swap(snapshot.lanes[0], snapshot.lanes[1]); // the Music lane at position 0
    const ReadBack read = readWithJuce(buildMidiFile(snapshot, 1));
    EXPECT_EQ(read.trackNames, (std::vector<std::string>{"", "Music"}));
    ASSERT_EQ(read.notes.size(), 1U);
    EXPECT_EQ(read.notes[0].pitch, 60);
    EXPECT_TRUE(hasExportableNotes(snapshot, 2));
}

// The notes as a synth plays the file: a key's note-on starts it sounding and its next note-off ends it.
// A note-off that finds its key silent, or a note-on that finds it sounding, is counted as a fault.
struct Sounded
{
    std::vector<WrittenNote> notes;
    int faults = 0;
};

// Reads the events without the framework's matching, which would hide overlaps on one key. A file
// that cannot be read counts as one fault, so a test that expects none fails.
Sounded playWithoutPairing(const juce::MemoryBlock& block)
{
    Sounded result;
    juce::MemoryInputStream stream(block, false);
    juce::MidiFile file;
    if (!file.readFrom(stream, false))
        return {{}, 1};
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        std::map<int, WrittenNote> sounding;
        const juce::MidiMessageSequence& track = *file.getTrack(t);
        for (int e = 0; e < track.getNumEvents(); ++e)
        {
            const juce::MidiMessage& message = track.getEventPointer(e)->message;
            const int tick = static_cast<int>(message.getTimeStamp());
            const int pitch = message.getNoteNumber();
            if (message.isNoteOn())
            {
                if (sounding.count(pitch) != 0)
                    ++result.faults;
                // A second note-on replaces the first one, which is then missing from the result
                // as well as counted as a fault.
                sounding[pitch] = {t, tick, -1, pitch, message.getVelocity()};
            }
            else if (message.isNoteOff())
            {
                const auto found = sounding.find(pitch);
                if (found == sounding.end())
                {
                    ++result.faults;
                    continue;
                }
                found->second.offTick = tick;
                result.notes.push_back(found->second);
                sounding.erase(found);
            }
        }
        // Keys still sounding when the track ends never got their note-off.
        result.faults += static_cast<int>(sounding.size());
    }
    // Notes were collected in the order they ended. A note from 0 to 960 comes after one from 240
    // to 720, so sorting by start, then pitch, gives an order the cases can state.
    std::sort(result.notes.begin(), result.notes.end(), [](const WrittenNote& a, const WrittenNote& b) {
        return a.onTick != b.onTick ? a.onTick < b.onTick : a.pitch < b.pitch;
    });
    return result;
}

TEST(MidiExport, EveryWrittenNoteSoundsFromItsStartToItsEnd)
{
    struct Case
    {
        const char* what;
        std::vector<nurvo::Note> notes;
        std::vector<WrittenNote> expected;
    };
    // A key can sound only once at a time, so a later note on the same key cuts the earlier one at
    // its start. In the second case the note from beat 0 to 4 ends at tick 480 and does not resume
    // once the inner note ends at 720. The result must not depend on the order of the list. Of two
    // notes with the same start only the longer is written.
    const std::vector<Case> cases{
        {"the later note starts inside the earlier one",
         {snapshotNote(0, 2, 60), snapshotNote(1, 2, 60)},
         {{1, 0, 480, 60, 102}, {1, 480, 1440, 60, 102}}},
        {"the later note lies inside the earlier one, listed first",
         {snapshotNote(1, 0.5, 60), snapshotNote(0, 4, 60)},
         {{1, 0, 480, 60, 102}, {1, 480, 720, 60, 102}}},
        {"two notes start together: the longer is kept",
         {snapshotNote(0, 1, 60), snapshotNote(0, 2, 60), snapshotNote(0.5, 1, 62)},
         {{1, 0, 960, 60, 102}, {1, 240, 720, 62, 102}}},
        {"one note ends where the next begins",
         {snapshotNote(0, 1, 60), snapshotNote(1, 1, 60)},
         {{1, 0, 480, 60, 102}, {1, 480, 960, 60, 102}}},
        {"other keys are left as they are",
         {snapshotNote(0, 2, 60), snapshotNote(0.5, 1, 64), snapshotNote(1, 2, 60)},
         {{1, 0, 480, 60, 102}, {1, 240, 720, 64, 102}, {1, 480, 1440, 60, 102}}},
    };
    for (const Case& c : cases)
    {
        const SessionSnapshot snapshot = snapshotWith(c.notes);
        const Sounded sounded = playWithoutPairing(buildMidiFile(snapshot, 0));
        EXPECT_EQ(sounded.faults, 0) << c.what;
        EXPECT_EQ(sounded.notes, c.expected) << c.what;
        // The count leaves out dropped notes too, so it agrees with what the file holds.
        EXPECT_EQ(exportableNoteCount(snapshot, 0), c.expected.size()) << c.what;
    }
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
    // These lanes do hold notes; the status alone must keep them out.
    for (auto& lane : silent.lanes)
        lane.status = LaneStatus::Silent;
    SessionSnapshot inactive = snapshotWith({snapshotNote(0, 1, 60, 0.5f, false)});
    // The second note ends at 1.5 + 0.5 = 2 beats, exactly where the lead-in ends, so nothing of
    // it remains. A note that merely begins inside the lead-in would be shortened instead.
    SessionSnapshot beforeLead = snapshotWith({snapshotNote(0, 1, 60), snapshotNote(1.5, 0.5, 60)});
    beforeLead.leadBeats = 2.0;
    const Case cases[] = {{"silent", silent}, {"inactive", inactive}, {"before the lead-in", beforeLead}};
    for (const Case& c : cases)
    {
        EXPECT_FALSE(hasExportableNotes(c.snapshot)) << c.name;
        // Nothing to export means an empty block, not a file with a header and no notes.
        EXPECT_EQ(buildMidiFile(c.snapshot).getSize(), 0U) << c.name;
        EXPECT_EQ(exportableNoteCount(c.snapshot), 0U) << c.name;
    }

    SessionSnapshot negativeLead = snapshotWith({snapshotNote(0, 1, 60)});
    // A negative lead-in counts as 0; taken literally, it would move the note to tick 1440. A
    // tempo of 0 falls back to 500000 microseconds per quarter note, which is 120 BPM.
    negativeLead.leadBeats = -3.0;
    negativeLead.bpm = 0.0;
    const ReadBack read = readWithJuce(buildMidiFile(negativeLead));
    EXPECT_EQ(read.tempo, 500000);
    ASSERT_EQ(read.notes.size(), 1U);
    EXPECT_EQ(read.notes[0].onTick, 0);
    EXPECT_FALSE(hasExportableNotes(negativeLead, 1));
}

TEST(MidiExport, WritesTheDragFileOnlyForAReadySnapshotWithNotes)
{
    const nurvo::testing::ScratchFolder scratch("nurvo-midi-test-");
    const juce::File folder(scratch.path().string());
    const juce::File vocals = folder.getChildFile("Lead vox - Vocals.mid");
    // A file of the same name is already there, so the write has to replace it rather than fail or
    // choose another name.
    ASSERT_TRUE(vocals.replaceWithText("an older drag"));

    SessionSnapshot snapshot = snapshotWith({snapshotNote(0, 1, 60)});
    const auto written = writeMidiFile(snapshot, 0, folder);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, vocals);
    juce::MemoryBlock bytes;
    ASSERT_TRUE(vocals.loadFileAsData(bytes));
    // The file on disk holds the same bytes as the block built in memory, so the tests on blocks
    // speak for written files too.
    EXPECT_EQ(bytes, buildMidiFile(snapshot, 0));
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"),
              1); // no temporary file is left behind

    // A name the framework's child-file rule would take for another user's home folder.
    SessionSnapshot tilde = snapshot;
    tilde.fileName = "~tone.wav";
    const auto tildeFile = writeMidiFile(tilde, 0, folder);
    ASSERT_TRUE(tildeFile.has_value());
    EXPECT_EQ(tildeFile->getParentDirectory(), folder);
    EXPECT_EQ(tildeFile->getFileName(), "~tone - Vocals.mid");
    EXPECT_TRUE(tildeFile->existsAsFile());
    ASSERT_TRUE(tildeFile->deleteFile());

    EXPECT_FALSE(writeMidiFile(snapshot, 1, folder).has_value()); // the Music lane has no notes
    EXPECT_FALSE(folder.getChildFile("Lead vox - Music.mid").exists());
    // A target folder that does not exist is not created.
    EXPECT_FALSE(writeMidiFile(snapshot, 0, folder.getChildFile("missing")).has_value());
    // The notes are still there; the status alone now prevents the write.
    snapshot.status = SessionStatus::Analysing;
    EXPECT_FALSE(writeMidiFile(snapshot, std::nullopt, folder).has_value());
    EXPECT_FALSE(folder.getChildFile("Lead vox - All.mid").exists());
}

TEST(MidiExport, FileNames)
{
    struct Case
    {
        const char* source;
        std::optional<int> part;
        const char* expected;
    };
    // Both kinds of slash end a folder part, whatever the platform, so a source name cannot lead
    // out of the target folder. Only the last extension goes, which keeps the dot in "Lead
    // vox.final". Where nothing is left, as with "mix/" or ".wav", the name becomes Nurvo. Part 7
    // is past the last part and is named like part 2.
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

TEST(MidiExport, ReadsBackWithMido)
{
    // Without mido the test is skipped, so the suite does not depend on a Python package.
    if (!nurvo::test::midoAvailable())
        GTEST_SKIP() << "python3-mido is not installed";
    const nurvo::testing::ScratchFolder scratch("nurvo-midi-test-");
    const juce::File folder(scratch.path().string());

    // The Music lane stays empty and gets no track of its own, so Bass follows Vocals directly as
    // track 2.
    SessionSnapshot snapshot =
        snapshotWith({snapshotNote(0.5, 1.0, 64, 0.5f)}, {}, {snapshotNote(2.0, 0.5, 36, 1.0f)});
    snapshot.bpm = 140.0;
    const auto midiFile = writeMidiFile(snapshot, std::nullopt, folder);
    ASSERT_TRUE(midiFile.has_value());

    const auto output = nurvo::test::readWithMido(*midiFile);
    ASSERT_TRUE(output.has_value());
    // mido shares no code with the framework that the other tests read with. The tempo is 60000000
    // / 140, rounded to 428571; the Vocals note runs from 0.5 * 480 = 240 to 1.5 * 480 = 720, the
    // Bass note from 960 to 1200.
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
