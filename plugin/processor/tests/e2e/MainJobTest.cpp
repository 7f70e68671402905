// The main job end to end: scripts/main-job.sh runs nurvo-main-job, whose processor analyses the example mix
// with the built worker and the development engine and writes the lanes' drag-out files; they are read back
// here with the framework's MIDI reader and with mido.
#include "plugin/processor/tests/support/MidoReader.h"
#include "plugin/processor/tools/ExampleMix.h"

#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"
#include "testing/Tones.h"
#include "testing/WavFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using nurvo::mainjob::ExampleNote;
using nurvo::mainjob::exampleNotes;

// The path goes to bash as one argument, so the script needs no executable bit of its own for
// these tests.
const juce::File script = juce::File(NURVO_SOURCE_DIR).getChildFile("scripts/main-job.sh");
// Bed puts the same path into NURVO_BUILD_DIR, so the check in built() and the child process are
// given one build folder.
const juce::File buildFolder(NURVO_BINARY_DIR);

struct JobRun
{
    // Stays -1 when the process cannot be started or does not finish in time, which matches none
    // of the codes 0, 1 and 2 that the tests expect.
    int exitCode = -1;
    std::string output; // standard output and standard error
};

// Runs the script to its end and gathers what it printed. The arguments stay separate list
// entries, so a path such as "example mix.wav" needs no quoting. The child inherits this process's
// environment, so a Bed has to be alive before the call.
JobRun runMainJob(const juce::StringArray& arguments)
{
    juce::StringArray command{"/bin/bash", script.getFullPathName()};
    command.addArray(arguments);
    juce::ChildProcess child;
    JobRun run;
    if (!child.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    // Reading comes before waiting: this call returns when the output ends, while a child whose
    // pipe nobody empties could block on a full pipe and never exit. The 240 s below therefore
    // count only from the end of the output.
    run.output = child.readAllProcessOutput().toStdString();
    if (child.waitForProcessToFinish(240000))
        run.exitCode = static_cast<int>(child.getExitCode());
    return run;
}

// One note-on with the time of its matching note-off; the track is the index in the file, counted
// from 0.
struct ReadNote
{
    int track = 0;
    int pitch = 0;
    double on = 0.0;  // seconds
    double off = 0.0; // seconds
};

// What readMidi found. When the file cannot be opened or parsed the lists stay empty, so
// expectNotes reports every expected note as missing instead of crashing.
struct ReadFile
{
    int format = -1;
    int ticksPerQuarter = 0;
    std::vector<std::string> trackNames;
    std::vector<ReadNote> notes;
};

ReadFile readMidi(const juce::File& file)
{
    ReadFile result;
    juce::FileInputStream stream(file);
    juce::MidiFile midi;
    // Passing true makes the reader pair each note-on with its note-off, which the noteOffObject
    // lookup below relies on.
    if (!stream.openedOk() || !midi.readFrom(stream, true, &result.format))
        return result;
    // A positive value means ticks per quarter note and a negative one an SMPTE format, so the
    // later comparison with 480 also rules out SMPTE timing.
    result.ticksPerQuarter = midi.getTimeFormat();
    // Applies the tempo events of the file, so the time stamps can be compared directly with the
    // example's seconds.
    midi.convertTimestampTicksToSeconds();
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const juce::MidiMessageSequence& track = *midi.getTrack(t);
        // A track without a name event is listed as an empty string, which keeps the names aligned
        // with the track indices.
        std::string name;
        for (int e = 0; e < track.getNumEvents(); ++e)
        {
            const auto* holder = track.getEventPointer(e);
            if (holder->message.isTrackNameEvent())
                name = holder->message.getTextFromTextMetaEvent().toStdString();
            // A note-on without a partner gets the end -1, which lies outside the tolerance of any
            // note that ends at or after 0 s.
            if (holder->message.isNoteOn())
                result.notes.push_back({t, holder->message.getNoteNumber(), holder->message.getTimeStamp(),
                                        holder->noteOffObject != nullptr ? holder->noteOffObject->message.getTimeStamp()
                                                                         : -1.0});
        }
        result.trackNames.push_back(name);
    }
    return result;
}

// Every expected note is found once, in its track, at its pitch, starting and ending near its time in the
// mix; nothing else is in the file.
void expectNotes(const ReadFile& read, const std::map<int, std::vector<ExampleNote>>& byTrack, const std::string& what)
{
    std::size_t expectedCount = 0;
    // Marks the notes already matched, so two equal expected notes need two notes in the file and
    // one cannot serve for both.
    std::vector<bool> used(read.notes.size(), false);
    for (const auto& [track, notes] : byTrack)
    {
        expectedCount += notes.size();
        for (const ExampleNote& expected : notes)
        {
            bool found = false;
            for (std::size_t i = 0; i < read.notes.size() && !found; ++i)
            {
                const ReadNote& note = read.notes[i];
                // Starts may differ by less than 0.05 s and ends by less than 0.1 s. A note
                // expected from 1.0 s with length 0.5 s matches at 1.04 to 1.58 s, but not at 1.06
                // s.
                if (!used[i] && note.track == track && note.pitch == expected.pitch
                    && std::abs(note.on - expected.start) < 0.05
                    && std::abs(note.off - (expected.start + expected.length)) < 0.1)
                    found = used[i] = true;
            }
            EXPECT_TRUE(found) << what << ": no note " << expected.pitch << " at " << expected.start << " s in track "
                               << track;
        }
    }
    // Each match used up a different note, so once all expected notes are found, equal totals mean
    // that there are no extra ones.
    EXPECT_EQ(read.notes.size(), expectedCount) << what;
}

