/*
 * Measures the labels and places the editor's views for the present window size, text size and
 * session state. relayout is the full pass after a text size change: it sets how each view treats
 * larger text, measures, shows the snapshot again and calls layout. layout fits the 1000 by 620
 * design to the window and hands over to layoutBody, which can also run alone when only the state
 * has changed. Positions are in design units and are scaled on placement, and button widths come
 * from the stored measures, so measuring must come before layout. tooltipFor goes the other way,
 * from a pixel to the hint of the view there.
 */
#include "plugin/engine/EngineLink.h"
#include "plugin/processor/ParameterLayout.h"
#include "settings/SettingsMenu.h"
#include "settings/TextSizes.h"
#include "plugin/ui/editor/EditorShell.h"
#include "plugin/ui/editor/NurvoEditor.h"
#include "plugin/ui/lanes/PixelRect.h"
#include "plugin/ui/editor/PresetDialog.h"
#include "plugin/ui/lanes/AudioStrip.h"
#include "plugin/ui/lanes/BarRuler.h"
#include "plugin/ui/lanes/BoxButton.h"
#include "plugin/ui/lanes/DragPill.h"
#include "plugin/ui/lanes/DropPanel.h"
#include "plugin/ui/lanes/FooterToggle.h"
#include "plugin/ui/lanes/LaneEditing.h"
#include "plugin/ui/lanes/LaneView.h"
#include "plugin/ui/lanes/ResizeGrip.h"
#include "plugin/ui/lanes/SessionBoard.h"
#include "plugin/ui/lanes/WorkingCard.h"
#include "zvui/components/Backdrop.h"
#include "zvui/components/Buttons.h"
#include "zvui/components/Control.h"
#include "zvui/components/FooterStrip.h"
#include "zvui/components/HeaderBar.h"
#include "zvui/core/Placement.h"
#include "zvui/host/ScopedTreeLock.h"

#include <algorithm>
#include <cmath>

