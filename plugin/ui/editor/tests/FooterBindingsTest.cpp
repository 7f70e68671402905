/*
 * Drives the footer row and the mixer through a real editor and checks the results in three
 * places: the processor's parameters, its undo stack and the views. The fixture opens the editor
 * through the bed, and pointer events then go through the editor's input router as they would for
 * a user. The tests read the undo stack's size before acting, so they count only the steps they
 * cause. A tick comes before many of the view checks, because the editor takes up changed
 * parameters and settings there. The text size lives outside the fixture, so tests that change it
 * must set it back to 0.
 */
#include "plugin/ui/editor/EditorLook.h"
#include "plugin/ui/editor/FooterControls.h"
#include "plugin/ui/editor/tests/support/EditorBed.h"
#include "plugin/ui/editor/tests/support/EditorPointer.h"
#include "plugin/ui/lanes/BoxButton.h"
#include "plugin/ui/lanes/FooterChip.h"
#include "plugin/ui/lanes/FooterSeparators.h"
#include "plugin/ui/lanes/FooterToggle.h"
#include "plugin/ui/lanes/VolumeFader.h"
#include "settings/TextSizes.h"
#include "zvui/components/Buttons.h"
#include "zvui/components/FooterStrip.h"

#include <gtest/gtest.h>

#include <map>

namespace nurvo::ui
{
namespace
{

using testing::EditorBed;

// Counts the host's change gestures per parameter id.
class GestureCounter : public juce::AudioProcessorListener
{
  public:
    // Registers for as long as the counter lives. The processor is held by reference and must
    // outlive it, which holds when the counter is a local of a test and the processor belongs to
    // the fixture's bed.
    explicit GestureCounter(juce::AudioProcessor& watched) : processor(watched) { processor.addListener(this); }
    ~GestureCounter() override { processor.removeListener(this); }

    // Value changes are ignored, but the listener interface declares both of these pure virtual,
    // so they must be here.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        // The map gets an entry only when a gesture arrives. Comparing the whole map with an
        // expected one therefore also proves that no other parameter had a gesture.
        ++begins[idOf(index)];
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { ++ends[idOf(index)]; }

    std::map<std::string, int> begins;
    std::map<std::string, int> ends;

  private:
    std::string idOf(int index) const
    {
        // The framework's array gives null for an index out of range, and the cast gives null for
        // a parameter without an id. Both are counted under "?", which makes the map comparisons
        // fail instead of crashing.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[index]);
        return parameter != nullptr ? parameter->getParameterID().toStdString() : "?";
    }

    juce::AudioProcessor& processor;
};

class FooterFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The bed keeps the editor and this is only a borrowed pointer, so a test must not use it
        // after bed.close().
        editor = &bed.openReady();
        set("sensitivity", 60.0f);
        bed.tick();
    }

    juce::RangedAudioParameter& parameter(const char* id) { return *bed.processor->parameters.getParameter(id); }
    // The parameter stores a value from 0 to 1; this turns it back into the parameter's own range.
    // A stored 0.6 of the sensitivity reads as 60.
    float plain(const char* id) { return parameter(id).convertFrom0to1(parameter(id).getValue()); }
    void set(const char* id, float value)
    {
        // Goes straight to the parameter with no begin or end of a gesture around it, unlike a
        // change made through a control.
        parameter(id).setValueNotifyingHost(parameter(id).convertTo0to1(value));
    }
    // A reference to the live stack, not a copy: copy the size before acting, and don't keep a
    // reference to a step across an undo.
    const auto& undoSteps() { return bed.processor->editSession.undoStack; }

