#include "plugin/ui/editor/tests/support/EditorBed.h"
#include "plugin/ui/editor/tests/support/StrandedXEvents.h"
#include "plugin/ui/lanes/DropPanel.h"
#include "plugin/ui/lanes/FooterChip.h"
#include "plugin/ui/lanes/LaneEditing.h"
#include "plugin/ui/lanes/LaneView.h"
#include "plugin/ui/lanes/VolumeFader.h"
#include "testing/MessageLoop.h"
#include "testing/ScopedEnvironment.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>

// Last: Xlib's names clash with the framework's.
#include "plugin/ui/editor/tests/support/XdndSource.h"
#include "testing/XErrors.h"
// Xlib's event name would hide the framework's key class; the drag source reads its X events itself.
#undef KeyPress

namespace nurvo::ui
{
namespace
{

using nurvo::testing::runMessagesUntil;
using testing::EditorBed;
using testing::showOnDesktop;

// The editor in a real window on an X server: skipped where there is none.
class EditorWindow : public ::testing::Test
{
  protected:
    void SetUp() override { NURVO_NEED_X_SERVER(); }

    static void runMessages(int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds); }

    static void runMessagesAndStrandedXEvents(int milliseconds)
    {
        runMessages(milliseconds);
        testing::handStrandedXEvents();
    }

    static long long framesPresented(NurvoEditor& editor)
    {
        const std::string report = editor.shell().diagnosticsReport();
        std::smatch match;
        if (!std::regex_search(report, match, std::regex("frame_count=([0-9]+)")))
            return -1;
        return std::stoll(match[1]);
    }

    // A left press and release at a point of the shell, as the framework hands them over.
    static void click(NurvoEditor& editor, zvui::Point at)
    {
        auto& shell = editor.shell();
        const juce::Time now = juce::Time::getCurrentTime();
        const auto event = [&](juce::ModifierKeys mods)
        {
            return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {at.x, at.y}, mods,
                                    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &shell, &shell, now, {at.x, at.y}, now, 1,
                                    false);
        };
        shell.mouseDown(event(juce::ModifierKeys::leftButtonModifier));
        shell.mouseUp(event({}));
    }

    static zvui::Point centreOf(const zvui::View& view)
    {
        const zvui::Rect bounds = view.absoluteBounds();
        return {bounds.x + bounds.width / 2.0f, bounds.y + bounds.height / 2.0f};
    }
};

TEST_F(EditorWindow, TheSnapshotSwitchWritesTheFrameWheneverItsFileIsMissing)
{
    const juce::File folder(nurvo::testing::createScratchFolder("nurvo-editor-window-").string());
    const juce::File picture = folder.getChildFile("idle.png");
    const nurvo::testing::ScopedEnvironment snapshot("NURVO_UI_SNAPSHOT", picture.getFullPathName().toRawUTF8());
    EditorBed bed;
    NurvoEditor& editor = bed.open();
    showOnDesktop(editor);
    ASSERT_TRUE(runMessagesUntil([&] { return picture.existsAsFile(); }));

    const juce::Image image = juce::ImageFileFormat::loadFrom(picture);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 1000);
    EXPECT_EQ(image.getHeight(), 620);
    EXPECT_EQ(image.getPixelAt(400, 200).getARGB(), 0xff0b0f18u); // inside the drop panel
    // The title "NURVO" is light on the dark header.
    int light = 0;
    for (int y = 18; y < 35; ++y)
        for (int x = 50; x < 120; ++x)
            light += image.getPixelAt(x, y).getBrightness() > 0.6f ? 1 : 0;
    EXPECT_GT(light, 20);

    ASSERT_TRUE(picture.deleteFile());
    EXPECT_TRUE(runMessagesUntil([&] { return picture.existsAsFile(); })); // the next tick writes it again
    bed.close();
    folder.deleteRecursively(false);
}

TEST_F(EditorWindow, AnIdleEditorPresentsNoFrames)
{
    EditorBed bed;
    NurvoEditor& editor = bed.open();
    showOnDesktop(editor);
    ASSERT_TRUE(runMessagesUntil([&] { return framesPresented(editor) > 0; }));
    // The frames of the first layout settle: none for half a second.
    long long settled = -1;
    ASSERT_TRUE(runMessagesUntil(
        [&]
        {
            const long long now = framesPresented(editor);
            const bool quiet = now == settled;
            settled = now;
            runMessages(500);
            return quiet;
        }));
    const long long before = framesPresented(editor);
    runMessages(3000);
    EXPECT_EQ(framesPresented(editor), before);
}

// A view that leaves one frame unbalanced (a save without its restore) makes that frame fail; the editor
// keeps showing its last good picture and the next frame paints everything again.
class UnbalancedOnce : public zvui::View
{
  public:
    int unbalancedFrames = 1;
    void paint(zvui::PaintContext& context) override
    {
        context.fillRect(localBounds(), zvui::Colour(0xff0000ffu));
        if (unbalancedFrames > 0)
        {
            --unbalancedFrames;
            context.save();
        }
    }
};

