// Runs the built nurvo-worker as a child process on synthesized audio with the development engine.
#include "engine/analysis/AnalysisFile.h"
#include "engine/analysis/C11Decoding.h"
#include "engine/analysis/NoteDecoding.h"
#include "worker/Input.h"
#include "worker/Wav.h"
#include "worker/tests/support/PianoPhrase.h"
#include "worker/tests/support/TestAudio.h"
#include "worker/tests/support/WorkerProcess.h"

#include "testing/ScopedEnvironment.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>

#include <sys/stat.h>

namespace nurvo
{
namespace
{

namespace fs = std::filesystem;
using test::Tone;
using test::WorkerResult;

// NURVO_DEV_ENGINE_DIR has to be a string literal supplied by the build. The folder holds two sets
// of models: an analysis made with the one in "note" carries model 1 and is decoded from its C11
// record, and one made with "classic/note" carries model 0 and is decoded from note and onset
// frames.
const std::string devEngine = NURVO_DEV_ENGINE_DIR;
const std::string stemModel = devEngine + "/stems.onnx";
const std::string c11Folder = devEngine + "/note";
const std::string classicFolder = devEngine + "/classic/note";
const std::string classicStemModel = devEngine + "/classic/stems.onnx";

// Pitches the development stem model sends to each part: vocals 250 Hz to 4 kHz, bass below, music above.
constexpr int vocalPitch = 69; // 440 Hz
// 440 * 2^((38 - 69) / 12) is about 73.4 Hz, well under the 250 Hz where the vocals band begins.
constexpr int bassPitch = 38;  // 73 Hz
// 440 * 2^((108 - 69) / 12) is about 4,186 Hz, only just above the 4 kHz edge of the vocals band,
// so a lower pitch here would land in the vocals part.
constexpr int musicPitch = 108; // 4,186 Hz

// Gives each test a scratch folder of its own and one output path inside it. Tests that run the
// worker several times reuse that path, so a check on the output must come before the next run,
// and a test that expects no output depends on nothing having been left there.
class WorkerProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = nurvo::testing::createScratchFolder("nurvo-worker-");
        // Only the path is formed here. The file does not exist until a worker run or the test
        // itself creates it, which is what the checks for a missing output rely on.
        output = (folder / "result.nurvoan").string();
    }
    // GoogleTest also calls this after a failed ASSERT in the test body, so the early returns in
    // the tests need no clean-up of their own.
    void TearDown() override { fs::remove_all(folder); }

    // Writes the tones, each given as pitch, start and end in seconds and an optional fourth
    // value, into the scratch folder. The path comes back as a string so that it can go straight
    // into an argument list.
    std::string toneFile(const std::string& name, const std::vector<Tone>& tones, double seconds, int rate,
                         int channels)
    {
        const fs::path path = folder / name;
        test::writeToneFile(path, tones, seconds, rate, channels);
        return path.string();
    }

    // The suffix is added to the whole file name, giving "result.nurvoan.part". The worker writes
    // there first and renames at the end, so a leftover means that a run ended without finishing
    // or cleaning up.
    bool partFileLeft() const { return fs::exists(output + ".part"); }

    fs::path folder;
    std::string output;
};

// Reduces notes to their distinct pitches. A tone decoded as two notes in a row still matches,
// while one stray pitch makes the comparison fail; times are not compared.
std::set<int> pitchesOf(const std::vector<NoteEvent>& notes)
{
    std::set<int> pitches;
    for (const NoteEvent& note : notes)
        pitches.insert(note.pitch);
    return pitches;
}

// Turns a stored part back into notes, choosing the decoder by the model number in the file. The
// index is 0 for vocals, 1 for music and 2 for bass, and is not checked here. Both branches pass
// the same 0.6 and 50, so expectations can be shared between the two kinds of analysis.
std::vector<NoteEvent> decodePart(const Analysis& analysis, int part)
{
    const PartAnalysis& record = analysis.parts[part];
    if (analysis.model == 1)
        return decodeC11Part(record.c11, 0.6f, 0.5f, 50.0f);
    // Applies to frame-based records only: a part without frames has no notes, and the decoder is
    // not called for it.
    if (record.frames == 0)
        return {};
    return decodeNotes(static_cast<std::int32_t>(record.frames), record.note, record.onset,
                       decodeParams(0.6f, 50.0f, NoteThresholds{}));
}

// Compares whole lines, so the progress value must match to its two decimals: "stage findingNotes
// 1.0" would not be found.
bool hasLine(const WorkerResult& result, const std::string& line)
{
    return std::find(result.lines.begin(), result.lines.end(), line) != result.lines.end();
}

