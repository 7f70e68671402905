/*
 * Drags MIDI files out of a real editor, with the drag itself replaced by a starter that records
 * what it is given. The fixture opens an editor with finished lanes, clears the processor's temp
 * folder and installs the starter, which notes the file, the drag look and the state of the tree
 * lock at the hand-over and then returns startAnswer. A test begins a drag either with routed
 * pointer events or by calling beginMidiDrag, and then reads the record. The finished callback is
 * kept, so the test decides when a drag ends.
 */
#include "plugin/processor/MidiExport.h"
#include "plugin/ui/editor/PresetDialog.h"
#include "plugin/ui/editor/tests/support/EditorBed.h"
#include "plugin/ui/editor/tests/support/EditorPointer.h"
#include "plugin/ui/lanes/BoxButton.h"
#include "plugin/ui/lanes/DragPill.h"
#include "testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

namespace nurvo::ui
{
namespace
{

using testing::EditorBed;

// What a drag starter saw when the editor handed it the file.
struct DragSeen
{
    // Stays empty until the starter is called, so has_value() also tells whether a drag was
    // started.
    std::optional<juce::File> file;
    bool lookShown = false;
    // No real depth is negative, so -1 means the starter never ran.
    int thisThreadsLevels = -1;
    bool freeForOthers = false;
    std::function<void()> finished;
};

// The try has to come from a second thread. The calling thread may hold the lock itself, and a try
// of its own would not show whether others are kept out.
bool lockFreeForAnotherThread(zvui::jucehost::SkiaEditorComponent& shell)
{
    bool got = false;
    std::thread other(
        [&]
        {
            got = shell.treeLock().tryLock();
            if (got)
                shell.treeLock().unlock();
        });
    // Once join has returned, got can be read without further synchronisation.
    other.join();
    return got;
}

class MidiDragFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        editor = &bed.openReady();
        // Files found in the folder later were therefore written by the test itself.
        bed.processor->tempFolder().deleteRecursively(false);
        editor->useMidiDragStarter(
            [this](const juce::File& file, std::function<void()> finished)
            {
                seen.file = file;
                // Read while the starter runs, so the source must already show its look before the
                // file is handed over.
                seen.lookShown = editor->views().laneMidi[0]->isDraggingOut() || editor->views().dragAll->isDraggingOut();
                seen.thisThreadsLevels = zvui::jucehost::ScopedTreeLock::hostLockDepth();
                // Measured here because the lock matters during the hand-over; by the time dragOut
                // returns, the pointer handler's level is gone.
                seen.freeForOthers = lockFreeForAnotherThread(editor->shell());
                seen.finished = std::move(finished);
                // Read through this at each call, so a test can change the answer between two
                // drags.
                return startAnswer;
            });
    }

    // Presses at the centre of the source, moves left in four steps of 5 (x - 5, - 10, - 15, - 20)
    // and releases where the last move ended.
    void dragOut(const zvui::View& source)
    {
        using testing::pointerAt;
        const zvui::Point start = testing::centreOf(source);
        testing::route(*editor, &zvui::InputRouter::pointerDown, pointerAt(start, 1));
        for (int step = 1; step <= 4; ++step)
            testing::route(*editor, &zvui::InputRouter::pointerDrag,
                           pointerAt({start.x - 5.0f * static_cast<float>(step), start.y}, 1, true));
        testing::route(*editor, &zvui::InputRouter::pointerUp, pointerAt({start.x - 20.0f, start.y}, 0, true));
    }
    void click(const zvui::View& view) { testing::click(*editor, view); }

    EditorBed bed;
    NurvoEditor* editor = nullptr;
    DragSeen seen;
    bool startAnswer = true;
};

