/*
 * Writes a short WAV file, drops it on an editor and follows the session until the notes are in
 * the lanes. The processor gets its engine and split mode before the editor is built on it. No
 * message loop runs: the test blocks on session changes and calls the editor's tick itself, which
 * brings each new state into the views it then reads.
 */
#include "plugin/processor/NurvoProcessor.h"
#include "plugin/ui/editor/NurvoEditor.h"
#include "plugin/ui/editor/tests/support/DevEngine.h"
#include "plugin/ui/lanes/AudioStrip.h"
#include "plugin/ui/lanes/BarRuler.h"
#include "plugin/ui/lanes/DropPanel.h"
#include "plugin/ui/lanes/LaneView.h"
#include "plugin/ui/lanes/SessionBoard.h"
#include "plugin/ui/lanes/WorkingCard.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"
#include "testing/Tones.h"
#include "testing/WavFiles.h"

#include <gtest/gtest.h>

namespace nurvo::ui
{
namespace
{

// A dropped file analysed for real by the worker with the development engine, followed by the editor from
// the drop to the notes.
TEST(EditorAnalysis, ADroppedFileShowsItsProgressThenItsNotes)
{
    // Destruction runs in reverse order, so the editor and processor go before the framework, and
    // the folders go last.
    const nurvo::testing::TempFolder temp;
    const testing::ScratchUserFolders folders(temp / "user");
    if (!testing::devEngineBuilt())
        GTEST_SKIP() << "no worker in the development engine";
    const juce::ScopedJuceInitialiser_GUI framework;

    NurvoProcessor processor;
    testing::connectDevEngine(processor, temp.folder);
    processor.setSplitMode(static_cast<int>(SplitMode::Multi));

    // Four rising tones in the vocal band, 6 s in all.
    const std::vector<float> samples = nurvo::testing::renderTones(
        {{60, 0.0, 1.4, 0.3, 1}, {64, 1.5, 1.4, 0.3, 1}, {67, 3.0, 1.4, 0.3, 1}, {72, 4.5, 1.4, 0.3, 1}}, 6.0,
        44100.0);
    // The tones are rendered as one channel of 6 x 44,100 = 264,600 samples, and both channels of
    // the file get the same copy.
    juce::AudioBuffer<float> buffer(2, static_cast<int>(samples.size()));
    for (int channel = 0; channel < 2; ++channel)
        buffer.copyFrom(channel, 0, samples.data(), static_cast<int>(samples.size()));
    const juce::File file = temp / "Rising Tones.wav";
    ASSERT_TRUE(nurvo::testing::writeWavFile(file, buffer, 44100.0, 24));

    NurvoEditor editor(processor);
    const EditorViews& v = editor.views();
    editor.filesDropped({file.getFullPathName()}, 300, 300);

    // Latched during the loop, because the card is hidden again by the time the results are
    // checked.
    bool cardShown = false;
    SnapshotPtr seen = processor.session.snapshot();
    while (seen == nullptr || seen->status != SessionStatus::Ready)
    {
        // Only Ready ends the loop, so a failed analysis has to leave the test here, with its
        // error, instead of waiting for another change.
        ASSERT_TRUE(seen == nullptr || seen->status != SessionStatus::Failed) << seen->error;
        seen = processor.session.waitForChange(seen);
        editor.tick();
        if (editor.viewSnapshot() != nullptr && editor.viewSnapshot()->status == SessionStatus::Analysing)
            cardShown = cardShown || v.workingCard->isVisible();
    }
    // Ready ends the loop, not necessarily the session's work; the wait and one more tick settle
    // the views before they are compared.
    processor.session.waitUntilIdle();
    editor.tick();
    EXPECT_TRUE(cardShown);

    ASSERT_EQ(editor.viewSnapshot()->status, SessionStatus::Ready);
    EXPECT_FALSE(v.workingCard->isVisible());
    EXPECT_FALSE(v.dropPanel->isVisible());
    EXPECT_TRUE(v.ruler->isVisible());
    EXPECT_TRUE(v.audioStrip->isVisible());
    EXPECT_FALSE(v.audioStrip->upper.empty());
    EXPECT_EQ(v.board->title, "Rising Tones.wav");
    EXPECT_NE(v.board->detail.find(" notes"), std::string::npos) << v.board->detail;
    EXPECT_TRUE(v.lanes[0]->isVisible());
    // A lower bound, since the analysis is real and may find more notes than the four tones. It
    // also makes the plural in the next check right.
    EXPECT_GE(v.lanes[0]->notes.size(), 4u) << v.lanes[0]->status;
    EXPECT_EQ(v.lanes[0]->status, std::to_string(v.lanes[0]->notes.size()) + " notes");
}

} // namespace
} // namespace nurvo::ui