// The example notes of one part in table order; a negative part selects them all, as the Single
// mode test needs.
std::vector<ExampleNote> notesOf(int part)
{
    std::vector<ExampleNote> notes;
    for (const ExampleNote& note : exampleNotes)
        if (part < 0 || note.part == part)
            notes.push_back(note);
    return notes;
}

// The "on" lines of mido's reading, as "track:pitch" words in file order.
std::string midoNotes(const std::string& facts)
{
    std::istringstream lines(facts);
    std::string line;
    std::string words;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string kind;
        int track = 0;
        int tick = 0;
        int pitch = 0;
        // A line "on 1 480 69" becomes "1:69"; the tick is read only to reach the pitch. A line
        // such as "format 1" has too few fields, fails the extraction and is skipped.
        if (fields >> kind >> track >> tick >> pitch && kind == "on")
            words += (words.empty() ? "" : " ") + std::to_string(track) + ":" + std::to_string(pitch);
    }
    return words;
}

// A private output folder and the environment for the runs. Members are destroyed in reverse
// order, so the variables are restored before the folder object goes.
struct Bed
{
    nurvo::testing::TempFolder temp;
    nurvo::testing::ScopedEnvironment build{"NURVO_BUILD_DIR", NURVO_BINARY_DIR};
    nurvo::testing::ScopedEnvironment models{"NURVO_MODELS_DIR", nullptr};

    // Lets the tests skip, rather than fail, in a build without the tool.
    bool built() const { return buildFolder.getChildFile("bin/nurvo-main-job").existsAsFile(); }
    juce::String out() const { return temp.folder.getFullPathName(); }
    juce::File file(const std::string& name) const { return temp.folder.getChildFile(name); }
};

// Two runs share one output folder: the first fills it from the built-in example, the second has
// to replace or remove what the first one left.
TEST(MainJob, TheExampleMixBecomesOneMidiFilePerLaneWithItsNotes)
{
    Bed bed;
    if (!bed.built())
        GTEST_SKIP() << "nurvo-main-job is not built";

    const JobRun multi = runMainJob({"--out", bed.out()});
    ASSERT_EQ(multi.exitCode, 0) << multi.output;
    const auto folder = bed.out().toStdString();
    // Entries that end in a line break must match to the end of the printed line; the first one
    // leaves open what follows the path.
    for (const std::string& line : std::vector<std::string>{"Example input: " + folder + "/example mix.wav",
                                   "Vocals: 4 notes -> " + folder + "/example mix - Vocals.mid\n",
                                   "Music: silent\n",
                                   "Bass: 2 notes -> " + folder + "/example mix - Bass.mid\n",
                                   "All lanes: 6 notes -> " + folder + "/example mix - All.mid\n",
                                   "MIDI files: " + folder + "\n"})
        EXPECT_NE(multi.output.find(line), std::string::npos) << line << " in:\n" << multi.output;
    EXPECT_TRUE(bed.file("example mix.wav").existsAsFile());
    // A silent lane leaves no file behind, not even an empty one.
    EXPECT_FALSE(bed.file("example mix - Music.mid").exists());

    const ReadFile vocals = readMidi(bed.file("example mix - Vocals.mid"));
    EXPECT_EQ(vocals.format, 1);
    EXPECT_EQ(vocals.ticksPerQuarter, 480);
    // Track 0 has no name and holds no expected notes; the lane follows as track 1.
    EXPECT_EQ(vocals.trackNames, (std::vector<std::string>{"", "Vocals"}));
    expectNotes(vocals, {{1, notesOf(0)}}, "Vocals");
    const ReadFile bass = readMidi(bed.file("example mix - Bass.mid"));
    EXPECT_EQ(bass.trackNames, (std::vector<std::string>{"", "Bass"}));
    expectNotes(bass, {{1, notesOf(2)}}, "Bass");
    const ReadFile all = readMidi(bed.file("example mix - All.mid"));
    // Only lanes with notes get a track, so Bass is track 2 here and not track 3.
    EXPECT_EQ(all.trackNames, (std::vector<std::string>{"", "Vocals", "Bass"}));
    expectNotes(all, {{1, notesOf(0)}, {2, notesOf(2)}}, "All");

    // A second, independent reader checks the same file, but only on machines that have mido.
    if (nurvo::test::midoAvailable())
    {
        const auto facts = nurvo::test::readWithMido(bed.file("example mix - All.mid"));
        ASSERT_TRUE(facts.has_value());
        EXPECT_NE(facts->find("format 1\nticks 480\n"), std::string::npos) << *facts;
        EXPECT_EQ(midoNotes(*facts), "1:69 1:72 1:76 1:81 2:33 2:40") << *facts;
    }

    // The melody alone, given as the file: the Bass lane has no notes now, and its older file goes.
    const auto melody = notesOf(0);
    std::vector<nurvo::testing::Tone> tones;
    for (const ExampleNote& note : melody)
        tones.push_back({note.pitch, note.start, note.length, 0.125, 1, 0.01});
    const auto samples = nurvo::testing::renderTones(tones, nurvo::mainjob::exampleSeconds, 44100.0);
    juce::AudioBuffer<float> buffer(2, static_cast<int>(samples.size()));
    for (int channel = 0; channel < 2; ++channel)
        buffer.copyFrom(channel, 0, samples.data(), buffer.getNumSamples());
    // Written over the first run's mix under the same name, so the second run derives the same
    // output names and meets the older Bass file.
    ASSERT_TRUE(nurvo::testing::writeWavFile(bed.file("example mix.wav"), buffer, 44100.0, 24));
    const JobRun again = runMainJob({"--out", bed.out(), bed.file("example mix.wav").getFullPathName()});
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(again.output.find("Example input"), std::string::npos) << again.output;
    EXPECT_NE(again.output.find("Vocals: 4 notes"), std::string::npos) << again.output;
    EXPECT_FALSE(bed.file("example mix - Bass.mid").exists()) << again.output;
    // With Bass gone, the combined file must hold the four melody notes in track 1 and nothing
    // else.
    expectNotes(readMidi(bed.file("example mix - All.mid")), {{1, melody}}, "All, melody alone");
}

