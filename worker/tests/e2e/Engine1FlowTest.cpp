// The built nurvo-worker's Engine 1.0 flow on synthesized melodies with the generated development set and
// its forcing profiles.
#include "worker/tests/support/Engine1Flow.h"
#include "engine/analysis/PartDecoding.h"
#include "testing/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <tuple>
#include <utility>

namespace nurvo
{
namespace
{

namespace fs = std::filesystem;
using test::devSet;
using test::Engine1Flow;
using test::pitchesOf;
using test::profile;
using test::WorkerResult;

std::vector<testing::Tone> melodyWith(std::size_t index, int pitch)
{
    auto tones = testing::melodyTones();
    tones[index].pitch = pitch;
    return tones;
}

std::vector<int> melodyPitches(int shift = 0, std::size_t from = 0)
{
    std::vector<int> pitches(testing::melodyPitches.begin(), testing::melodyPitches.end());
    for (std::size_t i = from; i < pitches.size(); ++i)
        pitches[i] += shift;
    return pitches;
}

std::vector<float> findingNotesValues(const WorkerResult& result)
{
    std::vector<float> values;
    for (const auto& line : result.lines)
        if (line.rfind("stage findingNotes ", 0) == 0)
            values.push_back(std::stof(line.substr(19)));
    return values;
}

bool anyValueIn(const WorkerResult& result, float from, float to)
{
    const auto values = findingNotesValues(result);
    return std::any_of(values.begin(), values.end(), [=](float v) { return v > from && v < to; });
}

constexpr std::size_t melodySamples = 6 * 22050;

TEST_F(Engine1Flow, TheMelodyComesOutWithItsPitchesAndOnsets)
{
    const WorkerResult run = this->run(audioFile(testing::melodyTones()), devSet);
    ASSERT_EQ(run.exitCode, 0) << run.lastLine();

    // The protocol lines in order, progress growing by at least 0.0025 up to 1.
    ASSERT_GE(run.lines.size(), 5u);
    EXPECT_EQ(run.lines[0], "backend engine1-cpu");
    EXPECT_EQ(run.lines[1], "stage splitting 1.00");
    EXPECT_EQ(run.lines[2], "stage findingNotes 0.000000");
    EXPECT_EQ(run.lines[run.lines.size() - 2], "stage findingNotes 1.000000");
    EXPECT_EQ(run.lines.back(), "done");
    const auto values = findingNotesValues(run);
    EXPECT_EQ(values.size(), run.lines.size() - 3);
    for (std::size_t i = 1; i + 1 < values.size(); ++i)
        EXPECT_GE(values[i] - values[i - 1], 0.0025f - 1e-6f) << i;

    // A Single analysis: Music carries the maps and the evidence, the other parts are silent.
    const Analysis analysis = result();
    EXPECT_EQ(analysis.model, 1);
    EXPECT_NEAR(analysis.seconds, testing::melodySeconds, 1e-9);
    for (const int part : {0, 2})
    {
        EXPECT_TRUE(analysis.parts[part].silent);
        EXPECT_EQ(analysis.parts[part].rms, -120.0f);
    }
    const PartAnalysis& music = analysis.parts[1];
    EXPECT_FALSE(music.silent);
    const auto audio = testing::renderTones(testing::melodyTones(), testing::melodySeconds, 22050.0);
    double squares = 0.0;
    for (const float sample : audio)
        squares += static_cast<double>(sample) * sample;
    EXPECT_NEAR(music.rms, 10.0 * std::log10(squares / static_cast<double>(audio.size())), 0.05);
    EXPECT_EQ(music.c11.frames, static_cast<std::uint32_t>((melodySamples + 127) / 256 + 1));
    EXPECT_EQ(music.c11.attack.size(), static_cast<std::size_t>(music.c11.frames) * 88);
    ASSERT_TRUE(music.c11.single);
    const SingleEvidence& evidence = *music.c11.single;
    EXPECT_EQ(evidence.registerOffset, 0);
    EXPECT_EQ(pitchesOf(evidence.accepted), melodyPitches());
    for (std::size_t i = 0; i < evidence.accepted.size(); ++i)
    {
        EXPECT_NEAR(evidence.accepted[i].start, testing::melodyStart(i), 0.020) << i;
        EXPECT_NEAR(evidence.accepted[i].end, testing::melodyStart(i) + 0.4, 0.035) << i;
        EXPECT_EQ(evidence.accepted[i].value, 80.0f / 127.0f);
    }
    // The melody starts after 80 ms of silence: no opening pass.
    EXPECT_EQ(evidence.opening.frames, 0u);

    // Decoded at the default lane settings (120 BPM, 1/16 grid), the Music lane holds the same notes.
    const Lanes lanes = decodeParts(analysis, 0.6f, 50.0f, quantizeModeFor(3), 120.0, 0.0, NoteThresholds{}, 0.5f,
                                    nullptr, 0);
    const auto& notes = lanes[1].notes;
    ASSERT_EQ(notes.size(), testing::melodyPitches.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ(notes[i].pitch, testing::melodyPitches[i]);
        EXPECT_NEAR(notes[i].start, 2.0 * testing::melodyStart(i), 0.125) << i;
        EXPECT_NEAR(notes[i].length, 0.8, 0.25) << i;
    }
    EXPECT_TRUE(lanes[0].notes.empty());
    EXPECT_TRUE(lanes[2].notes.empty());
}

TEST_F(Engine1Flow, TheDefaultProviderFallsBackToTheCpuWithTheSameNotes)
{
    const WorkerResult run = this->run(audioFile(testing::melodyTones()), devSet, false);
    ASSERT_EQ(run.exitCode, 0) << run.lastLine();
    EXPECT_NE(standardError().find("engine1 DirectML failed, restarting on CPU: missing private DirectML.dll\n"),
              std::string::npos)
        << standardError();
    ASSERT_GE(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[0], "stage splitting 1.00");
    EXPECT_EQ(run.lines[run.lines.size() - 3], "backend engine1-cpu-fallback");
    EXPECT_EQ(run.lines[run.lines.size() - 2], "stage findingNotes 1.000000");
    EXPECT_EQ(run.lines.back(), "done");
    EXPECT_EQ(std::count_if(run.lines.begin(), run.lines.end(),
                            [](const std::string& line) { return line.rfind("backend ", 0) == 0; }),
              1);
    EXPECT_EQ(pitchesOf(accepted()), melodyPitches());
}

TEST_F(Engine1Flow, HugeHeapPagesAndOneHeapGiveTheSameFileAsOrdinaryPages)
{
    // By default the worker restarts itself with malloc on huge pages and one heap; a GLIBC_TUNABLES that
    // already decides both keeps ordinary pages and a heap per thread.
    const std::string input = audioFile(testing::melodyTones());
    const WorkerResult huge = this->run(input, devSet);
    ASSERT_EQ(huge.exitCode, 0) << huge.lastLine();
    // The restarted run names the settings glibc gave it: the restart happened, once.
    EXPECT_EQ(heapRestarts(), 1) << standardError();
    EXPECT_NE(standardError().find("GLIBC_TUNABLES=glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1\n"),
              std::string::npos)
        << standardError();
    const std::string hugeFile = outputBytes();
    ASSERT_FALSE(hugeFile.empty());
    const testing::ScopedEnvironment ordinaryPages("GLIBC_TUNABLES",
                                                   "glibc.malloc.hugetlb=0:glibc.malloc.arena_max=8");
    const WorkerResult ordinary = this->run(input, devSet);
    ASSERT_EQ(ordinary.exitCode, 0) << ordinary.lastLine();
    EXPECT_EQ(heapRestarts(), 0) << standardError();
    EXPECT_EQ(ordinary.lines, huge.lines);
    EXPECT_TRUE(outputBytes() == hugeFile);
}

// A set-group-id copy runs under secure execution, where glibc drops the heap settings from the restarted
// program's environment: the worker must not restart itself again and again looking for them.
TEST_F(Engine1Flow, UnderSecureExecutionTheWorkerRestartsAtMostOnce)
{
    const fs::path copy = scratch / "nurvo-worker";
    fs::copy_file(test::workerProgramPath(), copy);
    // A group other than ours makes the copy's effective group differ from the real one.
    const gid_t otherGroup = ::getgid() == 65534 ? 0 : 65534;
    if (::chown(copy.c_str(), ::getuid(), otherGroup) != 0 || ::chmod(copy.c_str(), 02755) != 0)
        GTEST_SKIP() << "cannot make a set-group-id copy here";
    program = copy.string();
    const WorkerResult secure = run(audioFile(testing::melodyTones()), devSet);
    EXPECT_EQ(secure.exitCode, 0) << secure.lastLine() << standardError();
    EXPECT_LE(heapRestarts(), 1) << standardError();
    EXPECT_EQ(secure.lastLine(), "done");
}

// Every run of the runtime takes one thread and the tiles go side by side, applied in tile order: the
// analysis file of any thread count is the one-thread file, byte for byte.
TEST_F(Engine1Flow, EveryThreadCountGivesTheAnalysisOfOneThread)
{
    // Triads of piano-like tones over four tiles, the test melody, and three minutes of chords and runs
    // (28 tiles, the extra passes over more tiles than there are threads).
    std::vector<testing::Tone> chords;
    for (int i = 0; i < 16; ++i)
        for (const int interval : {0, 4, 7})
            chords.push_back({48 + (5 * i) % 12 + interval, 0.5 + 1.1 * i, 0.9, 0.15, 4, 0.01});
    std::vector<testing::Tone> piece;
    for (int bar = 0; bar < 90; ++bar)
    {
        const double at = 2.0 * bar;
        for (const int interval : {0, 3, 7})
            piece.push_back({43 + (7 * bar) % 12 + interval, at, 1.8, 0.12, 4, 0.01});
        for (int step = 0; step < 4; ++step)
            piece.push_back({67 + (bar + 2 * step) % 12, at + 0.5 * step, 0.4, 0.2, 3, 0.005});
    }
    const std::pair<std::vector<testing::Tone>, double> pieces[] = {
        {chords, 18.5}, {testing::melodyTones(), testing::melodySeconds}, {piece, 180.0}};
    for (const auto& [tones, seconds] : pieces)
    {
        SCOPED_TRACE(seconds);
        const std::string input = audioFile(tones, seconds);
        ASSERT_EQ(run(input, devSet, true, 1).exitCode, 0);
        const std::string oneThread = outputBytes();
        EXPECT_GE(accepted().size(), 8u);
        for (const int threads : {3, 8})
        {
            SCOPED_TRACE(threads);
            if (seconds > 60.0 && threads != 8)
                continue;
            ASSERT_EQ(run(input, devSet, true, threads).exitCode, 0);
            EXPECT_TRUE(outputBytes() == oneThread);
        }
    }
}

TEST_F(Engine1Flow, ACancelWithTilesInFlightEndsTheRunAtItsOwnChecksAndLeavesNothing)
{
    // A minute of chords: ten tiles of the main pass, eight of them in flight on eight threads.
    std::vector<testing::Tone> chords;
    for (int i = 0; i < 54; ++i)
        for (const int interval : {0, 4, 7})
            chords.push_back({48 + (5 * i) % 12 + interval, 0.5 + 1.1 * i, 0.9, 0.15, 4, 0.01});
    const std::string input = audioFile(chords, 60.0);
    const fs::path cancelFile = scratch / "cancel";
    // The grace thread waits longer than any stop takes, so that a run ended on a loaded machine was ended by
    // the analysis's own checks; a run that missed them would say so on standard error.
    const testing::ScopedEnvironment patientGrace("NURVO_WORKER_CANCEL_GRACE_MS", "120000");
    test::WorkerProcess worker({"--in", input, "--out", output, "--note-model", devSet.string(), "--threads",
                                "8", "--single", "--engine1", "--engine1-provider", "cpu", "--cancel-file",
                                cancelFile.string()},
                               errors);
    // The main pass has applied its first tile and works on the next ones.
    bool inMainPass = false;
    while (!inMainPass)
    {
        const auto line = worker.nextLine();
        ASSERT_TRUE(line.has_value()) << "the run ended before its main pass";
        inMainPass = line->rfind("stage findingNotes ", 0) == 0 && std::stof(line->substr(19)) > 0.07f;
    }
    std::ofstream(cancelFile) << "";
    EXPECT_EQ(worker.finish(), 4);
    EXPECT_EQ(worker.lines().back(), "error cancelled");
    EXPECT_EQ(standardError().find("grace period"), std::string::npos) << standardError();
    EXPECT_FALSE(partFileLeft());
    EXPECT_FALSE(fs::exists(output));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(scratch.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"cancel", fs::path(input).filename().string(), "stderr.txt"}));
}

