/*
 * Drives a whole NurvoProcessor the way a host would and checks its audio path, captures,
 * parameters, files on disk and tempo handling. Helper functions supply a known input signal, a
 * ready-made analysis and a moving play head, so results can be compared sample by sample. Tests
 * that process audio prepare the processor first and then feed it blocks. A capture runs in a
 * fixed order: start, blocks with a playing host, stop, wait for the written state, finish, and
 * then the session owns the file and analyses it. The tests create real files and folders, so
 * those that keep a capture delete it themselves.
 */
#include "platform/KnownFolders.h"
#include "plugin/processor/NurvoProcessor.h"
#include "plugin/processor/OptionsFile.h"
#include "plugin/processor/tests/support/CaptureWaiting.h"
#include "plugin/processor/tests/support/ProcessorFixtures.h"
#include "testing/WavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace
{

using nurvo::NurvoProcessor;
using nurvo::SessionSnapshot;
using nurvo::SessionStatus;
using nurvo::capture::CaptureState;
using nurvo::test::plainValue;
using nurvo::test::waitForState;
using nurvo::testing::readWavFile;
using nurvo::test::ProcessorTest;
using nurvo::test::setPlain;
using nurvo::test::TestPlayHead;
using Processor = ProcessorTest;

constexpr double rate = 48000.0;
// One block is 480 / 48000 = 0.01 s, so the block counts in the tests read as hundredths of a
// second.
constexpr int blockSize = 480;

// The value depends only on channel and index, so a test can recompute any expected sample without
// keeping a copy of the input. The channel number shifts the phase by one radian, which makes left
// and right differ and swapped channels show up. The peak is 0.25, which leaves headroom for sound
// added on top.
float inputSample(int channel, std::int64_t index)
{
    return 0.25f * static_cast<float>(std::sin(0.01 * static_cast<double>(index) + channel));
}

// The argument first is the stream position of the buffer's first sample. Passing block *
// blockSize keeps the sine continuous across blocks: block 2 starts at sample 960.
void fillInput(juce::AudioBuffer<float>& buffer, std::int64_t first)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(c, i, inputSample(c, first + i));
}

void prepare(NurvoProcessor& processor)
{
    // JUCE's prepareToPlay does not store the rate and block size itself. A host wrapper sets them
    // first, so that getSampleRate() and getBlockSize() already agree with the arguments of the
    // next call.
    processor.setRateAndBufferSizeDetails(rate, blockSize);
    processor.prepareToPlay(rate, blockSize);
}

// A ready Multi analysis with a steady run of Music notes from the first beat.
SessionSnapshot readySnapshot()
{
    SessionSnapshot snapshot;
    snapshot.status = SessionStatus::Ready;
    snapshot.fileName = "song.wav";
    snapshot.seconds = 4.0;
    snapshot.bpm = 120.0;
    snapshot.serial = 1;
    // Every lane is marked done, though only lanes[1] receives notes below.
    for (auto& lane : snapshot.lanes)
        lane.status = nurvo::LaneStatus::Done;
    // At 120 BPM the 4.0 seconds above hold 8 beats, which matches the eight notes at positions 0
    // to 7. Each note is 0.9 long, so there is a short gap before the next one, and the pitches
    // climb from 60 to 67.
    for (int i = 0; i < 8; ++i)
        snapshot.lanes[1].notes.push_back({i * 1.0, 0.9, 60 + i, 0.8f, true, false});
    return snapshot;
}

// Host blocks of input while the host plays at 120 BPM from the first bar.
void feedHostBlocks(NurvoProcessor& processor, TestPlayHead& head, int blocks)
{
    // JUCE keeps the bare pointer, so head must outlive the processBlock calls. It is set on every
    // run because callers pass a different head each time.
    processor.setPlayHead(&head);
    juce::MidiBuffer midi;
    for (int block = 0; block < blocks; ++block)
    {
        // Elapsed seconds times 2 gives beats at 120 BPM: block 1 starts at 0.01 s, which is beat
        // 0.02. The info is updated before processBlock, so the processor sees the position of the
        // block's first sample.
        head.info = nurvo::test::playingAt(120.0, block * blockSize / rate * 2.0);
        juce::AudioBuffer<float> audio(2, blockSize);
        fillInput(audio, static_cast<std::int64_t>(block) * blockSize);
        processor.processBlock(audio, midi);
    }
}