    // Presses at the view's centre and drags `up` pixels upwards in ten moves, leaving the button held.
    void pressAndDragUp(const zvui::View& view, float up)
    {
        // The centre is measured once, so the moves are offsets from the press and don't add up:
        // with up = 30 they lie 3, 6 and so on to 30 pixels above it. With up = 0 all ten stay on
        // the start point.
        const zvui::Point start = testing::centreOf(view);
        testing::route(*editor, &zvui::InputRouter::pointerDown, testing::pointerAt(start, 1));
        for (int step = 1; step <= 10; ++step)
            testing::route(*editor, &zvui::InputRouter::pointerDrag,
                           testing::pointerAt({start.x, start.y - up * static_cast<float>(step) / 10.0f}, 1, true));
    }
    void release(const zvui::View& view, float up)
    {
        // Measures the centre again, so pass the same `up` as for the press. The button then comes
        // up where the last move ended, and the release itself adds no further change.
        const zvui::Point start = testing::centreOf(view);
        testing::route(*editor, &zvui::InputRouter::pointerUp, testing::pointerAt({start.x, start.y - up}, 0, true));
    }
    void click(const zvui::View& view) { testing::click(*editor, view); }

    EditorBed bed;
    NurvoEditor* editor = nullptr;
};

TEST_F(FooterFixture, ADragOnAChipIsOneHostGestureAndOneUndoStepNamedAfterTheParameter)
{
    GestureCounter gestures(*bed.processor);
    const std::size_t stepsBefore = undoSteps().size();
    pressAndDragUp(*editor->views().sensitivity, 30.0f);
    release(*editor->views().sensitivity, 30.0f);

    // The drag moves the value by half a unit per pixel: 60 + 30 * 0.5 = 75. The undo step below
    // holds the same change as stored values, 0.6 and 0.75.
    EXPECT_FLOAT_EQ(plain("sensitivity"), 75.0f);
    ASSERT_EQ(undoSteps().size(), stepsBefore + 1);
    const auto& step = undoSteps().back();
    EXPECT_EQ(step.label, "Sensitivity");
    ASSERT_EQ(step.params.size(), 1u);
    EXPECT_EQ(step.params[0].paramId, "sensitivity");
    EXPECT_FLOAT_EQ(step.params[0].before, 0.6f);
    EXPECT_FLOAT_EQ(step.params[0].after, 0.75f);
    EXPECT_EQ(gestures.begins, (std::map<std::string, int>{{"sensitivity", 1}}));
    EXPECT_EQ(gestures.ends, gestures.begins);
    bed.tick();
    EXPECT_EQ(editor->views().sensitivity->valueText(), "75 %");
    EXPECT_TRUE(editor->views().undo->isEnabled());

    // The step must be read before this click, since undoing changes the stack that `step` refers
    // into.
    click(*editor->views().undo);
    EXPECT_FLOAT_EQ(plain("sensitivity"), 60.0f);
    EXPECT_EQ(editor->views().sensitivity->valueText(), "60 %");
}

TEST_F(FooterFixture, ClosingTheEditorInTheMiddleOfADragStillRecordsItsStep)
{
    GestureCounter gestures(*bed.processor);
    const std::size_t stepsBefore = undoSteps().size();
    pressAndDragUp(*editor->views().mix, 20.0f);
    // No release comes before this, so closing has to end the host gesture and record the step
    // itself. The checks after it use only the processor, which is still there.
    bed.close();
    ASSERT_EQ(undoSteps().size(), stepsBefore + 1);
    EXPECT_EQ(undoSteps().back().label, "Mix");
    EXPECT_FLOAT_EQ(plain("listenMix"), 60.0f);
    EXPECT_EQ(gestures.begins, (std::map<std::string, int>{{"listenMix", 1}}));
    EXPECT_EQ(gestures.ends, gestures.begins);
}