struct InputShape
{
    int rate;
    int channels;
};
// Only {44100, 2} already has the rate and channel count that the exported stems are expected to
// have. The other shapes make the worker convert the rate, the channels or both.
const InputShape inputShapes[] = {{48000, 2}, {44100, 1}, {44100, 2}, {48000, 1}};

TEST_F(WorkerProgram, MultiModeFindsEachToneInItsLaneAndExportsTheStems)
{
    for (const InputShape& shape : inputShapes)
    {
        SCOPED_TRACE(std::to_string(shape.rate) + " Hz, " + std::to_string(shape.channels) + " channels");
        const double seconds = 3.0;
        // The two tones sound together from 1.0 to 2.0 s, so each part can hold just its own pitch
        // only if the mix was really separated.
        const std::string input = toneFile("mix.wav", {{vocalPitch, 0.5, 2.0}, {musicPitch, 1.0, 2.5, 0.1}},
                                           seconds, shape.rate, shape.channels);
        const fs::path stems = folder / "stems";
        const WorkerResult result = test::runWorkerProgram({"--in", input, "--out", output, "--stem-model",
                                                            stemModel, "--note-model", c11Folder, "--stems-dir",
                                                            stems.string(), "--threads", "1"});
        // This has to be an ASSERT: the checks below load files that exist only after a successful
        // run.
        ASSERT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.lastLine(), "done");
        // With a stem model the first line reports splitting at 0.00; in single mode it starts at
        // 1.00, because there is nothing to split.
        EXPECT_EQ(result.lines.front(), "stage splitting 0.00");
        EXPECT_TRUE(hasLine(result, "stage findingNotes 0.00"));
        EXPECT_TRUE(hasLine(result, "stage findingNotes 1.00"));
        EXPECT_FALSE(partFileLeft());

        const Analysis analysis = loadAnalysis(output);
        EXPECT_EQ(analysis.model, 1);
        // The length must stay within a millisecond of 3 s at both input rates, so it may not
        // drift when the audio is resampled.
        EXPECT_NEAR(analysis.seconds, seconds, 1e-3);
        EXPECT_FALSE(analysis.parts[0].silent);
        EXPECT_FALSE(analysis.parts[1].silent);
        EXPECT_TRUE(analysis.parts[2].silent) << "no bass tone, so no Bass part";
        EXPECT_EQ(pitchesOf(decodePart(analysis, 0)), std::set<int>{vocalPitch});
        EXPECT_EQ(pitchesOf(decodePart(analysis, 1)), std::set<int>{musicPitch});
        EXPECT_TRUE(decodePart(analysis, 2).empty());

        for (const char* name : {"vocals.wav", "music.wav", "bass.wav", "drums.wav"})
        {
            const WavData stem = readWav(stems / name);
            EXPECT_EQ(stem.sampleRate, 44100) << name;
            // Stops the test on a wrong channel count, since the next line indexes channel 0.
            ASSERT_EQ(stem.channels.size(), 2u) << name;
            // 3.0 s * 44100 gives 132,300 samples per channel, also for the 48 kHz inputs, which
            // hold 144,000.
            EXPECT_EQ(stem.channels[0].size(), static_cast<std::size_t>(seconds * 44100)) << name;
        }
        // Looks at the raw header, as the sample format does not show in the decoded samples. With
        // the fmt chunk first, 12 bytes of RIFF header and 8 of chunk header put its body at byte
        // 20, where the format tag starts; the bits per sample follow 14 bytes later, at byte 34.
        // The 36 bytes read end just after that field.
        std::ifstream header(stems / "vocals.wav", std::ios::binary);
        char bytes[36];
        header.read(bytes, sizeof bytes);
        EXPECT_EQ(bytes[20], 3) << "IEEE float";
        EXPECT_EQ(bytes[34], 32) << "32 bits";
        // Without this, the next input shape could pass on stems left by this one.
        fs::remove_all(stems);
    }
}

