/*
 * Brings the views in line with the session snapshot being shown. showSnapshot measures the texts,
 * pushes them with the bar grid and progress into the views, then refreshes the undo buttons and
 * lays out the body. measureText caches the widths this needs, and some results, such as
 * summaryWidth and laneHeaderCrowded, stay in the editor as members. keyChipText stands apart: it
 * combines the key parameter with the detected key.
 */
#include "plugin/processor/MidiExport.h"
#include "plugin/processor/ParameterLayout.h"
#include "plugin/ui/editor/NurvoEditor.h"
#include "plugin/ui/editor/StatusTexts.h"
#include "plugin/ui/lanes/AudioStrip.h"
#include "plugin/ui/lanes/BarRuler.h"
#include "plugin/ui/lanes/BoxButton.h"
#include "plugin/ui/lanes/DragPill.h"
#include "plugin/ui/lanes/DropPanel.h"
#include "plugin/ui/lanes/LaneEditing.h"
#include "plugin/ui/lanes/LaneView.h"
#include "plugin/ui/lanes/SessionBoard.h"
#include "plugin/ui/lanes/TimeWindow.h"
#include "plugin/ui/lanes/WorkingCard.h"
#include "plugin/ui/timeline/Timeline.h"
#include "zvui/components/Buttons.h"

#include <algorithm>
#include <cmath>

