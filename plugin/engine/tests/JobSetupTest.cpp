/*
 * Checks the steps that prepare an analysis for the worker process, without starting one: checking
 * the engine folder, preparing the audio, choosing the thread count, and building the command line
 * and the cache key. The audio comes from tone() and the engine folders from makeEngine(), so no
 * real model or worker is needed. The modes Multi, Classic and Engine1 recur throughout. Where a
 * function takes two booleans instead of a mode, the first selects a single analysis and the
 * second then tells Classic (true) from Engine1 (false).
 */
#include "plugin/engine/JobSetup.h"
#include "plugin/engine/WorkerSentences.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

namespace nurvo::engine
{
namespace
{

using nurvo::testing::TempFolder;

// A positive option is taken as it stands, even above the processor count: 12 on 2 processors
// stays 12. Zero or a negative option means half the processors, rounded down and then limited: 7
// gives 3, 1 gives 2 and 32 gives 8.
TEST(JobSetup, workerThreadsAreHalfTheProcessorsWithinTwoToEight)
{
    const struct
    {
        int option, processors, expected;
    } cases[] = {{0, 2, 2}, {0, 1, 2}, {0, 6, 3}, {0, 7, 3}, {0, 32, 8}, {-1, 6, 3}, {5, 32, 5}, {12, 2, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(workerThreads(c.option, c.processors), c.expected) << c.option << " " << c.processors;
}

TEST(JobSetup, commandLinesForEachMode)
{
    EngineFiles engine;
    // The space in the path must survive inside one array element, without quoting or splitting.
    engine.worker = juce::File("/opt/engine with space/nurvo-worker");
    engine.stemsModel = juce::File("/models/stems.onnx");
    engine.noteFolder = juce::File("/models/note");
    const juce::File in("/work/job1-a.wav"), out("/work/job1-a.nurvoan"), cancel("/work/job1-a.cancel"),
        stems("/work/job1-a-stems");
    // The command line is built in this process, so the parent id it carries is the test's own.
    const auto pid = juce::String(static_cast<juce::int64>(::getpid()));
    // The arrays are compared element by element, so the order of the arguments is part of what is
    // tested.
    const juce::StringArray common = {"/opt/engine with space/nurvo-worker", "--in", in.getFullPathName(), "--out",
                                      out.getFullPathName(), "--stem-model", "/models/stems.onnx", "--note-model",
                                      "/models/note", "--threads", "3", "--cancel-file", cancel.getFullPathName(),
                                      "--parent-pid", pid};
    auto multi = common;
    multi.addArray(juce::StringArray{"--stems-dir", stems.getFullPathName()});
    auto classic = common;
    classic.add("--single");
    auto engine1 = classic;
    engine1.add("--engine1");
    // The last argument is false here as well, yet no --engine1 appears: that flag counts only for
    // a single analysis.
    EXPECT_EQ(workerCommandLine(engine, in, out, 3, cancel, false, stems, false), multi);
    EXPECT_EQ(workerCommandLine(engine, in, out, 3, cancel, true, {}, true), classic);
    EXPECT_EQ(workerCommandLine(engine, in, out, 3, cancel, true, {}, false), engine1);
}

TEST(JobSetup, cacheKeyPrefixNamesTheModeAndModels)
{
    EngineFiles engine;
    // The two hashes differ, so a prefix built from the wrong one would be noticed.
    engine.stemsHash = std::string(64, 'a');
    engine.singleSet = std::string(64, 'b');
    EXPECT_EQ(cacheKeyPrefix(engine, false, 44100.0, false), juce::String(engine.stemsHash));
    EXPECT_EQ(cacheKeyPrefix(engine, true, 44100.0, true), "single");
    // The rate goes into the key as a whole number: 47999.6 becomes 48000. The other two prefixes
    // carry no rate.
    EXPECT_EQ(cacheKeyPrefix(engine, true, 47999.6, false), "opening-v1-rc1-" + juce::String(engine.singleSet) + "-48000");
}

// The sine advances 0.01 radians per sample whatever the rate, which is only stored. Adding c to
// the phase makes the channels differ, so swapped channels can't go unnoticed. Zero frames or a
// zero rate are allowed and give the unusable inputs further down.
DecodedAudio tone(int channels, int frames, double rate)
{
    DecodedAudio audio;
    audio.sampleRate = rate;
    audio.buffer.setSize(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.buffer.setSample(c, i, static_cast<float>(std::sin(0.01 * i + c) * 0.5));
    return audio;
}

TEST(JobSetup, inputKeepsAudioAt44100AndResamplesOtherRatesExceptForEngine1)
{
    const auto at44100 = tone(2, 44100, 44100.0);
    // Without resampling, PreparedInput points into the decoded buffer instead of holding a copy,
    // so the decoded audio has to outlive it.
    PreparedInput kept;
    ASSERT_EQ(prepareInput(&at44100, 1.0, AnalysisMode::Multi, {}, kept), PrepareStatus::Ready);
    EXPECT_FALSE(kept.resampled);
    EXPECT_EQ(kept.frames, 44100u);
    EXPECT_EQ(kept.leftSamples, at44100.buffer.getReadPointer(0)); // the samples themselves, bit for bit
    EXPECT_EQ(kept.rightSamples, at44100.buffer.getReadPointer(1));

    const auto at48000 = tone(2, 48000, 48000.0);
    for (const auto mode : {AnalysisMode::Multi, AnalysisMode::Classic})
    {
        PreparedInput resampled;
        ASSERT_EQ(prepareInput(&at48000, 1.0, mode, {}, resampled), PrepareStatus::Ready);
        EXPECT_TRUE(resampled.resampled);
        // One second stays one second: 48000 frames at 48000 Hz become 44100.
        EXPECT_EQ(resampled.frames, 44100u);
        EXPECT_DOUBLE_EQ(resampled.sourceRate, 48000.0);
    }
    // Engine1 takes the audio at its own rate, so all 48000 frames pass through.
    PreparedInput engine1;
    ASSERT_EQ(prepareInput(&at48000, 1.0, AnalysisMode::Engine1, {}, engine1), PrepareStatus::Ready);
    EXPECT_FALSE(engine1.resampled);
    EXPECT_EQ(engine1.frames, 48000u);
}

TEST(JobSetup, inputTakesTheRateFromTheDecodedAudioNotFromTheDuration)
{
    // A restored duration is rounded: 48000 frames "lasting" 1.09 s would suggest 44037 Hz.
    const auto audio = tone(1, 48000, 48000.0);
    PreparedInput input;
    ASSERT_EQ(prepareInput(&audio, 1.09, AnalysisMode::Multi, {}, input), PrepareStatus::Ready);
    EXPECT_DOUBLE_EQ(input.sourceRate, 48000.0);
    EXPECT_EQ(input.frames, 44100u);
    // Mono: the resampled left channel serves as both.
    EXPECT_EQ(input.leftSamples, input.rightSamples);

    // A rate 0.0004 Hz short of 44100 is taken as exactly 44100, so a tiny rounding error does not
    // send the audio through the resampler.
    const auto nearly = tone(1, 100, 44099.9996);
    PreparedInput rounded;
    ASSERT_EQ(prepareInput(&nearly, 1.0, AnalysisMode::Multi, {}, rounded), PrepareStatus::Ready);
    EXPECT_FALSE(rounded.resampled);
    EXPECT_DOUBLE_EQ(rounded.sourceRate, 44100.0);
}

TEST(JobSetup, inputRefusesMissingOrEmptyAudioAndStopsOnCancel)
{
    PreparedInput input;
    EXPECT_EQ(prepareInput(nullptr, 1.0, AnalysisMode::Multi, {}, input), PrepareStatus::Unreadable);
    const auto empty = tone(2, 0, 44100.0);
    EXPECT_EQ(prepareInput(&empty, 1.0, AnalysisMode::Multi, {}, input), PrepareStatus::Unreadable);
    const auto audio = tone(2, 100, 48000.0);
    // The audio itself is usable; the zero duration alone makes it unreadable, although the rate
    // is never derived from the duration.
    EXPECT_EQ(prepareInput(&audio, 0.0, AnalysisMode::Multi, {}, input), PrepareStatus::Unreadable);
    const auto noRate = tone(2, 100, 0.0);
    EXPECT_EQ(prepareInput(&noRate, 1.0, AnalysisMode::Multi, {}, input), PrepareStatus::Unreadable);
    // The same audio with a valid duration, so the status can only come from the cancel callback.
    EXPECT_EQ(prepareInput(&audio, 1.0, AnalysisMode::Multi, [] { return true; }, input), PrepareStatus::Cancelled);
}

// A minimal engine folder: the worker, the stem model and a note folder, with a manifest.
juce::File makeEngine(const TempFolder& temp, bool withC11, const char* operatingPoint)
{
    // The folder name is fixed, so a second engine needs its own TempFolder, or files of the first
    // would remain in it.
    const auto folder = temp / "engine";
    // Creates the engine folder along with it, and must come before the files written into either.
    folder.getChildFile("note").createDirectory();
    folder.getChildFile("nurvo-worker").replaceWithText("x");
    // A null operating point leaves the note folder empty, which is the C11 case below.
    if (operatingPoint != nullptr)
    {
        folder.getChildFile("note/operating.json").replaceWithText(operatingPoint);
        folder.getChildFile("note/frontend.onnx").replaceWithText("x");
        folder.getChildFile("note/notes.onnx").replaceWithText("x");
    }
    // 64 characters is the length of a SHA-256 in hex. The stem and C11 models appear only in the
    // manifest; no files are written for them.
    const std::string hash(64, 'a');
    std::string files = "{\"path\":\"stems.onnx\",\"size\":1,\"sha256\":\"" + hash + "\"}";
    if (withC11)
        files += ",{\"path\":\"note/c11.onnx\",\"size\":1,\"sha256\":\"" + std::string(64, 'c') + "\"}";
    else
        files += ",{\"path\":\"note/frontend.onnx\",\"size\":1,\"sha256\":\"" + hash
                 + "\"},{\"path\":\"note/notes.onnx\",\"size\":1,\"sha256\":\"" + hash + "\"}";
    folder.getChildFile("engine.json").replaceWithText("{\"version\":\"t\",\"files\":[" + files + "]}");
    return folder;
}

TEST(JobSetup, engineCheckGivesTheSentenceOfWhatIsMissing)
{
    TempFolder temp;
    EngineOptions options;
    // Captures options by reference, so each call sees the engine folder set just before it. The
    // result holds either a sentence or a CheckedEngine, and the latter is reduced to "ok" for
    // comparison.
    const auto sentence = [&](AnalysisMode mode) {
        const auto result = checkEngine(options, mode);
        return std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : std::string("ok");
    };
    options.engineFolder = temp / "absent";
    EXPECT_EQ(sentence(AnalysisMode::Multi), sentences::engineMissing);

    options.engineFolder = makeEngine(temp, false, "{\"onset_threshold\":0.5,\"frame_threshold\":0.3,"
                                                   "\"min_frames\":11,\"energy_tolerance\":11}");
    EXPECT_EQ(sentence(AnalysisMode::Multi), "ok");
    EXPECT_EQ(sentence(AnalysisMode::Classic), sentences::engineMissing); // no C11 model
    EXPECT_EQ(sentence(AnalysisMode::Engine1), sentences::engineMissing); // no Engine 1.0 set
    const auto checked = std::get<CheckedEngine>(checkEngine(options, AnalysisMode::Multi));
    EXPECT_FLOAT_EQ(checked.thresholds.onsetThreshold, 0.5f);
    EXPECT_EQ(checked.thresholds.minFrames, 11);

    // The file is still there but no longer parses, which gives a different sentence from a
    // missing engine.
    options.engineFolder.getChildFile("note/operating.json").replaceWithText("{");
    EXPECT_EQ(sentence(AnalysisMode::Multi), sentences::modelsUnloadable);

    TempFolder c11;
    options.engineFolder = makeEngine(c11, true, nullptr);
    EXPECT_EQ(sentence(AnalysisMode::Classic), "ok"); // the C11 model needs no operating point
    // No operating.json was written to this folder, so 0.74 can't have been read from one.
    EXPECT_FLOAT_EQ(std::get<CheckedEngine>(checkEngine(options, AnalysisMode::Classic)).thresholds.frameThreshold,
                    0.74f);
}

} // namespace
} // namespace nurvo::engine