TEST_F(WorkerProgram, MultiModeGivesTheAnalysisOfOneThreadOnEveryThreadCount)
{
    // Chords with a melody and a bass line over four tiles, and three minutes of them (28 tiles, batches of
    // the note model and 47 chunks of the stem model side by side on eight threads).
    const auto piece = [](double seconds)
    {
        std::vector<Tone> tones;
        // Bars last 2 s and only whole bars are added: 26 s gives 13 bars and 180 s gives 90.
        for (int bar = 0; 2.0 * bar + 2.0 <= seconds; ++bar)
        {
            const double at = 2.0 * bar;
            // The bass line cycles through pitches 38 to 42, one long note per bar.
            tones.push_back({bassPitch + bar % 5, at, at + 1.9, 0.2});
            // Adds a major triad whose root moves up five semitones per bar and wraps within an
            // octave. Bar 0 has 60, 64 and 67; bar 1 has 65, 69 and 72; bar 5 wraps to 61, 65 and
            // 68.
            for (const int interval : {0, 4, 7})
                tones.push_back({60 + (5 * bar) % 12 + interval, at + 0.1, at + 1.8, 0.08});
            // Four melody notes per bar, each 0.45 s long with a gap of 0.05 s. In bar 2 the
            // offsets are 2, 5, 8 and 11, giving pitches 71, 74, 77 and 80.
            for (int step = 0; step < 4; ++step)
                tones.push_back(
                    {vocalPitch + (bar + 3 * step) % 12, at + 0.5 * step, at + 0.5 * step + 0.45, 0.15});
        }
        return tones;
    };
    // Reads the output as it is at the moment of the call, so it must be called before the next
    // run replaces the file.
    const auto bytes = [this]
    {
        std::ifstream in(output, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const double seconds : {26.0, 180.0})
    {
        SCOPED_TRACE(seconds);
        const std::string input = toneFile("mix.wav", piece(seconds), seconds, 44100, 2);
        // Empty marks the first run for this length. It is declared inside the loop so that the
        // longer piece gets a reference of its own.
        std::string oneThread;
        for (const char* threads : {"1", "8"})
        {
            SCOPED_TRACE(threads);
            const WorkerResult result =
                test::runWorkerProgram({"--in", input, "--out", output, "--stem-model", stemModel,
                                        "--note-model", c11Folder, "--threads", threads});
            ASSERT_EQ(result.exitCode, 0) << result.lastLine();
            // The one-thread run becomes the reference and is also checked for a vocals part with
            // notes, so that the comparison cannot succeed on two analyses that are equally empty.
            // The other run must match it byte for byte; comparing inside EXPECT_TRUE keeps two
            // binary files out of the failure text.
            if (oneThread.empty())
            {
                oneThread = bytes();
                const Analysis analysis = loadAnalysis(output);
                EXPECT_FALSE(analysis.parts[0].silent);
                EXPECT_FALSE(decodePart(analysis, 0).empty());
            }
            else
                EXPECT_TRUE(bytes() == oneThread);
        }
    }
}

TEST_F(WorkerProgram, ARunWritesNothingButItsOutputs)
{
    // ONNX Runtime's telemetry would keep a device id and a database under ~/.cache/Microsoft.
    const fs::path home = folder / "home";
    // The folder must exist before the check at the end, because fs::is_empty throws for a path
    // that is not there.
    fs::create_directories(home);
    // These three objects must be alive when the worker is started, since the child gets its
    // environment from the test process.
    const nurvo::testing::ScopedEnvironment homeFolder("HOME", home.c_str());
    // XDG_CACHE_HOME takes the place of ~/.cache where it is set. A value inherited from the
    // machine could send cache files outside the watched home, and the test would pass without
    // seeing them.
    const nurvo::testing::ScopedEnvironment noCache("XDG_CACHE_HOME", nullptr);
    const nurvo::testing::ScopedEnvironment noSwitch("ORT_DISABLE_TELEMETRY", nullptr);
    const std::string input = toneFile("mix.wav", {{vocalPitch, 0.2, 1.0}}, 1.5, 44100, 2);
    const WorkerResult result = test::runWorkerProgram({"--in", input, "--out", output, "--stem-model", stemModel,
                                                        "--note-model", c11Folder, "--stems-dir",
                                                        (folder / "stems").string(), "--threads", "1"});
    ASSERT_EQ(result.exitCode, 0);
    // The output and the stems lie beside this folder and not in it, so a single entry here is
    // something the run was not asked to write.
    EXPECT_TRUE(fs::is_empty(home)) << "the worker wrote into " << home;
}

TEST_F(WorkerProgram, ClassicNoteModelGivesEveryPartItsTone)
{
    // All three tones sound together from 1.0 to 2.0 s. Unlike the first test this mix has a bass
    // tone, so the third part is checked for notes and not for silence.
    const std::string input =
        toneFile("mix.wav", {{vocalPitch, 0.5, 2.0}, {bassPitch, 0.5, 2.5, 0.3}, {musicPitch, 1.0, 2.5, 0.1}}, 3.0,
                 48000, 2);
    const WorkerResult result = test::runWorkerProgram(
        {"--in", input, "--out", output, "--stem-model", classicStemModel, "--note-model", classicFolder});
    ASSERT_EQ(result.exitCode, 0);
    const Analysis analysis = loadAnalysis(output);
    EXPECT_EQ(analysis.model, 0);
    EXPECT_EQ(pitchesOf(decodePart(analysis, 0)), std::set<int>{vocalPitch});
    EXPECT_EQ(pitchesOf(decodePart(analysis, 1)), std::set<int>{musicPitch});
    EXPECT_EQ(pitchesOf(decodePart(analysis, 2)), std::set<int>{bassPitch});
}

TEST_F(WorkerProgram, SingleModeAnalysesTheWholeMixAsMusic)
{
    for (const InputShape& shape : inputShapes)
    {
        SCOPED_TRACE(std::to_string(shape.rate) + " Hz, " + std::to_string(shape.channels) + " channels");
        const std::string input =
            toneFile("mix.wav", {{60, 0.3, 1.0}, {67, 1.2, 2.0}, {bassPitch, 0.5, 1.5, 0.3}}, 2.5, shape.rate,
                     shape.channels);
        // No stem model is needed, and a stems folder has no effect.
        const WorkerResult result = test::runWorkerProgram({"--in", input, "--out", output, "--note-model", c11Folder,
                                                            "--single", "--stems-dir", (folder / "s").string()});
        ASSERT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.lines.front(), "stage splitting 1.00");
        EXPECT_EQ(result.lastLine(), "done");
        // The stems option is accepted in single mode, but it must not even create the folder.
        EXPECT_FALSE(fs::exists(folder / "s"));
        const Analysis analysis = loadAnalysis(output);
        // Single mode puts everything into part 1 and leaves the vocals and bass parts silent,
        // although the mix holds a tone from the bass band.
        EXPECT_TRUE(analysis.parts[0].silent);
        EXPECT_FALSE(analysis.parts[1].silent);
        EXPECT_TRUE(analysis.parts[2].silent);
        EXPECT_NEAR(analysis.seconds, 2.5, 1e-3);
        // The low tone overlaps both others, so the note model has to find it within a chord,
        // without any stem separation before it.
        EXPECT_EQ(pitchesOf(decodePart(analysis, 1)), (std::set<int>{bassPitch, 60, 67}));
    }
}