namespace nurvo::ui
{

namespace
{

const TextFont summaryFont{12.0f, 400, 0.105f};
const TextFont laneTitleFont{13.0f, 600, 1.32f};
const TextFont laneStatusFont{12.0f, 400, 0.1025f};
const TextFont rulerFont{11.0f, 400, 0.0f};
constexpr const char* laneTitles[3] = {"VOCALS", "MUSIC", "BASS"};

} // namespace

// Stores each width with the text scale already multiplied in. The key is built from font and text
// alone, so entries hold only for the scale they were measured at, and measuredWidths has to be
// emptied when that changes.
float NurvoEditor::measureText(const TextFont& font, const std::string& text)
{
    const std::string key = measureKey(font, text);
    if (const auto hit = measuredWidths.find(key); hit != measuredWidths.end())
        return hit->second;
    const float width = textMeasure.width(font, juce::String::fromUTF8(text.c_str())) * textScale();
    measuredWidths.emplace(key, width);
    return width;
}

// Call only with shownSnapshot set: it is dereferenced without a test.
void NurvoEditor::showSnapshot()
{
    const SessionSnapshot& s = *shownSnapshot;
    const float t = textScale();
    const int bars = edit::barCount(s.seconds, s.bpm, s.leadBeats);
    const std::string summary = sessionSummary(s);
    summaryWidth = summary.empty() ? 0.0f : measureText(summaryFont, summary);

    const TimeWindow grid = barGridFor(s);
    view.board->setTexts(s.fileName, summary, summaryWidth);
    view.audioStrip->setWaveform(s.waveMin, s.waveMax, grid);

    const bool ready = s.status == SessionStatus::Ready;
    for (std::size_t i = 0; i < 3; ++i)
    {
        std::string status = laneStatusText(s.lanes[i]);
        if (s.editView && s.laneRows[i].edited)
            status += " \u00b7 edited";
        // Measured after the edited suffix is added, since that can tip the balance. A title of 60
        // and a status of 75 give 60 + 75 + 10 = 145, which is over 141 and counts as crowded; a
        // status of 70 gives 140 and does not.
        laneHeaderCrowded[i] =
            measureText(laneTitleFont, laneTitles[i]) + measureText(laneStatusFont, status) + 10.0f > 141.0f;
        // The length is passed as four per bar, so 8 bars give 32.
        view.lanes[i]->setLane(s.lanes[i], bars * 4, status, s, t);
        // A lane's MIDI pill needs a Ready session and exportable notes in that lane; the pill for
        // all lanes makes the same test on the whole session.
        view.laneMidi[i]->setEnabled(ready && midi::hasExportableNotes(s, static_cast<int>(i)));
    }
    view.dragAll->setEnabled(ready && midi::hasExportableNotes(s));

    const std::string gridLabel = s.editView ? s.gridLabel : "";
    const float gridLabelWidth = gridLabel.empty() ? 0.0f : measureText(rulerFont, gridLabel);
    view.ruler->setTimeline(bars, grid, gridLabel, gridLabelWidth, t);

    // A negative downloadFraction means no download is running. The card gets -1 in that case and
    // for any status other than Analysing.
    const bool downloading = s.status == SessionStatus::Analysing && s.downloadFraction >= 0.0f;
    // The previous value goes in and the new one replaces it, so progress carries over from one
    // snapshot to the next. It has to be updated before setProgress reads it.
    lastProgress = shownProgress(s, lastProgress);
    view.workingCard->setProgress(s.splitProgress, lastProgress, downloading ? s.downloadFraction : -1.0f,
                                  progressText(s, now()));

    const bool failed = s.status == SessionStatus::Failed;
    view.dropPanel->setTitle(failed ? "Something went wrong" : "Drop audio here");
    lastSingle = processor.currentSplitMode() == SplitMode::Single;
    // The mode's sentence is the fallback: a failed session shows its own error instead, and one
    // still being read says so.
    std::string body = modeSentence(lastSingle || processor.testModelTarget != nullptr);
    if (failed)
        body = s.error;
    else if (s.status == SessionStatus::Reading)
        body = "Reading the file";
    view.dropPanel->setLines(textMeasure.wrapLines(body));
    lastCaptureTitle.clear();

    // Keyboard editing needs a Ready session, so its focus is dropped as soon as the status is
    // anything else.
    if (!ready && editing && editing->keyboardMode)
        editing->dropKeyboardFocus();
    refreshUndoButtons();
    // Comes last, once the new texts, summaryWidth and the crowded flags are all in place.
    layoutBody();
}

void NurvoEditor::refreshUndoButtons()
{
    // May be called before the views or the editing object exist; nothing is touched then.
    if (view.drawButton == nullptr || !editing)
        return;
    const auto& edits = processor.editSession;
    view.drawButton->setToggled(edits.drawMode);
    // Picks only the shortcut named in the tooltips; the undo button and its strip twin share one
    // text and one enabled state.
    const bool ctrlStyle = editing->primaryIsCtrl;
    const std::string undoText = ctrlStyle ? "Undo the last change (Ctrl Z)" : "Undo the last change (Cmd Z)";
    const std::string redoText = ctrlStyle ? "Redo (Ctrl Y)" : "Redo (Cmd Shift Z)";
    const bool canUndo = !edits.undoStack.empty();
    view.undo->setEnabled(canUndo);
    view.redo->setEnabled(!edits.redoStack.empty());
    view.undo->setTooltip(undoText);
    view.redo->setTooltip(redoText);
    view.undoStripButton->setTooltip(undoText);
    view.undoStripButton->setEnabled(canUndo);
    view.undoStripButton->setOpacity(canUndo ? 1.0f : 0.8f);
    // Enabling makes a control focusable again; these never take the keyboard.
    for (zvui::View* button : {static_cast<zvui::View*>(view.undo), static_cast<zvui::View*>(view.redo),
                               static_cast<zvui::View*>(view.undoStripButton)})
        button->setFocusable(false);
}

std::string NurvoEditor::keyChipText() const
{
    // Rounded and clamped before it indexes the key names: 3.6 gives 4, and 30 gives 24.
    const int choice = std::clamp(static_cast<int>(std::lround(parameterValue("key", 0.0f))), 0, 24);
    // 0 stands for Auto; a key set by the user wins over a detected one.
    if (choice > 0)
        return params::keyChoices()[choice].toStdString();
    // The detected key is added only for a Ready session with no capture running; otherwise the
    // chip says plain Auto.
    if (detectedKey && !capturing && shownSnapshot != nullptr && shownSnapshot->status == SessionStatus::Ready)
        return "Auto \u00b7 " + edit::keyName(*detectedKey);
    return "Auto";
}

} // namespace nurvo::ui
