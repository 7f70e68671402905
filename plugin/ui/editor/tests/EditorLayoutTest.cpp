/*
 * Puts an editor into one session state after another (idle, analysed, failed, analysing,
 * enlarged) and checks which views show, what they say and where they lie. Each test prepares an
 * EditorBed first, by split mode, analysis or stored width, then opens the editor and reads its
 * views through one reference, so later checks see the live state. Placements are compared in
 * design units, where the editor is 1000 wide and 620 high, or in window pixels, which are the
 * same at scale 1. Changes made by the session after opening reach the views through a tick.
 */
#include "plugin/ui/editor/TextMeasure.h"
#include "plugin/ui/editor/tests/support/EditorBed.h"
#include "plugin/ui/lanes/AudioStrip.h"
#include "plugin/ui/lanes/BarRuler.h"
#include "plugin/ui/lanes/BoxButton.h"
#include "plugin/ui/lanes/DragPill.h"
#include "plugin/ui/lanes/DropPanel.h"
#include "plugin/ui/lanes/FooterToggle.h"
#include "plugin/ui/lanes/LaneView.h"
#include "plugin/ui/lanes/ResizeGrip.h"
#include "plugin/ui/lanes/SessionBoard.h"
#include "plugin/ui/lanes/WorkingCard.h"
#include "plugin/ui/timeline/Timeline.h"
#include "settings/TextSizes.h"
#include "zvui/components/Buttons.h"
#include "zvui/components/FooterStrip.h"
#include "zvui/core/tests/support/RecordingPaintContext.h"

#include <gtest/gtest.h>