TEST_F(WorkerProgram, TrainedNoteModelFindsAPianoPhrase)
{
    const fs::path trained = fs::path(NURVO_SHARED_MODELS_DIR) / "basic-pitch";
    // The trained model may be absent on a machine, and the test is then skipped, not failed. Only
    // notes.onnx is looked for; if another file of the model were missing, the worker run would
    // have to report it.
    if (!fs::exists(trained / "notes.onnx"))
        GTEST_SKIP() << "the trained note model is not installed at " << trained;
    const double seconds = 6.0;
    const auto phrase = test::pianoPhrase(seconds);
    const fs::path input = folder / "piano.wav";
    // The returned text is used only in failure messages, to tell which rendering the worker was
    // given.
    const std::string how = test::renderPiano(phrase, seconds, input);
    const WorkerResult result = test::runWorkerProgram(
        {"--in", input.string(), "--out", output, "--note-model", trained.string(), "--single", "--threads", "1"});
    ASSERT_EQ(result.exitCode, 0) << how;
    const Analysis analysis = loadAnalysis(output);
    EXPECT_EQ(analysis.model, 0);
    // Reads part 1, where single mode puts its result, and passes explicit thresholds in place of
    // the defaults that decodePart uses.
    const auto notes = decodeNotes(static_cast<std::int32_t>(analysis.parts[1].frames), analysis.parts[1].note,
                                   analysis.parts[1].onset, decodeParams(0.6f, 50.0f, {0.5f, 0.3f, 11, 11}));
    std::size_t found = 0;
    for (const test::PhraseNote& expected : phrase)
    {
        // A phrase note counts as found if a decoded note has its pitch and starts less than 60 ms
        // away: for a note at 1.00 s, 1.05 matches and 1.07 does not. Lengths are not compared,
        // and additional decoded notes do not fail the test.
        const bool hit = std::any_of(notes.begin(), notes.end(), [&](const NoteEvent& note) {
            return note.pitch == expected.pitch && std::abs(note.start - expected.start) < 0.06;
        });
        found += hit ? 1 : 0;
    }
    EXPECT_EQ(found, phrase.size()) << how << ": " << notes.size() << " notes decoded";
}

// --- Cancellation -----------------------------------------------------------------------------------------

enum class CancelWay
{
    // The file named by --cancel-file is created while the run is going on.
    cancelFileMidRun,
    // The process named by --parent-pid ends. A separate sleeping process plays the parent, so the
    // test process itself stays alive.
    killedParent,
    // The worker's input reaches its end while --watch-stdin is given.
    closedStandardInput,
};