TEST_F(Engine1Flow, ALoudStartGetsTheOpeningMaps)
{
    auto tones = testing::melodyTones();
    tones[0].start = 0.0;
    ASSERT_EQ(run(audioFile(tones), devSet).exitCode, 0);
    const auto analysis = result();
    const auto& opening = analysis.parts[1].c11.single->opening;
    EXPECT_EQ(opening.frames, static_cast<std::uint32_t>((melodySamples + 22528 + 127) / 256 + 1));
    EXPECT_EQ(opening.samples, static_cast<std::int64_t>(melodySamples + 22528));
    EXPECT_EQ(analysis.parts[1].c11.single->accepted.front().pitch, 60);
}

TEST_F(Engine1Flow, ForcingProfilesGiveTheirNotes)
{
    // The register table's +12; the melody's 73 would land on 85, which the raw refinement drops, and the
    // retrace gives it back at 73.
    ASSERT_EQ(run(audioFile(testing::melodyTones()), profile("register+12")).exitCode, 0);
    EXPECT_EQ(result().parts[1].c11.single->registerOffset, 12);
    EXPECT_EQ(pitchesOf(accepted()), (std::vector<int>{72, 74, 76, 77, 79, 81, 83, 73}));

    // The tied tree moves a melody that cannot go up (it ends at 98) an octave down.
    ASSERT_EQ(run(audioFile(melodyWith(7, 98)), profile("tied")).exitCode, 0);
    EXPECT_EQ(result().parts[1].c11.single->registerOffset, 0);
    EXPECT_EQ(pitchesOf(accepted()), (std::vector<int>{48, 50, 52, 53, 55, 57, 59, 86}));

    ASSERT_EQ(run(audioFile(testing::melodyTones()), profile("shuffle+12")).exitCode, 0);
    EXPECT_EQ(result().parts[1].c11.single->registerOffset, 0);
    EXPECT_EQ(pitchesOf(accepted()), melodyPitches(12));

    // The interval models move every pitch after the opening down; the first note stays.
    ASSERT_EQ(run(audioFile(testing::melodyTones()), profile("interval-down")).exitCode, 0);
    EXPECT_EQ(pitchesOf(accepted()), melodyPitches(-12, 1));
}

