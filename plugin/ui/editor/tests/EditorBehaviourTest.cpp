#include "plugin/engine/AudioDecoding.h"
#include "plugin/processor/tests/support/CaptureWaiting.h"
#include "plugin/ui/editor/PresetDialog.h"
#include "plugin/ui/editor/StatusTexts.h"
#include "plugin/ui/editor/tests/support/EditorBed.h"
#include "plugin/ui/editor/tests/support/EditorPointer.h"
#include "zvui/components/Buttons.h"
#include "plugin/ui/lanes/BoxButton.h"
#include "plugin/ui/lanes/DropPanel.h"
#include "plugin/ui/lanes/SessionBoard.h"
#include "plugin/ui/lanes/WorkingCard.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nurvo::ui
{
namespace
{

using testing::EditorBed;
constexpr std::int64_t millisecond = 1'000'000;

TEST(EditorSize, OpensAtTheProcessorsWidthOrTheDesignSizeAndKeepsTheRatio)
{
    EditorBed bed;
    NurvoEditor& fresh = bed.open();
    EXPECT_EQ(fresh.getWidth(), 1000);
    EXPECT_EQ(fresh.getHeight(), 620);
    // The resize limits shrink the empty editor to 500 on the way: that is not a size to remember.
    EXPECT_EQ(bed.processor->editorWidth.load(), 1000);

    bed.close();
    // Small enough for the 1280 x 800 test screen, whose work area the width is fitted into.
    bed.processor->editorWidth.store(1100);
    NurvoEditor& wide = bed.open();
    EXPECT_EQ(wide.getWidth(), 1100);
    EXPECT_EQ(wide.getHeight(), 682);
    EXPECT_EQ(bed.processor->editorWidth.load(), 1100);

    // The host's resizes go through the constrainer: the ratio holds and the limits apply.
    auto* constrainer = wide.getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getMinimumWidth(), 500);
    EXPECT_EQ(constrainer->getMaximumWidth(), 2000);
    EXPECT_DOUBLE_EQ(constrainer->getFixedAspectRatio(), 1000.0 / 620.0);
    wide.setBoundsConstrained({0, 0, 1050, 900});
    EXPECT_EQ(wide.getHeight(), std::lround(wide.getWidth() * 0.62));
    EXPECT_EQ(bed.processor->editorWidth.load(), wide.getWidth());
    wide.setBoundsConstrained({0, 0, 3000, 1860});
    EXPECT_EQ(wide.getWidth(), 2000);
}

TEST(EditorDrops, OnlyAudioIsTakenTheFirstFileThatLoadsWinsAndTheHighlightFollows)
{
    EditorBed bed;
    NurvoEditor& editor = bed.open();
    const juce::File folder(nurvo::testing::createScratchFolder("nurvo-editor-drops-").string());
    const juce::File text = folder.getChildFile("notes.txt");
    text.replaceWithText("not audio");
    const juce::StringArray texts{text.getFullPathName(), folder.getChildFile("more.txt").getFullPathName()};
    const juce::StringArray flac{folder.getChildFile("take.flac").getFullPathName()};

    // The framework delivers every drag; the editor refuses what it does not take.
    EXPECT_TRUE(editor.isInterestedInFileDrag(texts));
    EXPECT_FALSE(editor.takesFileDrop(texts));
    EXPECT_TRUE(editor.takesFileDrop(flac));

    editor.fileDragEnter(texts, 10, 10);
    EXPECT_FALSE(editor.views().dropPanel->highlighted);
    editor.fileDragEnter(flac, 10, 10);
    EXPECT_TRUE(editor.views().dropPanel->highlighted);
    editor.fileDragExit(flac);
    EXPECT_FALSE(editor.views().dropPanel->highlighted);

    editor.fileDragEnter(flac, 10, 10);
    editor.filesDropped({text.getFullPathName(), EditorBed::tone().getFullPathName()}, 10, 10);
    EXPECT_FALSE(editor.views().dropPanel->highlighted);
    EXPECT_EQ(bed.processor->session.file(), EditorBed::tone());
    testing::ScriptedRunner::waitForStarts(*bed.runner, 1);

    // While a capture waits for the host, nothing is taken.
    bed.processor->applyPendingChanges();
    bed.processor->session.waitUntilIdle();
    bed.processor->setRateAndBufferSizeDetails(48000.0, 512);
    bed.processor->prepareToPlay(48000.0, 512);
    ASSERT_TRUE(bed.processor->startCapture());
    EXPECT_FALSE(editor.takesFileDrop(flac));
    editor.fileDragEnter(flac, 10, 10);
    EXPECT_FALSE(editor.views().dropPanel->highlighted);
    editor.filesDropped({EditorBed::tone().getFullPathName()}, 10, 10);
    EXPECT_FALSE(bed.processor->session.isBusy());
    bed.processor->cancelCapture();
    folder.deleteRecursively(false);
}

// A file that will not decode, dropped or chosen over an edited analysis, leaves the analysis, its file and
// the edits as they were and says why in the dialog; a good file after it in the same drop still loads.
TEST(EditorDrops, AFileThatDoesNotDecodeKeepsTheOpenWorkAndSaysSo)
{
    EditorBed bed;
    NurvoEditor& editor = bed.openReady();
    const PresetDialog& dialog = *editor.views().presetDialog;
    bed.processor->editSession.addNote(1, 4.0, 64);
    bed.tick();
    const auto notesBefore = bed.processor->editSession.lanes[1].notes.size();
    const SnapshotPtr ready = bed.processor->session.snapshot();

    const juce::File folder(nurvo::testing::createScratchFolder("nurvo-editor-bad-drops-").string());
    const juce::File garbage = folder.getChildFile("garbage.wav");
    garbage.replaceWithText("RIFF but nothing a decoder takes");
    // A header that promises audio and then ends: the decoder takes the header, the samples are not there.
    const juce::File truncated = folder.getChildFile("truncated.wav");
    {
        juce::MemoryBlock bytes;
        EditorBed::tone().loadFileAsData(bytes);
        truncated.replaceWithData(bytes.getData(), 44);
    }
    const juce::File good = folder.getChildFile("Other Tone.wav");
    ASSERT_TRUE(EditorBed::tone().copyFileTo(good));

    struct Case
    {
        const char* how;
        juce::File file;
    };
    for (const Case& c : {Case{"garbage", garbage}, Case{"truncated", truncated}})
    {
        SCOPED_TRACE(c.how);
        editor.filesDropped({c.file.getFullPathName()}, 10, 10);
        EXPECT_FALSE(bed.processor->session.isBusy());
        EXPECT_EQ(bed.processor->session.snapshot(), ready);
        EXPECT_EQ(bed.processor->session.file(), EditorBed::tone());
        bed.tick();
        EXPECT_EQ(bed.processor->editSession.lanes[1].notes.size(), notesBefore);
        EXPECT_TRUE(bed.processor->editSession.lanes[1].edited);
        ASSERT_TRUE(dialog.isOpen());
        EXPECT_EQ(dialog.request().kind, 2);
        EXPECT_EQ(dialog.request().title, "Could not open " + c.file.getFileName().toStdString());
        EXPECT_EQ(dialog.request().message, "This file could not be read. Your work on Editor Tone.wav is kept.");
        {
            zvui::jucehost::ScopedTreeLock lock(editor.shell());
            editor.views().presetDialog->confirm();
        }
        EXPECT_FALSE(dialog.isOpen());
    }

    // The chooser's file goes the same way.
    std::function<void(const juce::File&)> answer;
    editor.useAudioChooser(
        [&answer](std::function<void(const juce::File&)> chosen) -> std::unique_ptr<AudioChooser>
        {
            answer = std::move(chosen);
            return std::make_unique<AudioChooser>();
        });
    editor.requestOpenAudio();
    answer(garbage);
    EXPECT_EQ(bed.processor->session.snapshot(), ready);
    EXPECT_TRUE(dialog.isOpen());
    {
        zvui::jucehost::ScopedTreeLock lock(editor.shell());
        editor.views().presetDialog->confirm();
    }

    // A bad file first and a good one after it: the good one loads, nothing to say.
    editor.filesDropped({garbage.getFullPathName(), good.getFullPathName()}, 10, 10);
    EXPECT_FALSE(dialog.isOpen());
    EXPECT_EQ(bed.processor->session.file(), good);
    testing::ScriptedRunner::waitForStarts(*bed.runner, ++bed.starts);
    bed.processor->applyPendingChanges();
    bed.processor->session.waitUntilIdle();
    folder.deleteRecursively(false);
}

// A file whose first second decodes but whose whole does not (here a FLAC that does not tell its length and
// runs past 20 minutes) passes the open's probe; when the session finds out, the analysis, its file, its lane
// settings and the edits come back as they were, and the dialog says why.
TEST(EditorDrops, AFileThatFailsPastItsFirstSecondBringsBackTheOpenWork)
{
    EditorBed bed;
    NurvoEditor& editor = bed.openReady();
    NurvoProcessor& processor = *bed.processor;
    const PresetDialog& dialog = *editor.views().presetDialog;
    processor.setParameterValue("sensitivity", 70.0f);
    processor.editSession.addNote(1, 4.0, 64);
    bed.tick();
    const auto startsAndPitches = [&processor]
    {
        std::vector<std::pair<double, int>> out;
        for (const auto& note : processor.editSession.lanes[1].notes)
            out.emplace_back(note.start, note.pitch);
        return out;
    };
    const auto notesBefore = startsAndPitches();
    const SnapshotPtr ready = processor.session.snapshot();

    const juce::File folder(nurvo::testing::createScratchFolder("nurvo-editor-late-refusal-").string());
    const juce::File longFlac = folder.getChildFile("Endless.flac");
    {
        constexpr int frames = 1200 * 1000 + 1;
        juce::AudioBuffer<float> buffer(1, frames);
        for (int i = 0; i < frames; ++i)
            buffer.setSample(0, i, 0.5f * static_cast<float>(std::sin(0.05 * i)));
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::OutputStream> stream = longFlac.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer(flac.createWriterFor(stream.get(), 1000.0, 1, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        stream.release();
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, frames));
        writer.reset();
        // The stream information's 36-bit total sample count, zero when the encoder did not know it.
        juce::MemoryBlock bytes;
        ASSERT_TRUE(longFlac.loadFileAsData(bytes));
        bytes[21] = static_cast<char>(bytes[21] & 0xf0);
        for (int i = 22; i < 26; ++i)
            bytes[i] = 0;
        ASSERT_TRUE(longFlac.replaceWithData(bytes.getData(), bytes.getSize()));
    }
    ASSERT_EQ(nurvo::probeAudioFile(longFlac), nurvo::AudioDecodeOutcome::decoded);

    const auto stateAudioPath = [&processor]
    {
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
        return xml != nullptr ? xml->getStringAttribute("audioPath") : juce::String();
    };

    editor.filesDropped({longFlac.getFullPathName()}, 10, 10);
    EXPECT_FALSE(dialog.isOpen());
    processor.session.waitUntilIdle();
    bed.tick();

    const SnapshotPtr back = processor.session.snapshot();
    EXPECT_EQ(back->status, SessionStatus::Ready);
    EXPECT_EQ(back->fileName, ready->fileName);
    EXPECT_EQ(back->waveMax, ready->waveMax);
    EXPECT_EQ(processor.session.file(), EditorBed::tone());
    EXPECT_NE(processor.session.audio(), nullptr);
    EXPECT_EQ(stateAudioPath(), EditorBed::tone().getFullPathName());
    EXPECT_EQ(processor.parameters.getRawParameterValue("sensitivity")->load(), 70.0f);
    EXPECT_EQ(startsAndPitches(), notesBefore);
    EXPECT_TRUE(processor.editSession.lanes[1].edited);
    EXPECT_TRUE(editor.views().board->isVisible());
    ASSERT_TRUE(dialog.isOpen());
    EXPECT_EQ(dialog.request().title, "Could not open Endless.flac");
    EXPECT_EQ(dialog.request().message,
              "This file is longer than 20 minutes. Please use a shorter part. Your work on Editor Tone.wav is kept.");
    {
        zvui::jucehost::ScopedTreeLock lock(editor.shell());
        editor.views().presetDialog->confirm();
    }
    bed.tick();
    EXPECT_FALSE(dialog.isOpen()) << "said once";
    folder.deleteRecursively(false);
}

TEST(EditorCapture, TheDropPanelFollowsTheCaptureAndStopFinishesIt)
{
    EditorBed bed;
    NurvoProcessor& processor = *bed.processor;
    processor.setRateAndBufferSizeDetails(48000.0, 512);
    processor.prepareToPlay(48000.0, 512);
    NurvoEditor& editor = bed.open();
    const EditorViews& v = editor.views();

    v.capture->onClick();
    EXPECT_TRUE(editor.isCapturing());
    EXPECT_EQ(v.dropPanel->title, "Waiting for play");
    ASSERT_FALSE(v.dropPanel->lines.empty());
    EXPECT_EQ(v.dropPanel->lines.front().rfind("Press play in your DAW.", 0), 0u);
    EXPECT_TRUE(v.stop->isVisible());
    EXPECT_FALSE(v.panelOpenAudio->isVisible());
    EXPECT_FALSE(v.board->isVisible());
    EXPECT_TRUE(v.cancel->isVisible());
    EXPECT_TRUE(v.capture->isEnabled());

    nurvo::test::TestPlayHead head;
    head.info = nurvo::test::playingAt(120.0, 0.0);
    processor.setPlayHead(&head);
    juce::MidiBuffer midi;
    for (int block = 0; block < 120; ++block) // 1.28 s of host audio
    {
        juce::AudioBuffer<float> buffer(2, 512);
        buffer.clear();
        processor.processBlock(buffer, midi);
    }
    bed.tick();
    EXPECT_EQ(v.dropPanel->title, "Capturing 0:01");
    EXPECT_EQ(v.dropPanel->lines.front().rfind("Stop your DAW, or press STOP", 0), 0u);

    v.stop->onClick();
    ASSERT_TRUE(nurvo::test::waitForState(processor.captureRecorder, capture::CaptureState::written));
    bed.tick(); // takes the recording and analyses it
    testing::ScriptedRunner::waitForStarts(*bed.runner, 1);
    EXPECT_FALSE(editor.isCapturing());
    EXPECT_FALSE(v.stop->isVisible());
    EXPECT_EQ(v.dropPanel->title, "Drop audio here");
    processor.setPlayHead(nullptr);
}

// The standalone program has no DAW: CAPTURE records the audio input from the first block (its play head
// counts samples but never plays), says so, and keeps the input out of the output; FOLLOW HOST, with no host
// to follow, does not turn on.
TEST(EditorCapture, TheStandaloneRecordsTheInputAtOnceAndHasNoHostToFollow)
{
    // As the standalone program's wrapper makes its processor.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    EditorBed bed;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    NurvoProcessor& processor = *bed.processor;
    ASSERT_EQ(processor.wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    processor.setRateAndBufferSizeDetails(48000.0, 512);
    processor.prepareToPlay(48000.0, 512);
    NurvoEditor& editor = bed.open();
    const EditorViews& v = editor.views();
    EXPECT_EQ(editor.tooltipFor(testing::centreOf(*v.followHost)).rfind("There is no host here to follow", 0), 0u);
    testing::click(editor, *v.followHost);
    EXPECT_FALSE(v.followHost->isToggled());
    EXPECT_LT(nurvo::test::plainValue(processor, "followHost"), 0.5f) << "the grid went to the 120 BPM of no host";

    v.capture->onClick();
    EXPECT_EQ(v.dropPanel->title, "Waiting for audio");
    ASSERT_FALSE(v.dropPanel->lines.empty());
    EXPECT_EQ(v.dropPanel->lines.front().rfind("There is no DAW here", 0), 0u);

    // The standalone's play head: a position in samples, never playing.
    nurvo::test::TestPlayHead head;
    juce::AudioPlayHead::PositionInfo counting;
    counting.setTimeInSamples(0);
    counting.setIsPlaying(false);
    head.info = counting;
    processor.setPlayHead(&head);
    juce::MidiBuffer midi;
    float loudest = 0.0f;
    for (int block = 0; block < 100; ++block) // 1.07 s of a microphone's signal
    {
        juce::AudioBuffer<float> buffer(2, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(c, i, 0.5f * std::sin(0.05f * static_cast<float>(block * 512 + i)));
        processor.processBlock(buffer, midi);
        loudest = std::max(loudest, buffer.getMagnitude(0, 512));
    }
    EXPECT_EQ(loudest, 0.0f) << "the input reached the output";
    EXPECT_EQ(processor.captureRecorder.state(), capture::CaptureState::recording);
    bed.tick();
    EXPECT_EQ(v.dropPanel->title, "Capturing 0:01");
    EXPECT_EQ(v.dropPanel->lines.front().rfind("Nurvo records the audio input.", 0), 0u);
    v.stop->onClick();
    ASSERT_TRUE(nurvo::test::waitForState(processor.captureRecorder, capture::CaptureState::written));
    bed.tick();
    testing::ScriptedRunner::waitForStarts(*bed.runner, 1);
    processor.setPlayHead(nullptr);
}

TEST(EditorTick, DuringASingleAnalysisTheNotesBarCreepsAndItsTextIsThrottled)
{
    EditorBed bed;
    bed.startAnalysis(SplitMode::Single);
    bed.report(1.0f, 0.1f, 120.0);
    const std::int64_t start = bed.processor->session.snapshot()->analysisStart;
    std::int64_t clock = start + 5000 * millisecond;
    NurvoEditor& editor = bed.open();
    editor.useClock([&clock] { return clock; });
    const WorkingCard& card = *editor.views().workingCard;
    bed.tick();
    EXPECT_FLOAT_EQ(card.notesProgress, 0.1f);

    bed.report(1.0f, 0.9f, 20.0);
    float previous = card.notesProgress;
    std::string previousText = card.detail;
    std::int64_t lastTextChange = clock;
    int ticks = 0;
    for (; ticks < 200; ++ticks)
    {
        clock += 33 * millisecond;
        bed.tick();
        EXPECT_LE(card.notesProgress - previous, 0.03f + 1e-6f) << "tick " << ticks;
        EXPECT_GE(card.notesProgress, previous);
        previous = card.notesProgress;
        if (card.detail != previousText)
        {
            // Right after the jump the card is set on every step; once the bar rests, at most every 250 ms.
            if (card.notesProgress == 0.9f && ticks > 30)
            {
                EXPECT_GE(clock - lastTextChange, 250 * millisecond) << card.detail;
            }
            previousText = card.detail;
            lastTextChange = clock;
        }
    }
    EXPECT_FLOAT_EQ(card.notesProgress, 0.9f);
    // 200 ticks of 33 ms after the 5 s at the start: the text is at most 250 ms behind the clock.
    const auto snapshot = bed.processor->session.snapshot();
    EXPECT_TRUE(card.detail == progressText(*snapshot, clock)
                || card.detail == progressText(*snapshot, clock - 250 * millisecond))
        << card.detail;
}

TEST(EditorTick, AnIdleEditorBuildsNoNewViewSnapshots)
{
    EditorBed bed;
    bed.startAnalysis(SplitMode::Multi);
    bed.finish(nurvo::tools::parseLaneCounts("5,5,5"));
    NurvoEditor& editor = bed.open();
    bed.tick();
    const std::uint64_t built = editor.viewSnapshotCount();
    const auto shown = editor.viewSnapshot();
    for (int i = 0; i < 30; ++i)
        bed.tick();
    EXPECT_EQ(editor.viewSnapshotCount(), built);
    EXPECT_EQ(editor.viewSnapshot(), shown);

    // An edit is a new view snapshot, once.
    bed.processor->editSession.selectNote(0, 0);
    bed.tick();
    bed.tick();
    EXPECT_EQ(editor.viewSnapshotCount(), built + 1);
}

} // namespace
} // namespace nurvo::ui