namespace nurvo::ui
{
namespace
{

using testing::EditorBed;

// A view's placement in design units of the 1000-unit-wide editor.
zvui::Rect designOf(const zvui::View& view, float scale)
{
    // At scale 1.1 a bound of 17.6 pixels reads as 16 units, so one set of expected numbers serves
    // any window size.
    const zvui::Rect& b = view.bounds();
    return {b.x / scale, b.y / scale, b.width / scale, b.height / scale};
}

// An edge rounded to whole pixels may be off by a half. A width or height lies between two such
// edges, so it may be off by a whole one and gets twice the tolerance.
void expectRect(const zvui::Rect& actual, const zvui::Rect& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 0.51f) << what;
    EXPECT_NEAR(actual.y, expected.y, 0.51f) << what;
    EXPECT_NEAR(actual.width, expected.width, 1.01f) << what;
    EXPECT_NEAR(actual.height, expected.height, 1.01f) << what;
}

TEST(EditorLayout, IdleSingleShowsTheDropPanelAndOneSoundToggle)
{
    EditorBed bed;
    NurvoEditor& editor = bed.open();
    const EditorViews& v = editor.views();
    EXPECT_EQ(editor.getWidth(), 1000);
    EXPECT_EQ(editor.getHeight(), 620);

    // The board runs from 64 to 588, which leaves 32 units of the 620 below it.
    expectRect(v.board->designRect, {0, 64, 1000, 524}, "board");
    EXPECT_TRUE(v.board->isVisible());
    EXPECT_TRUE(v.board->showLaneLegend);
    EXPECT_TRUE(v.board->singleLane);
    // The panel ends at x 810, 16 short of the column at 826, and at y 572, 16 above the board's
    // lower edge.
    expectRect(v.dropPanel->designRect, {16, 81, 794, 491}, "drop panel");
    EXPECT_TRUE(v.dropPanel->isVisible());
    EXPECT_EQ(v.dropPanel->title, "Drop audio here");
    EXPECT_EQ(v.dropPanel->lines, std::vector<std::string>{"Nurvo turns your audio into MIDI."});
    EXPECT_TRUE(v.panelOpenAudio->isVisible());
    EXPECT_TRUE(v.panelCapture->isVisible());
    EXPECT_LT(v.panelOpenAudio->bounds().x, v.panelCapture->bounds().x);
    EXPECT_FALSE(v.tryAgain->isVisible());
    EXPECT_FALSE(v.stop->isVisible());

    EXPECT_TRUE(v.single->isSelected());
    EXPECT_FALSE(v.multi->isSelected());
    EXPECT_NEAR(v.single->bounds().right(), 450.0f, 0.51f); // the pair is centred on x 450
    EXPECT_NEAR(v.multi->bounds().x, 450.0f, 0.51f);
    EXPECT_FALSE(v.play->isVisible());
    EXPECT_FALSE(v.openAudio->isVisible());
    EXPECT_FALSE(v.cancel->isVisible());
    expectRect(v.undo->bounds(), {688, 20, 24, 24}, "undo");
    expectRect(v.redo->bounds(), {717, 20, 24, 24}, "redo");
    EXPECT_FALSE(v.undo->isEnabled());
    EXPECT_FALSE(v.redo->isEnabled());

    // With one lane the middle toggle stands in, at y 144. That is where the first toggle sits
    // with three lanes, so index and row do not go together here.
    EXPECT_FALSE(v.soundToggles[0]->isVisible());
    EXPECT_TRUE(v.soundToggles[1]->isVisible());
    EXPECT_FALSE(v.soundToggles[2]->isVisible());
    EXPECT_NEAR(v.soundToggles[1]->bounds().x, 832.0f, 0.51f);
    EXPECT_NEAR(v.soundToggles[1]->bounds().y, 144.0f, 0.51f);
    for (const LaneView* lane : v.lanes)
        EXPECT_FALSE(lane->isVisible());
    EXPECT_FALSE(v.audioStrip->isVisible());
    EXPECT_FALSE(v.ruler->isVisible());
    EXPECT_FALSE(v.workingCard->isVisible());
    EXPECT_TRUE(v.footer->isVisible());
}

TEST(EditorLayout, IdleMultiOffersThreeSoundsAndTheSplitSentence)
{
    EditorBed bed;
    // Mode 0 is Multi. It is set before the editor opens, so the first layout already has three
    // lanes.
    bed.processor->setSplitMode(0);
    NurvoEditor& editor = bed.open();
    const EditorViews& v = editor.views();
    EXPECT_FALSE(v.board->singleLane);
    EXPECT_TRUE(v.multi->isSelected());
    EXPECT_EQ(v.dropPanel->lines, std::vector<std::string>{"Nurvo splits your audio into three MIDI parts."});
    const float tops[3] = {144.0f, 301.0f, 458.0f}; // middle lines 159, 316, 473 less 15
    for (std::size_t lane = 0; lane < 3; ++lane)
    {
        EXPECT_TRUE(v.soundToggles[lane]->isVisible());
        EXPECT_NEAR(v.soundToggles[lane]->bounds().y, tops[lane], 0.51f) << lane;
    }

    // Switching the mode with nothing loaded switches at once and changes the sentence.
    editor.chooseSplitMode(SplitMode::Single);
    // The processor has to hold the new mode too, not just the editor's own views.
    EXPECT_EQ(bed.processor->currentSplitMode(), SplitMode::Single);
    EXPECT_EQ(v.dropPanel->lines, std::vector<std::string>{"Nurvo turns your audio into MIDI."});
    EXPECT_TRUE(v.single->isSelected());
}

TEST(EditorLayout, ReadyMultiWithASilentMusicLaneGivesItsRoomToVocalsAndBass)
{
    EditorBed bed;
    bed.startAnalysis(SplitMode::Multi);
    // The three fields are the lanes in order: 12 notes, none in a silent lane, 30 notes.
    bed.finish(nurvo::tools::parseLaneCounts("12,0s,30"));
    NurvoEditor& editor = bed.open();
    const EditorViews& v = editor.views();

    // One lane is hidden and the value is 2, the bit of lane 1 (1 << 1), not a count.
    EXPECT_EQ(bed.processor->hiddenLanes.load(), 2);
    // The lanes share the 424 units from y 104 to 528. The silent one takes 0 and the other two
    // 212 each, so the bass starts at 104 + 212 = 316.
    EXPECT_EQ(editor.laneHeights(), (std::array<float, 3>{212.0f, 0.0f, 212.0f}));
    expectRect(v.lanes[0]->designRect, {0, 104, 1000, 212}, "vocals");
    expectRect(v.lanes[2]->designRect, {0, 316, 1000, 212}, "bass");
    EXPECT_TRUE(v.lanes[0]->isVisible());
    EXPECT_FALSE(v.lanes[1]->isVisible());
    EXPECT_TRUE(v.lanes[2]->isVisible());
    EXPECT_EQ(v.lanes[0]->name, "VOCALS");
    EXPECT_EQ(v.lanes[0]->status, "12 notes");
    EXPECT_EQ(v.lanes[2]->status, "30 notes");
    // Ruler and strip stack below the lanes without a gap: 528 + 22 = 550 and 550 + 38 = 588, the
    // lower edge of the board.
    expectRect(v.ruler->designRect, {0, 528, 826, 22}, "ruler");
    expectRect(v.audioStrip->designRect, {0, 550, 1000, 38}, "strip");
    EXPECT_TRUE(v.ruler->isVisible());
    EXPECT_TRUE(v.audioStrip->isVisible());
    EXPECT_FALSE(v.dropPanel->isVisible());
    EXPECT_FALSE(v.workingCard->isVisible());

    const auto snapshot = editor.viewSnapshot();
    ASSERT_NE(snapshot, nullptr);
    // The bar count is worked out from the snapshot because it depends on length, tempo and lead
    // beats. The part count leaves out the silent lane, and 42 is 12 + 30.
    const int bars = edit::barCount(snapshot->seconds, snapshot->bpm, snapshot->leadBeats);
    EXPECT_EQ(v.board->detail, std::to_string(bars) + " bars \u00b7 2 parts \u00b7 42 notes");
    EXPECT_EQ(v.board->title, "Editor Tone.wav");
    EXPECT_TRUE(v.board->showDivider);
    EXPECT_FALSE(v.board->showLaneLegend);

    EXPECT_TRUE(v.play->isVisible());
    EXPECT_EQ(v.play->text(), "PLAY");
    EXPECT_TRUE(v.openAudio->isVisible());
    EXPECT_TRUE(v.dragAll->isVisible());
    EXPECT_TRUE(v.dragAll->isEnabled());
    EXPECT_NEAR(v.dragAll->bounds().y, 70.5f, 0.51f);
    // The button for all lanes belongs to the right-hand column, which starts where the ruler
    // ends, at x 826.
    EXPECT_GE(v.dragAll->bounds().x, 826.0f);
    EXPECT_TRUE(v.laneMidi[0]->isEnabled());
    EXPECT_TRUE(v.laneMidi[0]->isVisible());
    EXPECT_FALSE(v.laneMidi[1]->isVisible());
    EXPECT_TRUE(v.drawButton->isVisible());

    // Closing the editor must give the hidden lane back, as the mask lives in the processor and
    // outlasts the editor.
    bed.close();
    EXPECT_EQ(bed.processor->hiddenLanes.load(), 0);
}

TEST(EditorLayout, AFailedDownloadOffersTryAgainBesideTheWaveform)
{
    EditorBed bed;
    bed.startAnalysis(SplitMode::Multi);
    bed.fail(testing::downloadFailureText);
    NurvoEditor& editor = bed.open();
    const EditorViews& v = editor.views();
    // The strip is kept, so the panel has y 104 to 550 to itself: it starts 17 below the top and
    // ends 16 above the strip, at 534.
    expectRect(v.dropPanel->designRect, {16, 121, 794, 413}, "drop panel");
    EXPECT_EQ(v.dropPanel->title, "Something went wrong");
    EXPECT_EQ(v.dropPanel->lines.size(), 2u);
    EXPECT_TRUE(v.audioStrip->isVisible());
    EXPECT_TRUE(v.tryAgain->isVisible());
    // Comparing right edges with the next left edge proves the order of the three buttons and also
    // that they do not overlap.
    EXPECT_LT(v.tryAgain->bounds().right(), v.panelOpenAudio->bounds().x);
    EXPECT_LT(v.panelOpenAudio->bounds().right(), v.panelCapture->bounds().x);
    EXPECT_NEAR(v.tryAgain->bounds().y, v.panelCapture->bounds().y, 0.01f);

    // Another failure offers no download again.
    EditorBed other;
    other.startAnalysis(SplitMode::Multi);
    // This text asks to try again as well, yet the button must stay hidden: it depends on which
    // failure it was.
    other.fail("The engine stopped unexpectedly. Please try again.");
    EXPECT_FALSE(other.open().views().tryAgain->isVisible());
}

TEST(EditorLayout, AnAnalysisShowsItsCardAndCancelAndHidesTheFileButtons)
{
    EditorBed bed;
    bed.startAnalysis(SplitMode::Multi);
    // The 0.4 comes back as the notes progress and the 40 as the seconds left on the card.
    bed.report(1.0f, 0.4f, 40.0);
    NurvoEditor& editor = bed.open();
    const EditorViews& v = editor.views();
    EXPECT_TRUE(v.workingCard->isVisible());
    // The card is centred on y 316, the middle of the lane area: 255.2875 + 121.425 / 2.
    expectRect(v.workingCard->designRect, {226, 255.2875f, 400, 121.425f}, "card");
    EXPECT_FLOAT_EQ(v.workingCard->notesProgress, 0.4f);
    EXPECT_EQ(v.workingCard->detail, "About 40 seconds left");
    EXPECT_TRUE(v.cancel->isVisible());
    EXPECT_FALSE(v.single->isVisible());
    EXPECT_FALSE(v.openAudio->isVisible());
    EXPECT_FALSE(v.capture->isEnabled());
    EXPECT_FALSE(v.single->isEnabled());

    v.cancel->onClick();
    // The click just asks for the cancel. The test waits until the session has left Analysing and
    // then ticks, since the views follow the snapshot at a tick.
    bed.waitForSnapshot([](const SessionSnapshot& s) { return s.status != SessionStatus::Analysing; });
    bed.tick();
    EXPECT_FALSE(v.cancel->isVisible());
}

// The paint context grows a text with the text size only as far as its box lets it: at every size each text
// of the card (the download row too) has a box it fits at that size, wide enough and tall enough for its ink.
TEST(EditorLayout, TheWorkingCardsTextsGrowWithTheTextSize)
{
    EditorBed bed;
    bed.startAnalysis(SplitMode::Multi);
    bed.report(1.0f, 0.4f, 40.0);
    NurvoEditor& editor = bed.open();
    WorkingCard& card = *editor.views().workingCard;
    TextMeasure measure;
    for (const int size : {0, 1, 2})
    {
        zv::settings::setTextSize(size);
        // The card takes up the new text size at a tick, so this has to come before painting.
        editor.tick();
        const float t = zv::settings::textSizes[static_cast<std::size_t>(size)].scale;
        for (const float download : {-1.0f, 0.5f})
        {
            card.setProgress(1.0f, 0.4f, download, "12 seconds elapsed, about 40 seconds left");
            zvui::testing::RecordingPaintContext context;
            card.paint(context);
            const auto texts = context.all("drawText");
            // The count also keeps the loop below from passing on an empty list.
            EXPECT_EQ(texts.size(), 6u);
            for (const auto* text : texts)
            {
                const float s = card.scale;
                // The card paints in window pixels, while the boxes are judged in design units, so
                // font size and letter spacing are divided by the scale before measuring.
                const TextFont font{text->font.size / s, text->font.weight, text->font.letterSpacing / s};
                const float width = measure.width(font, juce::String::fromUTF8(text->text.c_str()));
                // A text with one of these characters reaches below the baseline and needs the
                // full font size in height. Others get by with 0.76 of it: at size 10 and text
                // scale 1 that is 7.6 units instead of 10.
                const bool inkBelow = text->text.find_first_of("gjpqy(),;[]{}|_@$Q") != std::string::npos;
                EXPECT_GE(text->rect.width / s, width * t - 0.5f) << text->text << " at " << t;
                EXPECT_GE(text->rect.height / s, (inkBelow ? 1.0f : 0.76f) * font.size * t - 0.01f)
                    << text->text << " at " << t;
            }
        }
    }
    // The text size is a setting outside the bed, so it would carry over into tests that run
    // later.
    zv::settings::setTextSize(0);
}

TEST(EditorLayout, ABiggerWindowScalesEveryPlacement)
{
    EditorBed bed;
    // Small enough for the 1280 x 800 test screen, whose work area the width is fitted into.
    bed.processor->editorWidth.store(1100);
    NurvoEditor& editor = bed.open();
    EXPECT_EQ(editor.getWidth(), 1100);
    // The height follows the width: 620 * 1.1 = 682.
    EXPECT_EQ(editor.getHeight(), 682);
    const EditorViews& v = editor.views();
    expectRect(designOf(*v.dropPanel, 1.1f), {16, 81, 794, 491}, "drop panel");
    EXPECT_FLOAT_EQ(v.dropPanel->scale, 1.1f);
    // The grip is given in window pixels and ends exactly in the corner: 1082 + 18 = 1100 and 664
    // + 18 = 682.
    expectRect(v.grip->bounds(), {1082, 664, 18, 18}, "grip");
}

} // namespace
} // namespace nurvo::ui