TEST_F(Engine1Flow, QuietNotesNeedBothWitnessesAndNeverOpenThePiece)
{
    // A lone -26 dBFS tone right after the melody is only in the soft decode: the reversed pass runs
    // (progress 0.9 to 0.965 of the engine, 0.81 to 0.8685 on the protocol) and confirms it.
    auto quiet = testing::melodyTones();
    quiet.push_back({76, 4.6, 0.4, 0.05, 1, 0.03});
    auto run = this->run(audioFile(quiet, 7.0), profile("quiet"));
    ASSERT_EQ(run.exitCode, 0) << run.lastLine();
    EXPECT_TRUE(anyValueIn(run, 0.81f, 0.8685f));
    auto pitches = melodyPitches();
    pitches.push_back(76);
    EXPECT_EQ(pitchesOf(accepted()), pitches);

    // The same tone before the melody is witnessed too, but does not open it: the run still succeeds.
    auto first = testing::melodyTones();
    first.insert(first.begin(), testing::Tone{76, 0.15, 0.3, 0.05, 1, 0.03});
    run = this->run(audioFile(first), profile("quiet"));
    ASSERT_EQ(run.exitCode, 0) << run.lastLine();
    EXPECT_TRUE(anyValueIn(run, 0.81f, 0.8685f));
    EXPECT_EQ(pitchesOf(accepted()), melodyPitches());
}