TEST(MainJob, SingleModeFindsTheWholeExampleInTheMusicLane)
{
    Bed bed;
    if (!bed.built())
        GTEST_SKIP() << "nurvo-main-job is not built";

    const JobRun single = runMainJob({"--single", "--out", bed.out()});
    ASSERT_EQ(single.exitCode, 0) << single.output;
    EXPECT_NE(single.output.find("Music: 6 notes"), std::string::npos) << single.output;
    EXPECT_NE(single.output.find("Vocals: silent"), std::string::npos) << single.output;
    const ReadFile music = readMidi(bed.file("example mix - Music.mid"));
    EXPECT_EQ(music.trackNames, (std::vector<std::string>{"", "Music"}));
    // The 4 vocal and 2 bass notes have to arrive together in the one lane.
    expectNotes(music, {{1, notesOf(-1)}}, "Music");
}

TEST(MainJob, RefusesWhatItCannotRun)
{
    Bed bed;
    if (!bed.built())
        GTEST_SKIP() << "nurvo-main-job is not built";
    ASSERT_TRUE(bed.file("notes.txt").replaceWithText("not audio"));
    // A file of the user's own where the example mix would go.
    const juce::File own = bed.file("own");
    ASSERT_TRUE(own.createDirectory());
    ASSERT_TRUE(nurvo::testing::writeSineWav(own.getChildFile("example mix.wav"), 44100.0, 2, 4410));
    const auto ownSize = own.getChildFile("example mix.wav").getSize();
    // Makes the "--app" case independent of the machine the test runs on; it lasts until the end
    // of the test.
    const nurvo::testing::ScopedEnvironment noDisplay{"DISPLAY", nullptr};

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* message;
    };
    // In these cases code 2 goes with a malformed command line and code 1 with a request that is
    // well formed but cannot be carried out. "--app a.wav" expects 2 although there is no display,
    // so the arguments have to be checked before the display.
    const Case cases[] = {
        {{"--out", bed.out(), bed.file("missing.wav").getFullPathName()}, 1, "no such file: "},
        {{"--out", bed.out(), bed.file("notes.txt").getFullPathName()}, 1, "not an audio file that Nurvo opens"},
        {{"--out", bed.out(), "a.wav", "b.wav"}, 2, "one audio file at a time"},
        {{"--loud"}, 2, "unknown option or missing value: --loud"},
        {{"--out"}, 2, "unknown option or missing value: --out"},
        {{"--out", own.getFullPathName()}, 1, "is not an example mix of the main job and stays as it is"},
        {{"--app"}, 1, "--app needs a display"},
        {{"--app", "a.wav"}, 2, "--app takes nothing else"},
    };
    for (const Case& c : cases)
    {
        const JobRun run = runMainJob(c.arguments);
        const auto what = c.arguments.joinIntoString(" ").toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << what << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << what << "\n" << run.output;
    }
    // Nothing was written for the refused runs, and the user's file is as it was.
    EXPECT_EQ(bed.temp.folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 2);
    // The count above is not recursive: its 2 entries are notes.txt and this folder, so what lies
    // inside the folder is counted separately.
    EXPECT_EQ(own.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
    EXPECT_EQ(own.getChildFile("example mix.wav").getSize(), ownSize);
}

} // namespace