// Each way of cancelling must give the same result: exit code 4, "error cancelled" as the last
// line, and neither an output nor a ".part" file.
TEST_F(WorkerProgram, EveryCancelSignalEndsTheRunAtTheAnalysisOwnChecks)
{
    // Long enough that the run is still splitting when the signal comes.
    const std::string input = toneFile("long.wav", {{vocalPitch, 0.5, 50.0}, {bassPitch, 1.0, 55.0}}, 60.0, 44100, 2);
    const std::string cancelFile = (folder / "cancel").string();
    const fs::path errors = folder / "stderr.txt";
    // The grace thread waits longer than any stop takes, so that a run ended on a loaded machine was ended by
    // the analysis's own checks; a run that missed them would say so on standard error.
    const nurvo::testing::ScopedEnvironment patientGrace("NURVO_WORKER_CANCEL_GRACE_MS", "120000");
    for (const CancelWay way : {CancelWay::cancelFileMidRun, CancelWay::killedParent, CancelWay::closedStandardInput})
    {
        SCOPED_TRACE(static_cast<int>(way));
        // Created anew for each way, because a killed process cannot serve again.
        test::SleepingProcess parent;
        std::vector<std::string> arguments = {"--in", input, "--out", output, "--stem-model", stemModel,
                                              "--note-model", c11Folder, "--threads", "1"};
        // Each run gets only the option for its own signal, so no other watched signal can be what
        // ended it.
        if (way == CancelWay::cancelFileMidRun)
            arguments.insert(arguments.end(), {"--cancel-file", cancelFile});
        if (way == CancelWay::killedParent)
            arguments.insert(arguments.end(), {"--parent-pid", std::to_string(parent.processId())});
        if (way == CancelWay::closedStandardInput)
            arguments.insert(arguments.end(), {"--watch-stdin"});

        test::WorkerProcess worker(arguments, errors);
        // Waiting for this line puts the signal in the middle of the run. Sent earlier, it might
        // be caught by the check at the start, which the next test covers.
        ASSERT_TRUE(worker.waitForLineStartingWith("stage splitting"));
        // The temporary stream creates an empty file and closes it at the end of the statement.
        // The file's existence is the signal; it needs no content.
        if (way == CancelWay::cancelFileMidRun)
            std::ofstream(cancelFile) << "";
        if (way == CancelWay::killedParent)
            parent.kill();
        if (way == CancelWay::closedStandardInput)
            worker.closeStandardInput();
        EXPECT_EQ(worker.finish(), 4);
        EXPECT_EQ(worker.lines().back(), "error cancelled");
        // Read after finish(), when the worker has ended and can write no more. The words "grace
        // period" would mean that the grace thread ended the run and not the analysis.
        std::ifstream errorText(errors);
        const std::string errorLines{std::istreambuf_iterator<char>(errorText), std::istreambuf_iterator<char>()};
        EXPECT_EQ(errorLines.find("grace period"), std::string::npos) << errorLines;
        EXPECT_FALSE(partFileLeft());
        EXPECT_FALSE(fs::exists(output));
        // fs::remove just returns false if the file is not there, as in the two passes that never
        // create it.
        fs::remove(cancelFile);
    }
}

TEST_F(WorkerProgram, SignalsBeforeTheStartCancelAtOnce)
{
    const std::string input = toneFile("mix.wav", {{vocalPitch, 0.2, 1.0}}, 1.5, 44100, 2);
    const std::string cancelFile = (folder / "cancel").string();
    std::ofstream(cancelFile) << "";
    // Started and killed only to obtain the id of a process that did exist but no longer runs.
    test::SleepingProcess ended;
    const std::string endedId = std::to_string(ended.processId());
    ended.kill();
    // 2^32 + 1 is not a process id of this system; its low 32 bits must not make it process 1.
    const std::vector<std::vector<std::string>> signals = {
        {"--cancel-file", cancelFile}, {"--parent-pid", endedId}, {"--parent-pid", "4294967297"}};
    // All of these hold before the worker starts, so it must end with the code and text of a
    // cancelled run, without leaving any file.
    for (const auto& signal : signals)
    {
        SCOPED_TRACE(signal[0] + " " + signal[1]);
        std::vector<std::string> arguments = {"--in", input, "--out", output, "--note-model", c11Folder, "--single"};
        arguments.insert(arguments.end(), signal.begin(), signal.end());
        const WorkerResult result = test::runWorkerProgram(arguments);
        EXPECT_EQ(result.exitCode, 4);
        EXPECT_EQ(result.lastLine(), "error cancelled");
        EXPECT_FALSE(partFileLeft());
        EXPECT_FALSE(fs::exists(output));
    }
    // Low 32 bits of zero watch no parent at all.
    const WorkerResult unwatched = test::runWorkerProgram(
        {"--in", input, "--out", output, "--note-model", c11Folder, "--single", "--parent-pid", "4294967296"});
    // An id of 2^32 is accepted and the run completes, whereas a literal 0 is refused on the
    // command line with code 2.
    EXPECT_EQ(unwatched.exitCode, 0);
    EXPECT_EQ(unwatched.lastLine(), "done");
    // Without --watch-stdin the worker never reads its standard input, so closing it changes nothing.
    test::WorkerProcess worker({"--in", input, "--out", output, "--note-model", c11Folder, "--single"});
    worker.closeStandardInput();
    EXPECT_EQ(worker.finish(), 0);
}