// Missing, damaged and wrong-shaped files of the set, read by the set's readers or by the model runtime, are
// model errors, reported on one line.
TEST_F(Engine1Flow, BrokenSetsEndAsModelErrorsAndLeaveNoFile)
{
    const std::string input = audioFile(testing::melodyTones());
    const std::pair<std::string, std::string> cases[] = {
        {"no-tied", "error invalid tree table"},
        {"no-selectors", "error invalid selector table"},
        {"short-selectors", "error invalid selector table"},
        {"short-norm", "error interval normalization missing"},
        {"no-focus", "error Load model from " + (profile("no-focus") / "focus.onnx").string()},
        {"damaged-ema", "error Load model from " + (profile("damaged-ema") / "ema.onnx").string()},
        {"narrow-ema", "error Got invalid dimensions for input: x8 for the following indices index: 3 Got: 288 "
                       "Expected: 144 Please fix"},
    };
    for (const auto& [name, message] : cases)
    {
        SCOPED_TRACE(name);
        const WorkerResult run = this->run(input, profile(name));
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.lastLine().rfind(message, 0), 0u) << run.lastLine();
        for (const std::string& line : run.lines)
            EXPECT_TRUE(line.rfind("stage ", 0) == 0 || line.rfind("backend ", 0) == 0 || line == run.lastLine())
                << line;
        EXPECT_FALSE(partFileLeft());
        EXPECT_FALSE(fs::exists(output));
    }
}

} // namespace
} // namespace nurvo
