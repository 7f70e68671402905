/*
 * Opens an audio file the way a user does, through the framework's chooser window, and waits for
 * the analysed notes. Helpers search the component tree for the chooser's browser and button, and
 * the test fills them in and clicks. The chooser, the click and the analysis all advance while the
 * test runs the message loop, so each step is followed by a wait for its effect.
 */
#include "plugin/processor/NurvoProcessor.h"
#include "plugin/ui/editor/NurvoEditor.h"
#include "plugin/ui/editor/tests/support/DevEngine.h"
#include "plugin/ui/lanes/LaneView.h"
#include "plugin/ui/lanes/SessionBoard.h"
#include "testing/MessageLoop.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"
#include "testing/Tones.h"
#include "testing/WavFiles.h"

#include <gtest/gtest.h>

#include <chrono>

// Last: Xlib's names clash with the framework's.
#include "testing/XErrors.h"

namespace nurvo::ui
{
namespace
{

// Searches depth first: a child is tested, then everything below it, before the next sibling. The
// parent itself is not tested, and null means no match. The component still belongs to its parent.
template <typename ComponentType> ComponentType* findChild(juce::Component& parent)
{
    for (juce::Component* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<ComponentType*>(child))
            return found;
        if (auto* found = findChild<ComponentType>(*child))
            return found;
    }
    return nullptr;
}

// The same walk, but matched by exact text as well as type, since the first TextButton found could
// be a different one. A button with other text is still searched for children.
juce::TextButton* findButton(juce::Component& parent, const juce::String& text)
{
    for (juce::Component* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*>(child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = findButton(*child, text))
            return found;
    }
    return nullptr;
}

// The framework's own chooser window, which is what opens on a desktop without a system file dialog.
juce::FileChooserDialogBox* openChooserWindow()
{
    // The editor is a desktop window too, so the type picks out the chooser. Null means none is
    // open, which the test relies on both before it appears and after it closes.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*>(desktop.getComponent(i)))
            return box;
    return nullptr;
}

// OPEN AUDIO, the path typed into the chooser, Open: the worker analyses the file with the development
// engine and the lanes show its notes.
TEST(EditorOpenAudio, TheChosenFileIsAnalysedAndItsNotesShow)
{
    NURVO_NEED_X_SERVER(); // the chooser is a window
    if (!testing::devEngineBuilt())
        GTEST_SKIP() << "no worker in the development engine";
    const nurvo::testing::TempFolder temp;
    const testing::ScratchUserFolders folders(temp / "user");
    // The chooser starts in the music folder of this home.
    const nurvo::testing::ScopedEnvironment home{"HOME", (temp / "home").getFullPathName().toRawUTF8()};
    (temp / "home").getChildFile("Music").createDirectory();
    // Starts after HOME points to the temporary folder and ends before it is restored, so the
    // framework looks up the music folder in the test's own home.
    const juce::ScopedJuceInitialiser_GUI framework;

    NurvoProcessor processor;
    testing::connectDevEngine(processor, temp.folder);
    processor.setSplitMode(static_cast<int>(SplitMode::Multi));

    const std::vector<float> samples = nurvo::testing::renderTones(
        {{60, 0.0, 1.4, 0.3, 1}, {64, 1.5, 1.4, 0.3, 1}, {67, 3.0, 1.4, 0.3, 1}}, 4.5, 44100.0);
    juce::AudioBuffer<float> buffer(1, static_cast<int>(samples.size()));
    buffer.copyFrom(0, 0, samples.data(), static_cast<int>(samples.size()));
    const juce::File file = temp / "Chosen Tones.wav";
    ASSERT_TRUE(nurvo::testing::writeWavFile(file, buffer, 44100.0, 16));

    {
        NurvoEditor editor(processor);
        editor.setTopLeftPosition(0, 0);
        // Makes the editor a native window of its own; the 0 asks for no title bar or other window
        // style.
        editor.addToDesktop(0);
        editor.setVisible(true);
        editor.requestOpenAudio();
        juce::FileChooserDialogBox* box = nullptr;
        // The condition stores the window it finds, so box is still null if the wait runs out, and
        // the assertion below reports that.
        nurvo::testing::runMessagesUntil([&] { return (box = openChooserWindow()) != nullptr; });
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getName(), "Open audio");
        auto* browser = findChild<juce::FileBrowserComponent>(*box);
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->getRoot(), juce::File::getSpecialLocation(juce::File::userMusicDirectory));
        // The chooser opened in the music folder, but the WAV file lies in the temporary one. The
        // root supplies the folder, and the name field gets the bare file name.
        browser->setRoot(file.getParentDirectory());
        browser->setFileName(file.getFileName());
        juce::TextButton* open = findButton(*box, "Open");
        ASSERT_NE(open, nullptr);
        // triggerClick only posts the click; it takes effect once the wait below runs the
        // messages.
        open->triggerClick();

        SnapshotPtr seen;
        // Failed ends the wait as well, so an error is reported at once and not after the full 60
        // seconds. The last snapshot stays in seen for the assertions.
        nurvo::testing::runMessagesUntil(
            [&]
            {
                seen = processor.session.snapshot();
                return seen != nullptr &&
                       (seen->status == SessionStatus::Ready || seen->status == SessionStatus::Failed);
            },
            std::chrono::seconds(60));
        ASSERT_NE(seen, nullptr);
        ASSERT_EQ(seen->status, SessionStatus::Ready) << seen->error;
        // Once the session is idle, a tick by hand brings its final state into the views, without
        // relying on the editor's own timing.
        processor.session.waitUntilIdle();
        editor.tick();
        EXPECT_EQ(processor.session.file(), file);
        EXPECT_EQ(editor.views().board->title, "Chosen Tones.wav");
        EXPECT_NE(editor.views().board->detail.find(" notes"), std::string::npos) << editor.views().board->detail;
        EXPECT_GE(editor.views().lanes[0]->notes.size(), 3u) << editor.views().lanes[0]->status;
        // The chooser has to be gone after the choice, not merely hidden behind the editor.
        EXPECT_EQ(openChooserWindow(), nullptr);
    }
}

} // namespace
} // namespace nurvo::ui