// --- Failures ---------------------------------------------------------------------------------------------

TEST_F(WorkerProgram, CommandLineErrorsEndWithCodeTwoAndTheirText)
{
    // A complete set of arguments, so that an option added to it is the only cause of an error.
    // The input "a.wav" need not exist: these errors are reported before the input is opened.
    const std::vector<std::string> base = {"--in", "a.wav", "--out", output, "--note-model", c11Folder, "--single"};
    // Works on a copy, so base stays the same for every case.
    const auto with = [&base](std::vector<std::string> extra) {
        std::vector<std::string> arguments = base;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    };
    // Each case pairs arguments with the text expected after "error ". The two out-of-range values
    // differ in size because --threads must fit an int, while --parent-pid is read as a 64-bit
    // number: 99999999999 would still fit there. Provider names are case-sensitive: "CPU" is
    // unknown, while "cpu" is recognised and then refused for lack of --engine1. The last case
    // shows that an unknown argument before --version is still an error.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "--in, --out, --stem-model (not with --single) and --note-model are required"},
        {{"--in", "a.wav", "--out", "b", "--note-model", "n"},
         "--in, --out, --stem-model (not with --single) and --note-model are required"},
        {with({"--cancel-file"}), "missing value after --cancel-file"},
        {with({"--frobnicate"}), "unknown argument --frobnicate"},
        {with({"--threads", "x"}), "invalid stoi argument"},
        {with({"--threads", "99999999999"}), "stoi argument out of range"},
        {with({"--threads", "-2"}), "--threads must be >= 0"},
        {with({"--parent-pid", "pid"}), "invalid stoll argument"},
        {with({"--parent-pid", "99999999999999999999"}), "stoll argument out of range"},
        {with({"--parent-pid", "0"}), "--parent-pid must be > 0"},
        {with({"--engine1-provider", "CPU"}), "unsupported Engine 1.0 provider"},
        {with({"--engine1-provider", "cpu"}), "--engine1-provider requires --engine1 --single without --coreml-cache"},
        {{"--bogus", "--version"}, "unknown argument --bogus"},
    };
    for (const auto& [arguments, message] : cases)
    {
        const WorkerResult result = test::runWorkerProgram(arguments);
        EXPECT_EQ(result.exitCode, 2) << message;
        // Compares the whole output, so no stage line may come before the error.
        EXPECT_EQ(result.lines, std::vector<std::string>{"error " + message});
    }
    // Arguments are handled from left to right, so the bad thread count is met before --version
    // is.
    const WorkerResult version = test::runWorkerProgram({"--threads", "x", "--version", "--bogus"});
    EXPECT_EQ(version.exitCode, 2) << "an invalid value before --version still fails";
    // Here --version comes first and ends the handling: neither the required options still missing
    // nor the unknown one after it is reported.
    const WorkerResult versionOnly = test::runWorkerProgram({"--in", "a.wav", "--version", "--bogus"});
    EXPECT_EQ(versionOnly.exitCode, 0);
    // This has to change together with the version that the worker prints.
    EXPECT_EQ(versionOnly.lines, std::vector<std::string>{"0.5.1"});
}

TEST_F(WorkerProgram, UnreadableInputsEndWithCodeTwo)
{
    const fs::path missing = folder / "missing.wav";
    const fs::path text = folder / "notes.txt";
    std::ofstream(text) << "this is not audio at all";
    const fs::path truncated = folder / "truncated.wav";
    toneFile("whole.wav", {{60, 0.0, 0.5}}, 0.5, 44100, 2);
    fs::copy_file(folder / "whole.wav", truncated);
    // 30 bytes hold the 12-byte RIFF header, the 8-byte chunk header and 10 bytes of a fmt body
    // that needs at least 16. The file is thus recognised as WAVE and fails one step later than
    // the text file.
    fs::resize_file(truncated, 30);
    const fs::path pipe = folder / "pipe.wav";
    // A blocking open of a FIFO for reading waits until some process opens it for writing, and
    // none does here. A worker that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::pair<fs::path, std::string> cases[] = {{missing, "cannot open"},
                                                      {text, "not a RIFF/WAVE file"},
                                                      {truncated, "bad fmt chunk"},
                                                      {pipe, "cannot open"}}; // not waited on for a writer
    for (const auto& [path, reason] : cases)
    {
        const WorkerResult result = test::runWorkerProgram(
            {"--in", path.string(), "--out", output, "--stem-model", stemModel, "--note-model", c11Folder});
        EXPECT_EQ(result.exitCode, 2) << path;
        // The error is the only line, so the input is read before any stage is announced.
        EXPECT_EQ(result.lines, std::vector<std::string>{"error cannot read input: wav: " + path.string() + ": " + reason});
        EXPECT_FALSE(partFileLeft());
        EXPECT_FALSE(fs::exists(output));
    }
}