TEST_F(FooterFixture, AFaderKeyStepAndAMuteClickAreOneStepEach)
{
    GestureCounter gestures(*bed.processor);
    const std::size_t stepsBefore = undoSteps().size();
    VolumeFader& fader = *editor->views().faders[1];
    ASSERT_TRUE(fader.isVisible());
    // The stored value, from 0 to 1. One arrow key should add about 0.01, and the tolerance
    // accepts 0.005 to 0.015, so a key that does nothing fails the check.
    const float before = parameter("volumeVocals").getValue();
    {
        // The view tree is locked while the test calls the router directly, and the block ends the
        // lock before the results are read.
        zvui::jucehost::ScopedTreeLock lock(editor->shell());
        ASSERT_TRUE(editor->shell().inputRouter().setFocus(fader, zvui::FocusReason::Keyboard));
        zvui::KeyEvent right;
        right.key = static_cast<uint16_t>(zvui::KeyCode::Right);
        editor->shell().inputRouter().keyDown(right);
    }
    // The volume range snaps to its own steps.
    EXPECT_NEAR(parameter("volumeVocals").getValue(), before + 0.01f, 0.005f);
    ASSERT_EQ(undoSteps().size(), stepsBefore + 1);
    EXPECT_EQ(undoSteps().back().label, "Vocals Volume");
    // The fader must show the parameter's own text, so the host and the editor never word the same
    // volume differently.
    EXPECT_EQ(fader.valueText(), parameter("volumeVocals").getCurrentValueAsText().toStdString());

    BoxButton& mute = *editor->views().mutes[1];
    click(mute);
    EXPECT_GE(plain("muteVocals"), 0.5f);
    ASSERT_EQ(undoSteps().size(), stepsBefore + 2);
    EXPECT_EQ(undoSteps().back().label, "Mute Vocals");
    EXPECT_TRUE(mute.isSelected());
    // Index 1 is Vocals here as in the faders and mutes, so muting it silences that part alone.
    // The solo on index 2 then silences the others, whether they are muted or not.
    EXPECT_EQ(bed.processor->partsAudible(), (std::array<bool, 4>{true, false, true, true}));
    click(*editor->views().solos[2]);
    EXPECT_EQ(bed.processor->partsAudible(), (std::array<bool, 4>{false, false, true, false}));
    EXPECT_TRUE(editor->views().solos[2]->isSelected());
    EXPECT_EQ(gestures.begins, (std::map<std::string, int>{{"volumeVocals", 1}, {"muteVocals", 1}, {"soloMusic", 1}}));
    EXPECT_EQ(gestures.ends, gestures.begins);

    // Undoes through the session and not through the editor's button, so a tick is needed before
    // the solo button is read. It comes after the gesture counts were compared, so it can't
    // disturb them.
    bed.processor->editSession.undo();
    bed.tick();
    EXPECT_FALSE(editor->views().solos[2]->isSelected());
}

TEST_F(FooterFixture, TempoCommandsAreOneStepAndGrabbingTheChipLeavesAuto)
{
    EXPECT_TRUE(editor->views().autoTempo->isToggled());
    const std::size_t stepsBefore = undoSteps().size();

    // A press on the tempo chip in AUTO mode turns AUTO off at the shown tempo, as one "Tempo" step.
    pressAndDragUp(*editor->views().tempo, 0.0f);
    release(*editor->views().tempo, 0.0f);
    EXPECT_LT(plain("tempoAuto"), 0.5f);
    // The chip's parameter takes over the tempo of the current time axis, so leaving AUTO doesn't
    // make the tempo jump.
    EXPECT_FLOAT_EQ(plain("tempo"), static_cast<float>(bed.processor->currentTimeAxis().tempo));
    ASSERT_EQ(undoSteps().size(), stepsBefore + 1);
    EXPECT_EQ(undoSteps().back().label, "Tempo");
    bed.tick();
    EXPECT_FALSE(editor->views().autoTempo->isToggled());

    editor->setFollowHost(true);
    EXPECT_EQ(undoSteps().back().label, "Follow Host");
    EXPECT_GE(plain("followHost"), 0.5f);
    EXPECT_TRUE(editor->views().followHost->isToggled());
    EXPECT_TRUE(editor->views().tempo->isReadOnly());
    EXPECT_FALSE(editor->views().tempo->isEnabled());
    // AUTO and FOLLOW HOST exclude each other here: switching AUTO on also switches FOLLOW HOST
    // off. Both changes share a step so that one undo restores the earlier pair.
    editor->setTempoAuto(true);
    EXPECT_GE(plain("tempoAuto"), 0.5f);
    EXPECT_LT(plain("followHost"), 0.5f);
    EXPECT_EQ(undoSteps().back().params.size(), 2u); // both in one step
    EXPECT_FALSE(editor->views().tempo->isReadOnly());
    // FOLLOW HOST off leaves AUTO as it is.
    editor->setFollowHost(false);
    EXPECT_GE(plain("tempoAuto"), 0.5f);

    // Unknown ids and values that change nothing record nothing.
    const std::size_t steps = undoSteps().size();
    // One id doesn't exist and AUTO is already on, so nothing is left to record and the stack
    // keeps its size.
    editor->applyParameterValues({{"noSuchParameter", 1.0f}, {"tempoAuto", 1.0f}});
    EXPECT_EQ(undoSteps().size(), steps);
}

