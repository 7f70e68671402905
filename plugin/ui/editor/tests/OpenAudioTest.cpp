/*
 * Checks which chooser answers reach the session and in which folder the chooser opens.
 * ChooserScript takes the place of the real chooser: it keeps the callback of each request and
 * counts the choosers alive, so a test can answer late, out of order or after the editor has
 * closed. The start folder is tested separately, with the environment pointed at a temporary home.
 */
#include "plugin/ui/editor/tests/support/EditorBed.h"
#include "plugin/ui/editor/tests/support/EditorPointer.h"
#include "plugin/ui/lanes/BoxButton.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace nurvo::ui
{
namespace
{

using testing::EditorBed;

// Choosers that stay open until the test answers for them; the answers outlive the editor.
struct ChooserScript
{
    // Does nothing but count its own lifetime, which shows when the editor lets go of a chooser.
    struct Chooser : AudioChooser
    {
        explicit Chooser(int& count) : live(count) { ++live; }
        ~Chooser() override { --live; }
        // Refers to the script's counter, so the script has to outlive the chooser.
        int& live;
    };

    // Each request appends one callback, so answers[n] belongs to request n, counted from 0. The
    // factory holds this, so the script must stay where it is.
    AudioChooserFactory factory()
    {
        return [this](std::function<void(const juce::File&)> chosen) -> std::unique_ptr<AudioChooser>
        {
            answers.push_back(std::move(chosen));
            return std::make_unique<Chooser>(live);
        };
    }

    std::vector<std::function<void(const juce::File&)>> answers;
    int live = 0;
};

TEST(OpenAudio, OnlyTheNewestChooserCountsAndAnAnswerAfterTheEditorWentIsDropped)
{
    EditorBed bed;
    ChooserScript script;
    NurvoEditor& editor = bed.open();
    editor.useAudioChooser(script.factory());

    testing::click(editor, *editor.views().panelOpenAudio);
    editor.requestOpenAudio();
    ASSERT_EQ(script.answers.size(), 2u);
    EXPECT_EQ(script.live, 1); // the second replaced the first

    // Answers the replaced chooser with a real file, so the session would change if that callback
    // still counted.
    script.answers[0](EditorBed::tone());
    EXPECT_EQ(bed.processor->session.file(), juce::File());
    script.answers[1](juce::File()); // dismissed
    EXPECT_EQ(bed.processor->session.file(), juce::File());

    editor.requestOpenAudio();
    script.answers[2](EditorBed::tone());
    EXPECT_EQ(bed.processor->session.file(), EditorBed::tone());
    testing::ScriptedRunner::waitForStarts(*bed.runner, 1);
    // Both states count as started, so the check does not depend on how far the work has got.
    EXPECT_EQ(editor.viewSnapshot()->status == SessionStatus::Reading
                  || editor.viewSnapshot()->status == SessionStatus::Analysing,
              true);

    bed.finish(nurvo::tools::parseLaneCounts("4,4,4"));
    NurvoEditor& reopened = bed.open();
    reopened.useAudioChooser(script.factory());
    reopened.requestOpenAudio();
    EXPECT_EQ(script.live, 1);
    bed.close();
    EXPECT_EQ(script.live, 0); // the editor took its chooser with it
    // A different file that really exists: accepting the late answer would show as a changed
    // session file.
    const juce::File other = EditorBed::tone().getSiblingFile("Other Tone.wav");
    EditorBed::tone().copyFileTo(other);
    // The fourth request's callback, answers[3], called with its editor already gone.
    script.answers.back()(other);
    EXPECT_EQ(bed.processor->session.file(), EditorBed::tone());
    other.deleteFile();
}

// A home without a music folder: the chooser opens the home folder itself, not its parent with "Music" as the
// file name.
TEST(OpenAudio, TheChooserStartsInTheMusicFolderOrElseTheHomeFolder)
{
    const nurvo::testing::TempFolder temp;
    const juce::File home = temp.folder.getChildFile("home");
    ASSERT_TRUE(home.createDirectory());
    // Both variables are replaced for the scope of the test, so the result comes from the
    // temporary home and not from the settings of whoever runs it.
    const nurvo::testing::ScopedEnvironment homeVariable{"HOME", home.getFullPathName().toRawUTF8()};
    const nurvo::testing::ScopedEnvironment musicVariable{"XDG_MUSIC_DIR", nullptr};
    EXPECT_EQ(openAudioStartFolder(), home);
    ASSERT_TRUE(home.getChildFile("Music").createDirectory());
    // The same call now gives another folder, so the choice must be made anew each time and not
    // remembered.
    EXPECT_EQ(openAudioStartFolder(), home.getChildFile("Music"));
}

} // namespace
} // namespace nurvo::ui