// Audio that reads but that a flow refuses: infinite or NaN samples, which a float file can hold, in Engine
// 1.0, and an input longer than an hour in either flow, here 14 KB at 1 Hz that the flows would resample
// into gigabytes. The classic flow's refusals end as an unreadable file (code 2), Engine 1.0's as its
// other errors (code 1).
TEST_F(WorkerProgram, AudioThatAFlowRefusesEndsWithThatFlowsInputErrorCode)
{
    // One second of audio with a single NaN in it, which is enough for Engine 1.0 to refuse the
    // file.
    std::vector<float> samples(44100, 0.1f);
    samples[1000] = std::numeric_limits<float>::quiet_NaN();
    const fs::path nan = folder / "nan.wav";
    // The same buffer serves as both channels, so the NaN is in each of them.
    writeWav(nan, 44100, {samples.data(), samples.data()}, samples.size());
    // At 1 Hz one sample lasts one second, so this is one second over the limit: 3,601 samples of
    // 4 bytes for an hour.
    const std::vector<float> slow(static_cast<std::size_t>(longestInputSeconds) + 1, 0.1f);
    const fs::path tooLong = folder / "one hertz.wav";
    writeWav(tooLong, 1, {slow.data()}, slow.size());
    const std::vector<std::string> multi{"--stem-model", stemModel, "--note-model", c11Folder};
    const std::vector<std::string> single{"--single", "--note-model", c11Folder};
    const std::vector<std::string> engine1{"--single", "--engine1", "--engine1-provider", "cpu", "--note-model",
                                           devEngine + "/engine1"};
    // The NaN file appears only with Engine 1.0, because the classic flow accepts it, as the next
    // test shows. The long file goes through every mode: the wording after the prefix is shared,
    // while the code and the prefix depend on the flow.
    const struct
    {
        fs::path input;
        std::vector<std::string> mode;
        int code;
        std::string line;
    } cases[] = {
        {nan, engine1, 1, "error nonfinite audio"},
        {tooLong, multi, 2, "error cannot read input: nurvo: input too long: " + tooLong.string()},
        {tooLong, single, 2, "error cannot read input: nurvo: input too long: " + tooLong.string()},
        {tooLong, engine1, 1, "error nurvo: input too long: " + tooLong.string()},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> arguments = {"--in", c.input.string(), "--out", output};
        arguments.insert(arguments.end(), c.mode.begin(), c.mode.end());
        const WorkerResult result = test::runWorkerProgram(arguments);
        EXPECT_EQ(result.exitCode, c.code) << c.line;
        EXPECT_EQ(result.lastLine(), c.line);
        EXPECT_FALSE(partFileLeft());
        EXPECT_FALSE(fs::exists(output));
    }
}

// The classic flow counts infinite and NaN samples as silence: the analysis of a file holding them is that
// of the same file with zeros in their place, in both modes.
TEST_F(WorkerProgram, TheClassicFlowAnalysesNonFiniteSamplesAsZeros)
{
    const std::string tones = toneFile("tones.wav", {{vocalPitch, 0.2, 1.2}, {bassPitch, 0.4, 1.4}}, 1.5, 44100, 2);
    WavData zeroed = readWav(tones);
    // The copy is taken before any sample changes, so the two versions differ only at the places
    // set below.
    WavData damaged = zeroed;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Covers the first and the last sample, one in the silence before the tones, and two
    // neighbours at about 0.45 s, where both tones sound.
    const std::size_t places[] = {0, 3000, 20000, 20001, zeroed.channels[0].size() - 1};
    for (std::size_t i = 0; i < std::size(places); ++i)
    {
        // Even entries go to channel 0 as NaN and odd ones to channel 1 as minus infinity. The
        // neighbours 20000 and 20001 therefore fall into different channels.
        zeroed.channels[i % 2][places[i]] = 0.0f;
        damaged.channels[i % 2][places[i]] = i % 2 == 0 ? nan : -infinity;
    }
    const fs::path zeroedPath = folder / "zeroed.wav";
    const fs::path damagedPath = folder / "damaged.wav";
    // The zeroed audio is written by the same function as the damaged audio, so the file format
    // cannot cause a difference.
    writeWav(zeroedPath, 44100, {zeroed.channels[0].data(), zeroed.channels[1].data()}, zeroed.channels[0].size());
    writeWav(damagedPath, 44100, {damaged.channels[0].data(), damaged.channels[1].data()},
             damaged.channels[0].size());
    for (const bool single : {false, true})
    {
        SCOPED_TRACE(single ? "single" : "multi");
        std::vector<std::string> mode = single ? std::vector<std::string>{"--single", "--note-model", c11Folder}
                                               : std::vector<std::string>{"--stem-model", stemModel,
                                                                          "--note-model", c11Folder};
        std::string analyses[2];
        for (int i = 0; i < 2; ++i)
        {
            std::vector<std::string> arguments = {"--in", (i == 0 ? zeroedPath : damagedPath).string(), "--out",
                                                  output, "--threads", "1"};
            arguments.insert(arguments.end(), mode.begin(), mode.end());
            const WorkerResult result = test::runWorkerProgram(arguments);
            ASSERT_EQ(result.exitCode, 0) << result.lastLine();
            std::ifstream file(output, std::ios::binary);
            analyses[i].assign(std::istreambuf_iterator<char>(file), {});
            // Otherwise the second pass could read the file of the first and find it equal.
            fs::remove(output);
        }
        // Two unreadable outputs would both give empty strings and compare as equal, so the first
        // must have content.
        EXPECT_FALSE(analyses[0].empty());
        EXPECT_TRUE(analyses[0] == analyses[1]) << "the analyses differ";
    }
}