TEST(FooterGaps, TheGapsGiveWayInOrder)
{
    struct Case
    {
        float free;
        bool hold;
        FooterGaps gaps;
    };
    // The expected gaps use up the free width when the first counts once, the second twice and the
    // third five times: 8 + 2 * 22 + 5 * 9.6 = 100. The first shrinks to 8 before the third gives
    // way. At 80 all are equal, 80 / 8 = 10. Without hold there is one gap fewer: 70 / 7 = 10.
    const Case cases[] = {
        {200.0f, true, {22.0f, 22.0f, 22.0f}}, {176.0f, true, {22.0f, 22.0f, 22.0f}},
        {170.0f, true, {16.0f, 22.0f, 22.0f}}, {162.0f, true, {8.0f, 22.0f, 22.0f}},
        {100.0f, true, {8.0f, 22.0f, 9.6f}},   {80.0f, true, {10.0f, 10.0f, 10.0f}},
        {200.0f, false, {22.0f, 22.0f, 22.0f}}, {70.0f, false, {10.0f, 10.0f, 10.0f}},
    };
    for (const Case& c : cases)
    {
        const FooterGaps gaps = footerGaps(c.free, c.hold);
        EXPECT_FLOAT_EQ(gaps.a, c.gaps.a) << c.free << " " << c.hold;
        EXPECT_FLOAT_EQ(gaps.o, c.gaps.o) << c.free << " " << c.hold;
        EXPECT_FLOAT_EQ(gaps.m, c.gaps.m) << c.free << " " << c.hold;
    }
}

TEST_F(FooterFixture, TheRowIsPlacedLeftToRightAndShortensItsLabelsAtTheLargestText)
{
    const EditorViews& v = editor->views();
    const std::vector<const zvui::View*> row{v.sensitivity, v.hold,      v.minLength,  v.quantize, v.key,
                                             v.tempo,       v.autoTempo, v.followHost, v.mix};
    EXPECT_FLOAT_EQ(v.sensitivity->bounds().x, 12.0f);
    for (std::size_t i = 0; i < row.size(); ++i)
    {
        // The tolerance lets a position be rounded to a whole pixel, which moves it by at most
        // half a pixel.
        EXPECT_NEAR(row[i]->bounds().y, 592.0f, 0.51f) << i;
        EXPECT_NEAR(row[i]->bounds().height, 24.0f, 0.51f) << i;
        if (i > 0)
        {
            EXPECT_GT(row[i]->bounds().x, row[i - 1]->bounds().right()) << i;
        }
    }
    EXPECT_LE(v.mix->bounds().right(), 964.5f);
    EXPECT_EQ(v.sensitivity->label(), "SENSITIVITY");

    // The new size reaches the labels only with the tick that follows. "KEY" has no shorter form
    // and stays the same.
    zv::settings::setTextSize(2);
    editor->tick();
    EXPECT_EQ(v.sensitivity->label(), "SENS");
    EXPECT_EQ(v.minLength->label(), "MIN LEN");
    EXPECT_EQ(v.quantize->label(), "QUANT");
    EXPECT_EQ(v.key->label(), "KEY");
    zv::settings::setTextSize(0);
    editor->tick();
    EXPECT_EQ(v.quantize->label(), "QUANTIZE");
}