TEST_F(EditorWindow, AFrameThatFailsToPaintLeavesTheLastPictureAndTheNextOneRecovers)
{
    EditorBed bed;
    NurvoEditor& editor = bed.open();
    showOnDesktop(editor);
    const auto headerLit = [&]
    {
        const juce::Image& frame = editor.shell().cpuFrame();
        int light = 0;
        for (int y = 18; y < 35; ++y)
            for (int x = 50; x < 120; ++x)
                light += frame.isValid() && frame.getPixelAt(x, y).getBrightness() > 0.6f ? 1 : 0;
        return light > 20;
    };
    ASSERT_TRUE(runMessagesUntil(headerLit));
    const long long before = framesPresented(editor);

    UnbalancedOnce* faulty = nullptr;
    {
        zvui::jucehost::ScopedTreeLock lock(editor.shell());
        faulty = &editor.shell().rootView().emplaceChild<UnbalancedOnce>();
        faulty->setBounds({400.0f, 300.0f, 20.0f, 20.0f});
        faulty->repaint();
    }
    const auto faultyShown = [&]
    {
        const juce::Image& frame = editor.shell().cpuFrame();
        return frame.isValid() && frame.getPixelAt(410, 310).getARGB() == 0xffff0000u;
    };
    ASSERT_TRUE(runMessagesUntil([&] { return faulty->unbalancedFrames == 0; }));
    EXPECT_TRUE(headerLit()); // the failed frame left the picture as it was
    // The failed area is painted again without a resize or any other change.
    EXPECT_TRUE(runMessagesUntil(faultyShown));
    EXPECT_TRUE(headerLit());
    EXPECT_GT(framesPresented(editor), before);
    EXPECT_NE(editor.shell().diagnosticsReport().find("backend=Raster|"), std::string::npos)
        << editor.shell().diagnosticsReport();
}

TEST_F(EditorWindow, OpeningAndClosingDuringAnAnalysisAndADragIsClean)
{
    EditorBed bed;
    bed.startAnalysis(SplitMode::Multi);
    bed.report(1.0f, 0.4f, 30.0);
    for (int round = 0; round < 20; ++round)
    {
        NurvoEditor& editor = bed.open();
        showOnDesktop(editor);
        runMessages(40);
        bed.close();
    }
    EXPECT_EQ(bed.processor->hiddenLanes.load(), 0);

    bed.finish(nurvo::tools::parseLaneCounts("40,40,20"));
    for (int round = 0; round < 20; ++round)
    {
        NurvoEditor& editor = bed.open();
        showOnDesktop(editor);
        runMessages(40);
        {
            // Press on a note of the Vocals lane and drag it: the gesture is open when the window closes.
            zvui::jucehost::ScopedTreeLock lock(editor.shell());
            const zvui::Rect lane = editor.views().lanes[0]->absoluteBounds();
            const auto& notes = editor.views().lanes[0]->noteFaces();
            ASSERT_FALSE(notes.empty());
            const zvui::Rect note = notes[notes.size() / 2].rect;
            zvui::PointerEvent press;
            press.position = {lane.x + note.x + note.width / 2.0f, lane.y + note.y + note.height / 2.0f};
            press.rootPosition = press.position;
            press.button = static_cast<uint8_t>(zvui::PointerButton::Left);
            press.buttons = 1;
            press.clickCount = 1;
            editor.shell().inputRouter().pointerDown(press);
            for (int step = 1; step <= 5; ++step)
            {
                zvui::PointerEvent drag = press;
                drag.position.x += 6.0f * static_cast<float>(step);
                drag.rootPosition = drag.position;
                drag.wasDragged = true;
                editor.shell().inputRouter().pointerDrag(drag);
            }
            EXPECT_TRUE(editor.laneEditing()->dragRunning()) << "round " << round;
        }
        runMessages(20);
        bed.close();
        bed.processor->editSession.undo(); // the drag was one step; the next round starts from the same notes
    }
    EXPECT_EQ(bed.processor->hiddenLanes.load(), 0);
}