TEST_F(WorkerProgram, FailedRunsLeaveNothingBehindAndKeepAnOldResult)
{
    const std::string input = toneFile("mix.wav", {{vocalPitch, 0.2, 1.0}}, 1.5, 44100, 2);
    const std::string previous = "the result of an earlier run";
    // Stands in for an earlier result at the output path. Every failing run below must leave these
    // bytes as they are.
    std::ofstream(output) << previous;
    const std::string empty = (folder / "empty-models").string();
    fs::create_directories(empty);
    // An operating point without its two models, so the model files are what is missing.
    fs::copy_file(classicFolder + "/operating.json", empty + "/operating.json");
    // The arguments here are added to the common --in and --out, and the line is the last one the
    // worker prints.
    struct Case
    {
        std::vector<std::string> arguments;
        int exitCode;
        std::string line;
    };
    // A C11 model cut short, which the model runtime cannot load.
    const std::string damaged = (folder / "damaged-c11").string();
    fs::create_directories(damaged);
    fs::copy_file(c11Folder + "/c11.onnx", damaged + "/c11.onnx");
    // Keeps the file present but unreadable as a model, so the failure comes from loading and not
    // from the check for a missing file.
    fs::resize_file(damaged + "/c11.onnx", 100);
    // All four end with code 3, also the last one: a combination of options that Engine 1.0
    // refuses is not reported with the command line's code 2.
    const Case cases[] = {
        {{"--note-model", empty, "--single"}, 3, "error nurvo: missing model file " + empty + "/frontend.onnx"},
        {{"--note-model", damaged, "--single"},
         3,
         "error Load model from " + damaged + "/c11.onnx failed:Protobuf parsing failed."},
        {{"--note-model", c11Folder, "--stem-model", empty + "/stems.onnx"},
         3,
         "error zv::stems: model file not found: " + empty + "/stems.onnx"},
        {{"--note-model", c11Folder, "--engine1", "--stem-model", stemModel}, 3, "error Engine 1.0 requires SINGLE"},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> arguments = {"--in", input, "--out", output};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const WorkerResult result = test::runWorkerProgram(arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.line;
        EXPECT_EQ(result.lastLine(), c.line);
        EXPECT_FALSE(partFileLeft());
        std::ifstream kept(output);
        std::stringstream content;
        content << kept.rdbuf();
        // Equal content shows that a run does not open or empty the output before it has a
        // finished result to put there.
        EXPECT_EQ(content.str(), previous);
    }

    // A rename that fails (the output path is a folder) ends with code 1 and removes the ".part" file.
    const std::string folderOutput = (folder / "taken").string();
    // A file cannot be renamed over a folder. The subfolder lets the last check see that the
    // existing folder kept its content.
    fs::create_directories(fs::path(folderOutput) / "inside");
    const WorkerResult rename = test::runWorkerProgram(
        {"--in", input, "--out", folderOutput, "--note-model", c11Folder, "--single"});
    EXPECT_EQ(rename.exitCode, 1);
    // rfind with position 0 tests for a prefix only, so the rest of the message may vary.
    EXPECT_EQ(rename.lastLine().rfind("error rename", 0), 0u) << rename.lastLine();
    EXPECT_FALSE(fs::exists(folderOutput + ".part"));
    EXPECT_TRUE(fs::is_directory(fs::path(folderOutput) / "inside"));
}

} // namespace
} // namespace nurvo