TEST_F(FooterFixture, TheDividersSitInTheGapsBeforeTempoAndMixAtEveryTextSizeAndWidth)
{
    const EditorViews& v = editor->views();
    const std::vector<const zvui::View*> row{v.sensitivity, v.hold,      v.minLength,  v.quantize, v.key,
                                             v.tempo,       v.autoTempo, v.followHost, v.mix};
    // The strip draws no lines of its own: fixed ones would cross whatever the measured row puts there.
    EXPECT_TRUE(footerConfig().separators.empty());
    for (const int width : {1000, 2000})
    {
        // Multiplying first keeps the integer division exact: 1000 gives 620 and 2000 gives 1240.
        editor->setSize(width, width * 62 / 100);
        // The positions below are all derived from this width, so the test stops if the editor
        // didn't take it.
        ASSERT_EQ(editor->getWidth(), width);
        const float s = static_cast<float>(width) / 1000.0f;
        for (const int size : {0, 1, 2})
        {
            zv::settings::setTextSize(size);
            editor->tick();
            const std::vector<float>& lines = v.separators->lines();
            // Stops the test here if the count is wrong, because the loop below indexes both
            // lines.
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_FLOAT_EQ(v.separators->scale(), s);
            const std::pair<const zvui::View*, const zvui::View*> around[2] = {{v.key, v.tempo},
                                                                             {v.followHost, v.mix}};
            for (std::size_t i = 0; i < 2; ++i)
            {
                // The lines are kept in the units of the 1000 wide layout, while bounds are in the
                // editor's pixels. At width 2000 a line at 300 would lie at 600.
                const float x = lines[i] * s;
                EXPECT_GT(x, around[i].first->bounds().right()) << width << " " << size << " " << i;
                // The extra 1 keeps a whole pixel for the line itself before the next control
                // begins.
                EXPECT_LT(x + 1.0f, around[i].second->bounds().x) << width << " " << size << " " << i;
            }
            for (const zvui::View* control : row)
                EXPECT_LE(control->bounds().right(), 964.5f * s) << width << " " << size;
        }
    }
    zv::settings::setTextSize(0);
}

TEST_F(FooterFixture, TheMixerShowsPerLaneControlsAndInSingleModeOnlyTheAudioAndMusicFaders)
{
    const EditorViews& v = editor->views();
    for (std::size_t row = 0; row < 4; ++row)
    {
        EXPECT_TRUE(v.faders[row]->isVisible()) << row;
        EXPECT_TRUE(v.mutes[row]->isVisible()) << row;
        EXPECT_TRUE(v.solos[row]->isVisible()) << row;
    }
    EXPECT_NEAR(v.mutes[0]->bounds().x, 950.0f, 0.51f);
    EXPECT_NEAR(v.faders[0]->bounds().x, 892.0f, 0.51f);
    EXPECT_NEAR(v.faders[0]->bounds().y, 557.0f, 0.51f);
    EXPECT_NEAR(v.mutes[1]->bounds().x, 832.0f, 0.51f);
    EXPECT_NEAR(v.solos[1]->bounds().x, 856.0f, 0.51f);
    EXPECT_FLOAT_EQ(v.faders[1]->dragSpan(), 42.0f);

    bed.processor->setSplitMode(1);
    // The mode change starts a new analysis. The expected number of starts is raised first, so
    // this waits for that new run, and only then can finish() deliver its result.
    testing::ScriptedRunner::waitForStarts(*bed.runner, ++bed.starts);
    bed.finish(nurvo::tools::parseLaneCounts("0s,20,0s"));
    bed.tick();
    // Visibility follows the mode: faders 0 and 2 stay while 1 and 3 disappear. `v` refers to the
    // same editor throughout, so it shows the new state after the tick.
    EXPECT_TRUE(v.faders[0]->isVisible());
    EXPECT_TRUE(v.faders[2]->isVisible());
    EXPECT_FALSE(v.faders[1]->isVisible());
    EXPECT_FALSE(v.faders[3]->isVisible());
    EXPECT_TRUE(v.mutes[2]->isVisible());
    EXPECT_TRUE(v.solos[0]->isVisible());
}

} // namespace
} // namespace nurvo::ui