TEST_F(MidiDragFixture, DraggingALanesButtonHandsOverItsMidiFileAndLeavesNothingHeld)
{
    dragOut(*editor->views().laneMidi[0]);
    ASSERT_TRUE(seen.file.has_value());
    EXPECT_EQ(seen.file->getFileName(), "Editor Tone - Vocals.mid");
    EXPECT_EQ(seen.file->getParentDirectory(), bed.processor->tempFolder());
    EXPECT_TRUE(seen.lookShown);
    // Inside the host's pointer handler: its level stays held, and only that one.
    EXPECT_EQ(seen.thisThreadsLevels, 1);
    EXPECT_FALSE(seen.freeForOthers);
    // After the release no level may be left over, or other threads would stay locked out.
    EXPECT_TRUE(lockFreeForAnotherThread(editor->shell()));

    juce::FileInputStream stream(*seen.file);
    juce::MidiFile midi;
    ASSERT_TRUE(midi.readFrom(stream));
    EXPECT_EQ(midi.getTimeFormat(), 480);
    bool named = false;
    int notes = 0;
    for (int track = 0; track < midi.getNumTracks(); ++track)
        for (const auto* event : *midi.getTrack(track))
        {
            // The flag only ever turns on, so the name may stand in whichever track holds it.
            named = named || (event->message.isTrackNameEvent() && event->message.getTextFromTextMetaEvent() == "Vocals");
            // isNoteOn leaves out note-ons with velocity 0, which MIDI treats as note-offs, so a
            // note is counted once.
            notes += event->message.isNoteOn() ? 1 : 0;
        }
    EXPECT_TRUE(named);
    EXPECT_EQ(static_cast<std::size_t>(notes), midi::exportableNoteCount(*editor->viewSnapshot(), 0));
    // Without this, an empty export would pass the comparison above as 0 == 0.
    EXPECT_GT(notes, 0);

    // The look lasts until the drag's end arrives, one message later.
    EXPECT_TRUE(editor->views().laneMidi[0]->isDraggingOut());
    seen.finished();
    ASSERT_TRUE(nurvo::testing::runPostedMessages());
    EXPECT_FALSE(editor->views().laneMidi[0]->isDraggingOut());

    // The release after a drag-out is no click, and the next press goes where it is aimed.
    click(*editor->views().mutes[1]);
    EXPECT_TRUE(editor->views().mutes[1]->isSelected());
}

TEST_F(MidiDragFixture, TheAllLanesPillDragsTheWholeFileAndARefusedDragClearsItsLookAtOnce)
{
    // The starter refuses. Its finished callback is not called in this part, so the look has to go
    // because of the answer alone.
    startAnswer = false;
    dragOut(*editor->views().dragAll);
    ASSERT_TRUE(seen.file.has_value());
    EXPECT_EQ(seen.file->getFileName(), "Editor Tone - All.mid");
    EXPECT_TRUE(seen.lookShown);
    EXPECT_FALSE(editor->views().dragAll->isDraggingOut());

    // Called on its own, the call gives back its own level before the drag.
    startAnswer = true;
    // No pointer handler is on the stack here, so the depth seen is 0 where the routed drag above
    // saw 1.
    EXPECT_TRUE(editor->beginMidiDrag(Part::Bass));
    EXPECT_EQ(seen.thisThreadsLevels, 0);
    EXPECT_TRUE(seen.freeForOthers);
    EXPECT_EQ(seen.file->getFileName(), "Editor Tone - Bass.mid");
}

TEST_F(MidiDragFixture, AFileThatCannotBeWrittenIsReportedInsteadOfDragged)
{
    // A folder that is not empty in the way of the file: the write fails whoever runs the test.
    const juce::File folder = bed.processor->tempFolder();
    const juce::File inTheWay = folder.getChildFile("Editor Tone - Vocals.mid");
    ASSERT_TRUE(inTheWay.createDirectory() && inTheWay.getChildFile("kept").replaceWithText("kept"));
    EXPECT_FALSE(editor->beginMidiDrag(Part::Vocals));
    EXPECT_FALSE(seen.file.has_value());
    EXPECT_FALSE(editor->views().laneMidi[0]->isDraggingOut());
    const PresetDialog& dialog = *editor->views().presetDialog;
    ASSERT_TRUE(dialog.isOpen());
    EXPECT_EQ(dialog.request().title, "MIDI Not Written");
    // The message has to name the folder, so the user can tell where the write failed.
    EXPECT_NE(dialog.request().message.find(folder.getFullPathName().toStdString()), std::string::npos);
}

// The fixture opens an editor that is ready, so this test sets up its own bed and stops halfway
// through an analysis.
TEST(MidiDrag, WhileAnalysingNothingIsWrittenAndNoDragStarts)
{
    EditorBed bed;
    bed.startAnalysis(SplitMode::Multi);
    bed.report(1.0f, 0.4f, 30.0);
    NurvoEditor& editor = bed.open();
    bed.tick();
    bool started = false;
    editor.useMidiDragStarter(
        [&](const juce::File&, std::function<void()>)
        {
            started = true;
            return true;
        });
    const juce::File folder = bed.processor->tempFolder();
    // Cleared after the editor is open, so the count at the end covers only the two refused calls.
    folder.deleteRecursively(false);
    EXPECT_FALSE(editor.beginMidiDrag(Part::Vocals));
    EXPECT_FALSE(editor.beginMidiDrag(std::nullopt));
    EXPECT_FALSE(started);
    // A folder that does not exist counts as 0 too, so the refused calls may leave it missing.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 0);
    EXPECT_FALSE(editor.views().laneMidi[0]->isDraggingOut());
}

} // namespace
} // namespace nurvo::ui