// A pressed fader or chip takes its arrow keys (the standalone program's rule; inside a host the keys stay
// with the host, see the host test), until a press elsewhere or Escape; a lane press takes the keys for the
// lanes' keyboard editing, and a fader pressed then keeps them.
TEST_F(EditorWindow, APressedFaderOrChipTakesItsArrowKeysUntilAPressElsewhere)
{
    EditorBed bed;
    NurvoEditor& editor = bed.openReady();
    showOnDesktop(editor);
    ASSERT_TRUE(runMessagesUntil([&] { return editor.isShowing(); }));
    auto& shell = editor.shell();
    VolumeFader& vocals = *editor.views().faders[1];
    // The mix chip: a change of it leaves the analysis as it is (Sensitivity would decode the lanes again).
    FooterChip& mix = *editor.views().mix;
    const auto right = [&] { return shell.keyPressed(juce::KeyPress(juce::KeyPress::rightKey)); };
    const auto up = [&] { return shell.keyPressed(juce::KeyPress(juce::KeyPress::upKey)); };

    click(editor, centreOf(vocals));
    ASSERT_TRUE(shell.hasKeyboardFocus(false)) << "the pressed fader has no keys";
    double before = vocals.value();
    EXPECT_TRUE(right());
    EXPECT_GT(vocals.value(), before);

    click(editor, centreOf(mix));
    ASSERT_TRUE(shell.hasKeyboardFocus(false)) << "the pressed chip has no keys";
    before = mix.value();
    EXPECT_TRUE(up());
    EXPECT_GT(mix.value(), before);
    EXPECT_FALSE(shell.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey))) << "Space is not the chip's";

    // Escape lets the keys go, and so does a press elsewhere.
    EXPECT_TRUE(shell.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(shell.hasKeyboardFocus(true));
    EXPECT_FALSE(shell.getWantsKeyboardFocus());
    click(editor, centreOf(mix));
    ASSERT_TRUE(shell.hasKeyboardFocus(false));
    click(editor, {300.0f, 30.0f}); // the header between the title and the mode buttons
    EXPECT_FALSE(shell.hasKeyboardFocus(true));
    EXPECT_FALSE(shell.getWantsKeyboardFocus());

    click(editor, {400.0f, 160.0f}); // in the Vocals lane
    ASSERT_TRUE(shell.hasKeyboardFocus(false));
    click(editor, centreOf(vocals));
    EXPECT_TRUE(shell.hasKeyboardFocus(false));
    before = vocals.value();
    EXPECT_TRUE(right());
    EXPECT_GT(vocals.value(), before) << "the lane took the arrow key back";
}

// Files dragged in from another program over the X drag protocol. The editor answers every move of a drag
// itself (the framework's answer, "accepted", comes first), and a refused drag, even one whose source drops
// it anyway, leaves the next drops working.
TEST_F(EditorWindow, EveryDropReachesTheEditorAndTheSourceHearsWhatItRefuses)
{
    EditorBed bed;
    NurvoEditor& editor = bed.open();
    showOnDesktop(editor);
    ASSERT_TRUE(runMessagesUntil([&] { return editor.isShowing() && editor.getPeer() != nullptr; }));
    testing::XdndSource source([] { runMessagesAndStrandedXEvents(1); });
    ASSERT_TRUE(source.connected());
    const auto target = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(editor.getPeer()->getNativeHandle()));
    const juce::File folder(nurvo::testing::createScratchFolder("nurvo-editor-xdnd-").string());
    const juce::File text = folder.getChildFile("notes.txt");
    text.replaceWithText("not audio");
    const juce::File other = folder.getChildFile("Other Tone.wav");
    ASSERT_TRUE(EditorBed::tone().copyFileTo(other));
    const std::vector<std::pair<int, int>> path{{300, 200}, {320, 210}, {340, 220}};
    const auto loaded = [&](const juce::File& file)
    { return runMessagesUntil([&] { return bed.processor->session.file() == file; }); };

    auto outcome = source.drag(target, {EditorBed::tone().getFullPathName().toStdString()}, path, 2, false);
    EXPECT_TRUE(outcome.answered);
    EXPECT_TRUE(outcome.accepted);
    EXPECT_TRUE(outcome.finished);
    ASSERT_TRUE(loaded(EditorBed::tone()));
    testing::ScriptedRunner::waitForStarts(*bed.runner, ++bed.starts);
    bed.finish(nurvo::tools::parseLaneCounts("4,4,4"));

    // Refused at the protocol level: a careful source leaves, a careless one drops anyway.
    for (const bool dropAnyway : {false, true})
    {
        SCOPED_TRACE(dropAnyway ? "dropped anyway" : "left");
        outcome = source.drag(target, {text.getFullPathName().toStdString()}, path, 2, dropAnyway);
        EXPECT_TRUE(outcome.answered);
        EXPECT_FALSE(outcome.accepted);
        EXPECT_EQ(outcome.dropped, dropAnyway);
        EXPECT_FALSE(editor.views().dropPanel->highlighted);

        const juce::File next = dropAnyway ? EditorBed::tone() : other;
        outcome = source.drag(target, {next.getFullPathName().toStdString()}, path, 2, false);
        EXPECT_TRUE(outcome.answered);
        EXPECT_TRUE(outcome.accepted);
        EXPECT_TRUE(outcome.finished);
        ASSERT_TRUE(loaded(next)) << "the drop after a refused one was lost";
        testing::ScriptedRunner::waitForStarts(*bed.runner, ++bed.starts);
        bed.finish(nurvo::tools::parseLaneCounts("4,4,4"));
    }
    folder.deleteRecursively(false);
}

} // namespace
} // namespace nurvo::ui
