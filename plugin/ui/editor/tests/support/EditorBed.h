#pragma once

#include "plugin/engine/tests/support/ScriptedRunner.h"
#include "plugin/processor/NurvoProcessor.h"
#include "plugin/processor/tests/support/AnalysisBed.h"
#include "plugin/processor/tests/support/ProcessorFixtures.h"
#include "plugin/ui/editor/EditorShell.h"
#include "plugin/ui/editor/NurvoEditor.h"
#include "plugin/ui/editor/tools/HarnessLanes.h"
#include "settings/ProductConfig.h"
#include "testing/ScratchFolder.h"
#include "testing/Tones.h"
#include "testing/WavFiles.h"
#include "zvui/host/ScopedTreeLock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace nurvo::ui::testing
{

using nurvo::testing::ScriptedRunner;

// Puts the editor on the desktop as a window of its own at the screen's top left.
inline void showOnDesktop(NurvoEditor& editor)
{
    editor.setTopLeftPosition(0, 0);
    editor.addToDesktop(0);
    editor.setVisible(true);
}

// A processor whose analyses a scripted runner answers, and the editor on it, without a window unless the
// test puts it on the desktop. Every bed has folders of the user of its own (presets, settings, caches), so
// the tests of one process see nothing an earlier one saved.
class EditorBed
{
  public:
    EditorBed()
    {
        processor = std::make_unique<NurvoProcessor>();
        processor->session.setRunner(std::make_unique<ScriptedRunner>(runner));
    }

    ~EditorBed()
    {
        close();
        processor.reset();
    }

    NurvoEditor& open()
    {
        close();
        editor = std::make_unique<NurvoEditor>(*processor);
        return *editor;
    }

    void close() { editor.reset(); }

    // A 16-second tone, the same file for every test of the process.
    static juce::File tone()
    {
        static const nurvo::testing::ScratchFolder folder("nurvo-editor-tone-");
        static const juce::File file = []
        {
            const juce::File made = juce::File(folder.path().string()).getChildFile("Editor Tone.wav");
            const std::vector<float> samples = nurvo::testing::renderTones({{57, 0.5, 6.0, 0.3, 1}}, 16.0, 44100.0);
            juce::AudioBuffer<float> buffer(1, static_cast<int>(samples.size()));
            buffer.copyFrom(0, 0, samples.data(), static_cast<int>(samples.size()));
            nurvo::testing::writeWavFile(made, buffer, 44100.0, 16);
            return made;
        }();
        return file;
    }

    // Starts an analysis of the tone in the mode and waits until the runner has it.
    void startAnalysis(SplitMode mode)
    {
        processor->setSplitMode(static_cast<int>(mode));
        ASSERT_TRUE(processor->loadFile(tone(), true));
        ScriptedRunner::waitForStarts(*runner, ++starts);
    }

    void report(float split, float notes, double remaining)
    {
        ScriptedRunner::report(*runner, split, notes, remaining);
        waitForSnapshot([notes](const SessionSnapshot& s) { return s.notesProgress == notes; });
    }

    void finish(const nurvo::tools::LaneCounts& counts)
    {
        ScriptedRunner::finish(*runner, nurvo::tools::cannedLanes(counts, 32.0), "");
        waitForSnapshot([](const SessionSnapshot& s) { return s.status == SessionStatus::Ready; });
    }

    // A Multi analysis of the tone finished with canned lanes, and the editor opened on it.
    NurvoEditor& openReady(const char* laneCounts = "12,20,8")
    {
        startAnalysis(SplitMode::Multi);
        finish(nurvo::tools::parseLaneCounts(laneCounts));
        NurvoEditor& opened = open();
        tick();
        return opened;
    }

    void fail(const std::string& error)
    {
        ScriptedRunner::finish(*runner, nurvo::makeLanes(), error);
        waitForSnapshot([](const SessionSnapshot& s) { return s.status == SessionStatus::Failed; });
    }

    template <typename Test> void waitForSnapshot(Test test)
    {
        SnapshotPtr seen = processor->session.snapshot();
        while (seen == nullptr || !test(*seen))
            seen = processor->session.waitForChange(seen);
    }

    void tick() { editor->tick(); }

    // First: the folders outlive the processor and the editor.
    nurvo::test::PrivateUserFolders userFolders;
    juce::ScopedJuceInitialiser_GUI framework;
    std::shared_ptr<ScriptedRunner::Shared> runner = std::make_shared<ScriptedRunner::Shared>();
    std::unique_ptr<NurvoProcessor> processor;
    std::unique_ptr<NurvoEditor> editor;
    std::size_t starts = 0;
};

inline const std::string downloadFailureText =
    "Nurvo could not download its engine: the connection was interrupted. Check the internet connection, then "
    "press Try Again.";

} // namespace nurvo::ui::testing