TEST_F(Processor, StartsInSingleModeWithTheFixedIdentity)
{
    NurvoProcessor processor;
    EXPECT_EQ(processor.splitMode.load(), 1);
    EXPECT_EQ(processor.getName(), "Nurvo");
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    // An infinite tail tells the host that sound may go on after the input falls silent, as the
    // preview does over silent input.
    EXPECT_EQ(processor.getTailLengthSeconds(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(processor.getNumPrograms(), 1);
    // Index 3 is beyond the single program, and a name must still come back.
    EXPECT_EQ(processor.getProgramName(3), "Init");
    EXPECT_EQ(processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ(processor.session.snapshot()->status, SessionStatus::Empty);
    // Holds both when nothing has been saved and when the saved edit is marked invalid. The null
    // check has to come first because the pointer is dereferenced after it.
    EXPECT_FALSE(processor.editSession.saved() != nullptr && processor.editSession.saved()->valid);
    EXPECT_EQ(processor.captureRecorder.state(), CaptureState::idle);
    EXPECT_TRUE(processor.hasEditor());
}

TEST_F(Processor, AcceptsOnlyStereoInAndOut)
{
    NurvoProcessor processor;
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();
    struct Case
    {
        juce::Array<juce::AudioChannelSet> inputs;
        juce::Array<juce::AudioChannelSet> outputs;
        bool supported;
    };
    // The last two rows differ: one layout has no input bus at all, the other has an input bus
    // that is present but carries no channels. Both must be refused.
    const Case cases[] = {
        {{stereo}, {stereo}, true},
        {{mono}, {stereo}, false},
        {{stereo}, {mono}, false},
        {{}, {stereo}, false},
        {{juce::AudioChannelSet::disabled()}, {stereo}, false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.inputs;
        layout.outputBuses = c.outputs;
        EXPECT_EQ(processor.isBusesLayoutSupported(layout), c.supported)
            << c.inputs.size() << " input buses, " << c.outputs.size() << " output buses";
    }
}

TEST_F(Processor, ReadsTheHostPositionForTheCapture)
{
    EXPECT_FALSE(nurvo::hostPosition(nullptr).hasPosition);

    TestPlayHead head;
    // Here a play head exists but has not been given any position info, which must read the same
    // as having no play head.
    EXPECT_FALSE(nurvo::hostPosition(&head).hasPosition);

    // The optional fields are what the host reports, and the four after them are what hostPosition
    // must make of it.
    struct Case
    {
        std::optional<double> bpm;
        std::optional<double> ppq;
        std::optional<juce::AudioPlayHead::TimeSignature> signature;
        bool hasTempo;
        double expectedBpm;
        double ppqPosition;
        double beatsPerBar;
    };
    // Bar length is counted in quarter notes: 6/8 gives 6 * 4 / 8 = 3.0. A missing signature, or
    // one with a zero on either side, falls back to 4.0. hasTempo needs both a tempo and a
    // position, yet a tempo that comes alone is still passed on, as the 110 row shows.
    const Case cases[] = {
        {120.0, 8.0, juce::AudioPlayHead::TimeSignature{6, 8}, true, 120.0, 8.0, 3.0},
        {std::nullopt, 5.0, std::nullopt, false, 0.0, 5.0, 4.0}, // a position without a tempo
        {110.0, std::nullopt, std::nullopt, false, 110.0, 0.0, 4.0}, // a tempo without a position
        {120.0, 1.0, juce::AudioPlayHead::TimeSignature{0, 4}, true, 120.0, 1.0, 4.0},
        {120.0, 1.0, juce::AudioPlayHead::TimeSignature{3, 0}, true, 120.0, 1.0, 4.0},
    };
    for (const auto& c : cases)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setIsPlaying(true);
        if (c.bpm)
            info.setBpm(*c.bpm);
        if (c.ppq)
            info.setPpqPosition(*c.ppq);
        if (c.signature)
            info.setTimeSignature(*c.signature);
        head.info = info;
        const auto position = nurvo::hostPosition(&head);
        // True even for the row without a ppq position: it says that the play head returned info,
        // not that each value in it was set.
        EXPECT_TRUE(position.hasPosition);
        EXPECT_TRUE(position.isPlaying);
        EXPECT_EQ(position.hasTempo, c.hasTempo);
        EXPECT_EQ(position.bpm, c.expectedBpm);
        EXPECT_EQ(position.ppqPosition, c.ppqPosition);
        EXPECT_EQ(position.beatsPerBar, c.beatsPerBar);
    }
}

TEST_F(Processor, TheHostTempoOfTheLastBlockReachesTheTimeAxis)
{
    NurvoProcessor processor;
    prepare(processor);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;

    TestPlayHead head;
    // 98 differs from the fallback of 120 checked below, so the two sources cannot be confused.
    // The axis is then asked for with a detected tempo of 0.0, which counts as no detection.
    head.info = nurvo::test::playingAt(98.0, 0.0);
    processor.setPlayHead(&head);
    processor.processBlock(buffer, midi);
    EXPECT_EQ(processor.makeTimeAxis(0.0, 0.0).tempo, 98.0);

    processor.setPlayHead(nullptr);
    processor.processBlock(buffer, midi);
    EXPECT_EQ(processor.makeTimeAxis(0.0, 0.0).tempo, 120.0); // the "tempo" parameter once the host says nothing
}

TEST_F(Processor, PassesTheAudioThroughWithThePreviewAdded)
{
    // The preview is deterministic: what a second processor adds to silence is what the first adds to the audio.
    NurvoProcessor withAudio;
    NurvoProcessor silent;
    for (auto* processor : {&withAudio, &silent})
    {
        prepare(*processor);
        processor->refreshPreview(readySnapshot());
        ASSERT_TRUE(processor->startPreview(0.0, 0.0));
    }

    juce::MidiBuffer midi;
    // The event is added once, before the loop. withAudio runs first and must empty the buffer, so
    // the silent processor never receives the note. Equal previews therefore also show that
    // incoming MIDI does not change the sound.
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 0);
    double previewEnergy = 0.0;
    for (int block = 0; block < 40; ++block)
    {
        juce::AudioBuffer<float> audio(2, blockSize);
        fillInput(audio, static_cast<std::int64_t>(block) * blockSize);
        juce::AudioBuffer<float> zeros(2, blockSize);
        // JUCE leaves the samples of a new buffer undefined. Without clearing them, the output of
        // the silent processor would not be the preview alone.
        zeros.clear();
        withAudio.processBlock(audio, midi);
        silent.processBlock(zeros, midi);
        EXPECT_TRUE(midi.isEmpty());
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const float added = zeros.getSample(c, i);
                previewEnergy += static_cast<double>(added) * added;
                // Subtracting the known input leaves the preview. The tolerance covers float
                // rounding when the two were summed.
                ASSERT_NEAR(audio.getSample(c, i) - inputSample(c, block * blockSize + i), added, 1e-6f)
                    << "block " << block << " channel " << c << " sample " << i;
            }
    }
    // Without this, the comparison above would also pass if both previews were silent.
    EXPECT_GT(previewEnergy, 1.0);
}

TEST_F(Processor, AOneChannelBufferGetsNoPreview)
{
    NurvoProcessor processor;
    prepare(processor);
    // The preview is running, as in the stereo test, so the unchanged output below comes from the
    // channel count and not from an idle preview. Equality is exact because nothing may be added
    // at all.
    processor.refreshPreview(readySnapshot());
    ASSERT_TRUE(processor.startPreview(0.0, 0.0));
    juce::MidiBuffer midi;
    for (int block = 0; block < 10; ++block)
    {
        juce::AudioBuffer<float> mono(1, blockSize);
        fillInput(mono, block * blockSize);
        processor.processBlock(mono, midi);
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ(mono.getSample(0, i), inputSample(0, block * blockSize + i));
    }
}

TEST_F(Processor, StoppingAnArmedCaptureCancelsIt)
{
    NurvoProcessor processor;
    prepare(processor);
    // No block is processed after the start, so the recorder is still waiting and has no audio.
    // Stopping it goes straight back to idle, without the finishing and written states.
    ASSERT_TRUE(processor.startCapture());
    EXPECT_EQ(processor.captureRecorder.state(), CaptureState::armed);
    EXPECT_EQ(processor.stopCapture(), CaptureState::idle);
}

TEST_F(Processor, TheCaptureHoldsTheHostAudioWithoutThePreview)
{
    NurvoProcessor processor;
    prepare(processor);
    processor.refreshPreview(readySnapshot());
    ASSERT_TRUE(processor.startPreview(0.0, 0.0));
    ASSERT_TRUE(processor.startCapture());
    EXPECT_FALSE(processor.startCapture()); // one capture at a time
    // Starting the preview must also work while a capture is armed. With it running during the
    // blocks below, preview sound in the recorded file would break the sample comparison.
    ASSERT_TRUE(processor.startPreview(0.0, 0.0));

    TestPlayHead head;
    const int blocks = 60; // 0.6 s
    feedHostBlocks(processor, head, blocks);
    const CaptureState stopped = processor.stopCapture();
    // The file is completed independently of this call, so it may or may not be done when
    // stopCapture returns. The wait that follows covers both.
    EXPECT_TRUE(stopped == CaptureState::finishing || stopped == CaptureState::written);
    ASSERT_TRUE(waitForState(processor.captureRecorder, CaptureState::written));

    // The result is taken before the file is handed to the analysis: keep its samples for the check.
    ASSERT_TRUE(processor.finishCapture());
    const auto file = processor.session.file();
    ASSERT_TRUE(file.existsAsFile());
    // finishCapture switches the tempo settings itself: automatic tempo goes off and following the
    // host goes on.
    EXPECT_EQ(plainValue(processor, "tempoAuto"), 0.0f); // the capture lies on the host's tempo grid
    EXPECT_EQ(plainValue(processor, "followHost"), 1.0f);

    const auto recorded = readWavFile(file);
    ASSERT_EQ(recorded.getNumChannels(), 2);
    // 60 * 480 = 28800 samples per channel. The check must stop the test when it fails, because
    // the loop below reads that many.
    ASSERT_GE(recorded.getNumSamples(), blocks * blockSize);
    // Play started on a bar line, so the file starts with the first host sample.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blocks * blockSize; ++i)
            ASSERT_NEAR(recorded.getSample(c, i), inputSample(c, i), 1e-6f) << "channel " << c << " sample " << i;
    // The analysis may still be reading the file, so it has to end before the file is deleted.
    processor.session.waitUntilIdle();
    file.deleteFile();
}

int modeOf(const juce::File& file)
{
    // The standard gives std::filesystem::perms the POSIX octal values, so the result compares
    // directly with literals such as 0700. For a missing file the permissions are perms::unknown,
    // which equals none of the modes expected here.
    return static_cast<int>(std::filesystem::status(file.getFullPathName().toStdString()).permissions());
}

// A capture recorded, finished and shown, as the editor's capture button does it.
juce::File recordCapture(NurvoProcessor& processor)
{
    TestPlayHead head;
    processor.session.waitUntilIdle(); // no capture starts while a file is being analysed
    // Each failure returns an empty File, for which existsAsFile() is false, so callers check for
    // that instead of a separate error.
    if (!processor.startCapture())
        return {};
    feedHostBlocks(processor, head, 40); // 0.4 s
    processor.stopCapture();
    // finishCapture is reached only once the recorder reports the file as written. If the wait
    // fails, the short circuit skips it.
    if (!waitForState(processor.captureRecorder, CaptureState::written) || !processor.finishCapture())
        return {};
    processor.session.waitUntilIdle();
    return processor.session.file();
}

TEST_F(Processor, WhatItKeepsForTheUserIsPrivateAndACaptureNothingNamesGoesWhenReplaced)
{
    const auto config = nurvo::platform::userConfigFolder().getChildFile("Zorvane Sound");
    ASSERT_TRUE(config.createDirectory()); // as an earlier version left it, with the umask's mode
    // Confirms the starting point: a umask of 022 turns 0777 into 0755. Under another umask the
    // test stops here, since the tightening to 0700 checked below would prove nothing if the
    // folder were already private.
    ASSERT_EQ(modeOf(config), 0755);
    NurvoProcessor processor;
    prepare(processor);
    const auto data = nurvo::platform::userDataFolder().getChildFile("Zorvane Sound");
    for (const auto& folder : {config, config.getChildFile("Nurvo"), data, data.getChildFile("Nurvo")})
        EXPECT_EQ(modeOf(folder), 0700) << folder.getFullPathName();
    // Two opposite values, so at least one of the calls changes the setting whatever was stored
    // before.
    nurvo::options::setAdjustOnLoad(false);
    nurvo::options::setAdjustOnLoad(true);
    EXPECT_EQ(modeOf(nurvo::options::settingsFile()), 0600);

    // Captures lie in the data folder, readable by the user alone.
    const auto first = recordCapture(processor);
    ASSERT_TRUE(first.existsAsFile());
    EXPECT_EQ(first.getParentDirectory(), data.getChildFile("Nurvo/Captures"));
    EXPECT_EQ(modeOf(first), 0600);
    EXPECT_EQ(modeOf(first.getParentDirectory()), 0700);

    // Replaced before any state named it: nothing refers to it any more.
    const auto other = nurvo::test::scratchUserFolders().getChildFile("other.wav");
    ASSERT_TRUE(nurvo::testing::writeSineWav(other, 44100.0, 1, 22050));
    ASSERT_TRUE(processor.loadFile(other, true));
    EXPECT_FALSE(first.exists());
    const auto second = recordCapture(processor);
    ASSERT_TRUE(second.existsAsFile());
    EXPECT_TRUE(processor.loadFile(second, false)); // the same file again: still shown
    EXPECT_TRUE(second.existsAsFile());
    const auto third = recordCapture(processor);
    EXPECT_FALSE(second.exists()); // a new capture takes its place
    ASSERT_TRUE(third.existsAsFile());

    // A state handed to the host names it, and a project may hold that state: the file stays.
    juce::MemoryBlock state;
    // Besides filling the block, this call makes the processor treat the current capture as named.
    // That changes what the next loadFile does: the first capture was deleted at this step, the
    // third is kept.
    processor.getStateInformation(state);
    ASSERT_TRUE(processor.loadFile(other, true));
    EXPECT_TRUE(third.existsAsFile());
    processor.session.waitUntilIdle();
    third.deleteFile();
}

TEST_F(Processor, ACaptureThatNoStateNamesGoesWithItsProcessor)
{
    // A juce::File is only a path, so both variables stay usable after the processors that made
    // the files are gone.
    juce::File unnamed;
    juce::File named;
    {
        // The inner scope destroys the processor before the check, as the deletion is expected
        // from its destructor.
        NurvoProcessor processor;
        prepare(processor);
        unnamed = recordCapture(processor);
        ASSERT_TRUE(unnamed.existsAsFile());
    }
    EXPECT_FALSE(unnamed.exists());
    {
        NurvoProcessor processor;
        prepare(processor);
        named = recordCapture(processor);
        juce::MemoryBlock state;
        processor.getStateInformation(state); // as a host does before it saves a project
    }
    EXPECT_TRUE(named.existsAsFile());
    named.deleteFile();
}

TEST_F(Processor, ACaptureShorterThanAQuarterSecondLeavesNothing)
{
    NurvoProcessor processor;
    prepare(processor);
    ASSERT_TRUE(processor.startCapture());
    TestPlayHead head;
    // 20 * 480 = 9600 samples, below the 12000 that make a quarter second at 48 kHz.
    feedHostBlocks(processor, head, 20); // 0.2 s
    processor.stopCapture();
    // The recorder reaches the written state for a short capture too, so that state alone does not
    // mean there is a usable file. The return value of finishCapture tells the two apart.
    ASSERT_TRUE(waitForState(processor.captureRecorder, CaptureState::written));
    EXPECT_FALSE(processor.finishCapture());
    EXPECT_EQ(processor.session.snapshot()->status, SessionStatus::Empty);
    EXPECT_EQ(nurvo::capture::capturesFolder().findChildFiles(juce::File::findFiles, false, "*.wav").size(), 0);
}

TEST_F(Processor, OnlyARealSampleRateChangeCancelsACapture)
{
    NurvoProcessor processor;
    prepare(processor);
    ASSERT_TRUE(processor.startCapture());
    // A host may prepare again with a rate that differs by a fraction of a hertz. Half a hertz
    // counts as the same rate and leaves the capture armed, while the step to 44100 ends it.
    processor.prepareToPlay(rate + 0.5, blockSize);
    EXPECT_EQ(processor.captureRecorder.state(), CaptureState::armed);
    processor.prepareToPlay(44100.0, blockSize);
    EXPECT_EQ(processor.captureRecorder.state(), CaptureState::idle);
    EXPECT_EQ(nurvo::capture::capturesFolder().findChildFiles(juce::File::findFiles, false, "*.wav").size(), 0);
}

TEST_F(Processor, ParametersGoThroughTheProcessor)
{
    NurvoProcessor processor;
    processor.setParameterValue("sensitivity", 73.0f);
    processor.setParameterValue("tempo", 97.5f);
    // An unknown ID must be ignored without a crash or any effect on the values set before it.
    processor.setParameterValue("noSuchParameter", 1.0f);
    EXPECT_FLOAT_EQ(plainValue(processor, "sensitivity"), 73.0f);
    EXPECT_NEAR(plainValue(processor, "tempo"), 97.5f, 1e-3f);

    // The edit session's parameter steps arrive normalised and are kept inside 0..1.
    processor.editSession.applyParameter("hold", 1.7f);
    // 1.7 is limited to 1.0, the top of the range, which is 100 in plain units. In the same way
    // -0.3 becomes 0.0.
    EXPECT_FLOAT_EQ(plainValue(processor, "hold"), 100.0f);
    processor.editSession.applyParameter("hold", -0.3f);
    EXPECT_FLOAT_EQ(plainValue(processor, "hold"), 0.0f);
    processor.editSession.applyParameter("noSuchParameter", 0.5f);
}

TEST_F(Processor, TheTemporaryFolderLivesAsLongAsTheProcessor)
{
    const auto outside = nurvo::test::scratchUserFolders().getChildFile("outside");
    outside.createDirectory();
    const auto kept = outside.getChildFile("kept.txt");
    ASSERT_TRUE(kept.replaceWithText("kept"));

    juce::File folder;
    {
        NurvoProcessor processor;
        // The first call provides the folder, and a later call must return the same one, not
        // another.
        folder = processor.tempFolder();
        EXPECT_TRUE(folder.isDirectory());
        // The user's own runtime folder, not the shared temporary one; readable by the user alone.
        EXPECT_EQ(folder.getParentDirectory(), nurvo::platform::userRuntimeFolder().getChildFile("Nurvo"));
        EXPECT_EQ(std::filesystem::status(folder.getFullPathName().toStdString()).permissions(),
                  std::filesystem::perms::owner_all);
        EXPECT_EQ(processor.tempFolder(), folder);
        EXPECT_TRUE(folder.getChildFile("lane.mid").replaceWithText("x"));
        // In JUCE this is called on the target, and the argument is where the link goes: the entry
        // "link" in the temporary folder points to outside. A recursive delete that followed it
        // would remove kept.txt.
        EXPECT_TRUE(outside.createSymbolicLink(folder.getChildFile("link"), false));
    }
    EXPECT_FALSE(folder.exists());
    EXPECT_TRUE(kept.existsAsFile()); // the link inside was removed, not followed

    const auto nurvoTemp = nurvo::platform::userRuntimeFolder().getChildFile("Nurvo");
    // Compares counts instead of expecting an empty folder, since other entries may already be
    // there. A processor that was never asked for its folder must leave none behind.
    const auto before = nurvoTemp.findChildFiles(juce::File::findFilesAndDirectories, false).size();
    {
        NurvoProcessor unused;
    }
    EXPECT_EQ(nurvoTemp.findChildFiles(juce::File::findFilesAndDirectories, false).size(), before);
}

TEST_F(Processor, TimeAxisFollowsTheTempoSettings)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    using nurvo::tempo::TempoMode;
    // The first five fields are the inputs: three parameters, then the detected tempo and the
    // downbeat in seconds. The last four are the expected axis.
    struct Case
    {
        bool automatic;
        bool follow;
        float manual;
        double detected;
        double downbeat;
        double tempo;
        double leadBeats;
        TempoMode mode;
        bool detectedUsed;
    };
    // leadBeats fills the time before the downbeat up to a whole 4-beat bar. At 120 BPM, 0.5 s is
    // 1 beat, so 3 are added; at 100 BPM, 2.4 s is exactly 4 beats, so none are. 1.99 s is 3.98
    // beats, close enough to a bar line to give 0 instead of 0.02. In manual mode the manual tempo
    // counts: 1.0 s at 90 BPM is 1.5 beats, which leaves 2.5. A detected tempo that is zero,
    // negative, infinite or NaN is rejected: the manual value is used and there is no lead.
    const Case cases[] = {
        {true, false, 120.0f, 120.0, 0.5, 120.0, 3.0, TempoMode::Detected, true},
        {true, false, 120.0f, 100.0, 2.4, 100.0, 0.0, TempoMode::Detected, true},
        {true, false, 120.0f, 120.0, 1.99, 120.0, 0.0, TempoMode::Detected, true},
        {true, false, 90.0f, 0.0, 1.0, 90.0, 0.0, TempoMode::Detected, false},
        {true, false, 90.0f, nan, 1.0, 90.0, 0.0, TempoMode::Detected, false},
        {true, false, 90.0f, inf, 1.0, 90.0, 0.0, TempoMode::Detected, false},
        {true, false, 90.0f, -120.0, 1.0, 90.0, 0.0, TempoMode::Detected, false},
        {true, false, 120.0f, 120.0, 0.0, 120.0, 0.0, TempoMode::Detected, true},
        {true, false, 120.0f, 120.0, -1.0, 120.0, 0.0, TempoMode::Detected, true},
        {false, true, 90.0f, 120.0, 0.5, 120.0, 0.0, TempoMode::FollowHost, false},
        {false, false, 90.0f, 120.0, 1.0, 90.0, 2.5, TempoMode::Manual, false},
        {false, false, 90.0f, 0.0, 1.0, 90.0, 0.0, TempoMode::Manual, false},
    };
    // One processor serves all rows, so each row sets all three parameters and does not depend on
    // the row before.
    NurvoProcessor processor;
    for (const auto& c : cases)
    {
        setPlain(processor, "tempoAuto", c.automatic ? 1.0f : 0.0f);
        setPlain(processor, "followHost", c.follow ? 1.0f : 0.0f);
        setPlain(processor, "tempo", c.manual);
        const auto axis = processor.makeTimeAxis(c.detected, c.downbeat);
        SCOPED_TRACE(testing::Message() << "detected " << c.detected << " downbeat " << c.downbeat);
        EXPECT_NEAR(axis.tempo, c.tempo, 1e-3);
        EXPECT_NEAR(axis.leadBeats, c.leadBeats, 1e-9);
        EXPECT_EQ(axis.mode, c.mode);
        // In automatic mode the mode stays Detected even when the detected tempo is rejected, so
        // this flag is what shows that the manual value was used.
        EXPECT_EQ(axis.detectedUsed, c.detectedUsed);
    }
}