namespace nurvo::ui
{

namespace
{

constexpr std::array<float, 3> baseHeights{110.0f, 204.0f, 110.0f};
// Must stay equal to the start of the error text for a failed download, as layoutBody compares the
// two to decide whether to offer Try Again.
constexpr const char* downloadFailurePrefix = "Nurvo could not download its engine";

const TextFont panelButtonFont{11.0f, 600, 1.045f};
const TextFont topRowFont{12.0f, 500, 0.92625f};
const TextFont topRowLitFont{12.0f, 600, 0.92625f};
const TextFont stripFont{9.5f, 500, 0.57f};
const TextFont soundFont{12.0f, 500, 0.105f};

// Hidden buttons are placed too, so their bounds are up to date whenever they are shown.
void place(BoxButton* button, zvui::Rect rect, float s, bool visible)
{
    button->setPlacement(rect, s);
    button->setVisible(visible);
}

} // namespace

// The tree lock is held for the whole pass, so the tree isn't used with new text settings and old
// widths.
void NurvoEditor::relayout()
{
    const float t = textScale();
    textRevisionLaidOut = zv::settings::textSizeRevision.load();
    zvui::jucehost::ScopedTreeLock lock(*hostShell);
    const bool larger = t > 1.0f;
    const zvui::TextLegibility plain{0.0f, 1.0f, false};
    const zvui::TextLegibility scaled{1000000.0f, t, false};
    const zvui::TextLegibility exempt{0.0f, 1.0f, larger};
    // Larger text is set on the root, then the header, backdrop and preset dialog are exempted,
    // and the three preset buttons inside the header get it back. At a text scale of 1 or less,
    // all of them receive the same plain setting.
    hostShell->rootView().setTextLegibility(larger ? scaled : plain);
    view.header->setTextLegibility(exempt);
    for (auto* button :
         {&view.header->previousButton(), &view.header->presetButton(), &view.header->nextButton()})
        button->setTextLegibility(larger ? scaled : plain);
    view.backdrop->setTextLegibility(exempt);
    view.presetDialog->setTextLegibility(exempt);

    measureLabels();
    // Comes after the measuring, as text shown from the snapshot may depend on the new widths, and
    // before the layout that places it.
    if (shownSnapshot != nullptr)
        showSnapshot();
    if (getWidth() > 0 && getHeight() > 0)
        layout();
    hostShell->rootView().repaint();
}

// Fills the widths that the layout code reads. The stored text widths are dropped first, because
// they belong to the earlier text size.
void NurvoEditor::measureLabels()
{
    measuredWidths.clear();
    const float t = textScale();
    // Padding is added before rounding, so a 71.3 wide label with 20 extra becomes 91 here. The
    // top row rounds up instead and gets 92, so its text is never wider than planned.
    const auto rounded = [this](const TextFont& font, const char* text, float extra)
    { return std::round(measureText(font, text) + extra); };
    const auto ceiled = [this](const TextFont& font, const char* text)
    { return std::ceil(measureText(font, text) + 20.0f); };
    // Takes the wider of the normal and the lit font, so a button keeps its width, and its
    // neighbours their places, when it lights up.
    const auto widestLit = [&](const char* text)
    { return std::max(ceiled(topRowFont, text), ceiled(topRowLitFont, text)); };

    measures.panelOpen = rounded(panelButtonFont, "OPEN AUDIO", 20.0f);
    measures.panelCapture = rounded(panelButtonFont, "CAPTURE", 20.0f);
    measures.stop = rounded(panelButtonFont, "STOP", 20.0f);
    measures.tryAgain = rounded(panelButtonFont, "TRY AGAIN", 20.0f);
    measures.cancel = rounded(panelButtonFont, "CANCEL", 20.0f);
    measures.open = ceiled(topRowFont, "OPEN AUDIO");
    measures.capture = ceiled(topRowFont, "CAPTURE");
    // One button shows both words, so it fits the longer one. The extra 18 units, scaled with the
    // text, are the label inset that layoutTopRow sets on the same buttons.
    measures.play = std::max(ceiled(topRowFont, "STOP"), ceiled(topRowFont, "PLAY")) + 18.0f * t;
    measures.split = std::max(widestLit("MULTI"), widestLit("SINGLE")) + 18.0f * t;
    for (int model = 0; model < 3; ++model)
        measures.testModels[static_cast<std::size_t>(model)] = widestLit(engine::EngineLink::testModelName(model));
    measures.dragAllText = measureText({12.0f, 600, 1.47f}, "DRAG ALL MIDI");
    measures.dragAll = std::round(measures.dragAllText + 46.0f);
    // The 34 units of padding are taken off again in layoutBody to get the width of the text
    // alone; change both together.
    measures.midi = rounded(panelButtonFont, "MIDI", 34.0f);
    measures.reset = rounded(panelButtonFont, "RESET", 20.0f);
    measures.draw = measureText(stripFont, "DRAW") + 16.0f;
    measures.undoStrip = measureText(stripFont, "UNDO") + 16.0f;

    std::vector<FooterOption> sounds;
    float widestSound = 0.0f;
    for (const juce::String& name : params::soundNames())
    {
        const std::string text = name.toStdString();
        const float width = measureText(soundFont, text);
        widestSound = std::max(widestSound, width);
        sounds.push_back({text, width});
    }
    // All lanes use the width of the longest sound name, so choosing another sound doesn't resize
    // the toggle.
    measures.soundToggle = widestSound + 16.0f + 2.0f + 10.0f;
    for (FooterToggle* toggle : view.soundToggles)
        toggle->setOptions(sounds);
    measureFooter();
}

void NurvoEditor::layout()
{
    const float width = static_cast<float>(getWidth());
    const float height = static_cast<float>(getHeight());
    if (width <= 0.0f || height <= 0.0f)
        return;
    const float s = scale();
    view.backdrop->setBounds({0.0f, 0.0f, width, height});
    const zvui::Placement placement = zvui::fitCentred({0.0f, 0.0f, width, height}, {1000.0f, 620.0f});
    // The header has to be placed before layoutBody, because the top row takes its right limit
    // from the position of the header's previous button.
    view.header->setPlacement(placement);
    view.footer->setPlacement(placement);
    for (auto* button :
         {&view.header->previousButton(), &view.header->presetButton(), &view.header->nextButton()})
        button->setTextScale(s * 1.1875f);
    layoutBody();
    layoutFooter(s);
    view.presetDialog->setBounds({0.0f, 0.0f, width, height});
    view.presetDialog->setScale(s);
    view.grip->setBounds({width - 18.0f, height - 18.0f, 18.0f, 18.0f});
    refresh();
}

// The layout code compares this with plain numbers: 1 and 2 count as busy, 3 as ready, and 4 keeps
// the waveform below the panel if there is one. The values of SessionStatus must therefore keep
// their order. A running capture or a missing snapshot gives 0, the idle value, and layoutBody
// tells these apart by the capturing flag.
int NurvoEditor::bodyStatus() const
{
    if (capturing || shownSnapshot == nullptr)
        return 0;
    return static_cast<int>(shownSnapshot->status);
}

void NurvoEditor::layoutBody()
{
    // Can be reached before the window has a size or the views exist; there is nothing to place
    // then.
    if (getWidth() <= 0 || view.dropPanel == nullptr)
        return;
    const float s = scale();
    const float t = textScale();
    const int status = bodyStatus();
    const bool ready = status == 3;
    const bool waveform = shownSnapshot != nullptr && !shownSnapshot->waveMax.empty();

    // The lanes and the drop panel exclude each other: statuses 2 and 3 show lanes, all others the
    // panel. A failed session with a waveform shows the panel and the audio strip together.
    const bool lanesMode = status == 2 || status == 3;
    const bool failedWithWave = status == 4 && waveform;
    const bool idle = status == 0 && !capturing;
    const bool stripShown = lanesMode || failedWithWave;
    const bool panelShown = !lanesMode;
    const bool boardShown = lanesMode || failedWithWave || idle;
    const bool middle = processor.currentSplitMode() == SplitMode::Single || processor.testModelTarget != nullptr;

    view.board->showLaneLegend = idle;
    view.board->showDivider = lanesMode;
    view.board->singleLane = middle;
    view.board->setPlacement({0.0f, 64.0f, 1000.0f, 524.0f}, s);
    view.board->setVisible(boardShown);
    layoutTopRow(s, ready);

    // Centred in the 174 wide column to the right of the lanes: a 150 wide pill starts at 12 + 826
    // = 838. The cap of 166 leaves at least 4 units on each side.
    const float pillWidth = std::min(measures.dragAll, 166.0f);
    view.dragAll->setPlacement({(174.0f - pillWidth) / 2.0f + 826.0f, 70.5f, pillWidth, 27.0f}, s,
                               measures.dragAllText);
    view.dragAll->setVisible(ready);

    view.audioStrip->setPlacement({0.0f, 550.0f, 1000.0f, 38.0f}, s);
    view.audioStrip->setVisible(stripShown);
    // Row 0 is the audio strip's own, at 569, the middle of a strip that runs from 550 to 588. The
    // lanes follow as rows 1 to 3.
    layoutMixerRow(0, 569.0f, ready);

    // The lanes are stacked from here, each starting where the one before ends. Base heights give
    // 104 + 110 + 204 + 110 = 528, exactly the top of the ruler. A hidden lane has no height and
    // so leaves no hole.
    float y = 104.0f;
    for (std::size_t i = 0; i < 3; ++i)
    {
        bool shown = lanesVisible[i];
        float laneHeight = shown ? heights[i] : 0.0f;
        if (idle)
        {
            // An idle editor shows the base heights instead of the user's. With a single lane only
            // the middle one is left, 110 high and at the top, since lane 0 then has no height.
            shown = !middle || i == 1;
            laneHeight = middle ? (i == 1 ? 110.0f : 0.0f) : baseHeights[i];
        }
        LaneView* lane = view.lanes[i];
        lane->setPlacement({0.0f, y, 1000.0f, laneHeight}, s);
        lane->setVisible(lanesMode && shown);

        // Reading the snapshot here needs no null test: ready is only true when bodyStatus has
        // found one.
        const bool edited = ready && shownSnapshot->editView && shownSnapshot->laneRows[i].edited;
        // Distances from the lane's middle to the name, status, sound toggle and mixer row, in
        // that order. An edited lane moves them up for the Reset button: in a 110 high lane from
        // 104 the middle is 159, the MIDI button starts at 159 + 14 - 12 = 161 and Reset ends at
        // 211, inside the lane's end at 214. With the usual 24 it would end at 221. Being edited
        // wins over a crowded header.
        std::array<float, 4> offsets{-30.0f, -30.0f, -6.0f, 24.0f};
        if (!idle && edited)
            offsets = {-42.0f, -26.0f, -9.0f, 14.0f};
        else if (!idle && laneHeaderCrowded[i])
            offsets = {-35.0f, -18.0f, 2.0f, 29.0f};
        lane->nameOffset = offsets[0];
        lane->statusOffset = offsets[1];

        const float middleLine = y + laneHeight / 2.0f;
        FooterToggle* sound = view.soundToggles[i];
        sound->setPlacement({832.0f, offsets[2] + middleLine - 9.0f, measures.soundToggle, 18.0f}, s);
        sound->setVisible(shown && (ready || idle));
        layoutMixerRow(static_cast<int>(i) + 1, offsets[3] + middleLine, ready && shown);
        const float rowTop = offsets[3] + middleLine - 12.0f;
        BoxButton* midi = view.laneMidi[i];
        midi->contentWidth = measures.midi - 34.0f;
        place(midi, {938.0f, rowTop, 56.0f, 24.0f}, s, lanesMode && shown);
        place(view.laneReset[i], {984.0f - measures.reset, rowTop + 26.0f, measures.reset, 24.0f}, s,
              shown && edited);

        // Kept in design units, the same units in which the shell's hooks pass the pointer. They
        // are updated for hidden lanes as well, which get a height of zero.
        if (editing)
            editing->laneBounds[i] = {0.0f, y, 1000.0f, laneHeight};
        y += laneHeight;
    }

    view.ruler->setPlacement({0.0f, 528.0f, 826.0f, 22.0f}, s);
    view.ruler->setVisible(lanesMode);

    const float drawLeft = 835.0f;
    const float undoLeft = drawLeft + measures.draw + 12.0f;
    view.drawButton->setBounds(pixelRect(drawLeft, 528.0f, measures.draw, 22.0f, s));
    view.undoStripButton->setBounds(pixelRect(undoLeft, 528.0f, measures.undoStrip, 22.0f, s));
    for (auto* button : {view.drawButton, view.undoStripButton})
    {
        button->setTextScale(s * 1.1875f);
        button->setVisible(ready);
    }

    view.workingCard->setTextScale(t);
    // The card's middle is at 255.2875 + 60.7125 = 316, halfway between the lanes' top at 104 and
    // the ruler at 528.
    view.workingCard->setPlacement({226.0f, 255.2875f, 400.0f, 121.425f}, s);
    view.workingCard->setVisible(status == 2);

    const float top = stripShown ? 121.0f : 81.0f;
    const float bottom = stripShown ? 550.0f : 588.0f;
    const float right = boardShown ? 826.0f : 1000.0f;
    // Leaves 16 units on the left, right and bottom of the free area: beside the board the panel
    // runs from 16 to 810.
    view.dropPanel->setPlacement({16.0f, top, right - 32.0f, bottom - 16.0f - top}, s, t);
    view.dropPanel->setVisible(panelShown);

    // Offered only when the error starts with the prefix; rfind from position 0 matches nowhere
    // else. Other failures show just the two usual buttons.
    const bool offerTryAgain = panelShown && !capturing && shownSnapshot != nullptr
                               && shownSnapshot->status == SessionStatus::Failed
                               && shownSnapshot->error.rfind(downloadFailurePrefix, 0) == 0;
    // The gap holds Try Again and its spacing, or nothing. With widths of 80, 90 and 70 it is 90,
    // the row is 90 + 90 + 10 + 70 = 260 wide, and the buttons start at 0, 90 and 190.
    const float gap = offerTryAgain ? measures.tryAgain + 10.0f : 0.0f;
    const zvui::Rect row =
        view.dropPanel->buttonBounds(gap + measures.panelOpen + 10.0f + measures.panelCapture);
    place(view.tryAgain, {row.x, row.y, measures.tryAgain, row.height}, s, offerTryAgain);
    place(view.panelOpenAudio, {row.x + gap, row.y, measures.panelOpen, row.height}, s, panelShown && !capturing);
    place(view.panelCapture, {row.x + gap + measures.panelOpen + 10.0f, row.y, measures.panelCapture, row.height},
          s, panelShown && !capturing);
    // Stop is centred by its own width, as it stands alone while the other panel buttons are
    // hidden.
    place(view.stop, view.dropPanel->buttonBounds(measures.stop), s, panelShown && capturing);
}

void NurvoEditor::layoutTopRow(float s, bool ready)
{
    const float t = textScale();
    const int status = bodyStatus();
    const bool busy = capturing || status == 1 || status == 2;
    const bool tests = processor.testModelTarget != nullptr;
    const float previousX = view.header->previousButton().absoluteBounds().x / s;
    // The undo pair starts 71 units left of the preset arrows and never beyond 688, so a longer
    // preset title pushes the whole row to the left.
    const float d = std::min(previousX - 71.0f, 688.0f);

    place(view.undo, {d, 20.0f, 24.0f, 24.0f}, s, true);
    place(view.redo, {d + 29.0f, 20.0f, 24.0f, 24.0f}, s, true);
    place(view.cancel, {(1000.0f - measures.cancel) / 2.0f, 20.0f, measures.cancel, 24.0f}, s, busy);

    for (BoxButton* button : {view.play, view.single, view.multi})
        button->labelInset = 18.0f * t;
    const float a = std::max(measures.play, 77.0f);
    const float b = std::max(measures.open, 103.0f);
    const float c = std::max(measures.capture, 87.0f);
    const float q = std::max(measures.split, 90.0f);
    float o = 2.0f * q;
    if (tests)
        o = measures.testModels[0] + measures.testModels[1] + measures.testModels[2];
    // f is the room left between 154 and the undo button, and it is shared out as spacing. At the
    // least widths, with d at 688, f is 688 - 154 - 77 - 103 - 87 - 180 = 87, so g reaches its
    // limit of 18 and x0 its limit of 175. With f at 26, g is 6 and x0 is 158, and the row ends 10
    // units before Undo. Below 20 both stand at their lower limits and that distance shrinks.
    const float f = d - 154.0f - a - b - c - o;
    const float g = std::clamp((f - 8.0f) / 3.0f, 5.0f, 18.0f);
    const float x0 = std::clamp(f + 154.0f - 2.0f * g - 10.0f, 154.0f, 175.0f);

    place(view.play, {x0, 17.0f, a, 30.0f}, s, ready);
    const int shownStatus = capturing ? 0 : status;
    const bool fileRow = !busy && shownStatus != 0;
    place(view.openAudio, {x0 + a + g, 17.0f, b, 30.0f}, s, fileRow);
    place(view.capture, {x0 + a + g + b, 17.0f, c, 30.0f}, s, fileRow);
    // Without a file the mode buttons stand alone, centred on 450. With one they follow Capture,
    // and Play's space stays reserved even when Play is hidden.
    const float x1 = shownStatus != 0 ? x0 + a + g + b + c + g : 450.0f - o / 2.0f;
    place(view.single, {x1, 17.0f, q, 30.0f}, s, !busy && !tests);
    place(view.multi, {x1 + q, 17.0f, q, 30.0f}, s, !busy && !tests);
    float x = x1;
    for (std::size_t model = 0; model < 3; ++model)
    {
        place(view.testModels[model], {x, 17.0f, measures.testModels[model], 30.0f}, s, !busy && tests);
        x += measures.testModels[model];
    }
}

// Asks from the most specific source to the least: a view's own tooltip, then the lane editing's
// hints, which need a ready session. An empty string means no tooltip.
std::string NurvoEditor::tooltipFor(zvui::Point point)
{
    zvui::jucehost::ScopedTreeLock lock(*hostShell);
    if (closing || !zv::settings::tooltipsEnabled.load() || modalViewOpen())
        return "";
    zvui::View& root = hostShell->rootView();
    if (std::string tip = zvui::components::tooltipAt(root, point); !tip.empty())
        return tip;
    if (!editing || capturing || shownSnapshot == nullptr || shownSnapshot->status != SessionStatus::Ready)
        return "";
    const float s = scale();
    zvui::View* under = root.findViewAt(point);
    for (std::size_t i = 0; i < 3; ++i)
    {
        LaneView* lane = view.lanes[i];
        // The view found may be a child of the lane, so descendants count as the lane too.
        if (under != nullptr && (under == lane || under->isDescendantOf(*lane)))
        {
            const zvui::Rect origin = lane->absoluteBounds();
            // The hint wants a position inside the lane in design units: at scale 1.5, a point at
            // 306 in a lane that starts at 156 pixels becomes (306 - 156) / 1.5 = 100.
            return editing->hintAt(static_cast<int>(i), {(point.x - origin.x) / s, (point.y - origin.y) / s});
        }
    }
    // Tested by its bounds and not by the view found under the pointer, so the tip appears even if
    // that lookup gives another view or none.
    if (view.undoStripButton->isVisible() && view.undoStripButton->absoluteBounds().contains(point))
        return view.undoStripButton->tooltip();
    if (under != nullptr && (under == view.ruler || under->isDescendantOf(*view.ruler)))
        return editing->rulerHint();
    return "";
}

} // namespace nurvo::ui