TEST_F(Processor, LaneSettingsComeFromTheParametersAndTheTimeAxis)
{
    NurvoProcessor processor;
    setPlain(processor, "sensitivity", 73.0f);
    setPlain(processor, "hold", 40.0f);
    setPlain(processor, "minLength", 120.0f);
    processor.setParameterValue("quantize", 3.0f);
    processor.setParameterValue("vocalAlgo", 1.0f);
    setPlain(processor, "tempoAuto", 0.0f);
    setPlain(processor, "tempo", 90.0f);

    const auto settings = processor.currentLaneSettings();
    // Sensitivity and hold are percentages as parameters and fractions in the lane settings: 73
    // becomes 0.73 and 40 becomes 0.4. The minimum length is passed on unscaled.
    EXPECT_FLOAT_EQ(settings.sensitivity, 0.73f);
    EXPECT_FLOAT_EQ(settings.hold, 0.4f);
    EXPECT_FLOAT_EQ(settings.minLength, 120.0f);
    EXPECT_EQ(settings.quantize, 3);
    EXPECT_EQ(settings.vocalAlgo, 1);
    EXPECT_NEAR(settings.tempo, 90.0, 1e-3);
    // No file has been loaded, so there is no detected tempo, and a manual tempo then gets no
    // lead, as in the last row of the time axis table.
    EXPECT_EQ(settings.leadBeats, 0.0);
    EXPECT_NEAR(processor.currentTimeAxis().tempo, 90.0, 1e-3);
}

} // namespace
