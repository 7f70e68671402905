/*
 * Keeps the split mode and test model buttons in step with the processor and makes the switch when
 * one is chosen. A choice is checked under the tree lock, then applied at once or, when it would
 * lose note edits, after the user confirms it in the dialog. Both ways end in the same apply
 * method. That method takes the lock itself, so the lock is let go between the check and the
 * change.
 */
#include "plugin/engine/EngineLink.h"
#include "plugin/ui/editor/EditorShell.h"
#include "plugin/ui/editor/NurvoEditor.h"
#include "plugin/ui/editor/PresetDialog.h"
#include "plugin/ui/editor/StatusTexts.h"
#include "plugin/ui/lanes/BoxButton.h"
#include "plugin/ui/lanes/DropPanel.h"
#include "zvui/host/ScopedTreeLock.h"

#include <algorithm>

namespace nurvo::ui
{

namespace
{

constexpr uint32_t selectedAccent = 0xffecbc2au;

} // namespace

void NurvoEditor::refreshModeButtons()
{
    const bool single = processor.currentSplitMode() == SplitMode::Single;
    const bool tests = processor.testModelTarget != nullptr;
    const bool empty = shownSnapshot == nullptr || shownSnapshot->status == SessionStatus::Empty;
    // lastSingle moves on only when the sentence is wrapped anew. A mode change made during a
    // capture or while the panel is hidden is therefore still noticed by a later call.
    if (view.dropPanel->isVisible() && !capturing && empty && single != lastSingle)
    {
        lastSingle = single;
        layoutBody();
        // With a test model target the panel speaks of one instrument, whatever the split mode.
        view.dropPanel->setLines(textMeasure.wrapLines(modeSentence(single || tests)));
    }
    view.single->setSelected(single, selectedAccent);
    view.multi->setSelected(!single, selectedAccent);

    const bool enabled = !processor.session.isBusy();
    view.single->setEnabled(enabled);
    view.multi->setEnabled(enabled);
    for (std::size_t model = 0; model < 3; ++model)
    {
        BoxButton* button = view.testModels[model];
        button->setEnabled(enabled);
        button->setSelected(static_cast<int>(model) == processor.testModel, selectedAccent);
    }
    // A divider is on only when its button and the one before it are both unselected: model 2
    // selected gives button 1 a divider, model 0 gives button 2 one, and model 1 gives none.
    view.testModels[0]->divider = false;
    view.testModels[1]->divider = processor.testModel == 2;
    view.testModels[2]->divider = processor.testModel == 0;
}

bool NurvoEditor::switchLosesEdits() const
{
    // False without a dialog to ask with or a finished analysis to lose; the callers then switch
    // without a question.
    if (view.presetDialog == nullptr || captureRunning() || shownSnapshot == nullptr
        || shownSnapshot->status != SessionStatus::Ready)
        return false;
    const auto& lanes = processor.editSession.lanes;
    return std::any_of(lanes.begin(), lanes.end(), [](const auto& lane) { return lane.edited; });
}

void NurvoEditor::askBeforeSwitching(std::string title, std::function<void()> apply)
{
    DialogRequest request;
    request.kind = 1;
    request.title = std::move(title);
    request.message = "Nurvo reads the file again and your note edits are lost.";
    request.confirmText = "Switch";
    request.onConfirm = [this, apply = std::move(apply)](const std::string&)
    {
        {
            // The inner scope releases the lock before apply runs, because apply takes it again.
            zvui::jucehost::ScopedTreeLock lock(*hostShell);
            view.presetDialog->close();
        }
        // The answer comes some time after the question, so the editor may be closing by now.
        if (!closing)
            apply();
    };
    zvui::jucehost::ScopedTreeLock lock(*hostShell);
    view.presetDialog->show(std::move(request));
}

void NurvoEditor::chooseSplitMode(SplitMode mode)
{
    if (closing)
        return;
    // Carries the decision out of the locked block: asking and applying both take the lock on
    // their own.
    bool ask = false;
    {
        zvui::jucehost::ScopedTreeLock lock(*hostShell);
        if (mode == processor.currentSplitMode() || processor.session.isBusy())
            return;
        ask = switchLosesEdits();
    }
    if (!ask)
    {
        applySplitMode(mode);
        return;
    }
    askBeforeSwitching(mode == SplitMode::Single ? "Switch to SINGLE?" : "Switch to MULTI?",
                       [this, mode] { applySplitMode(mode); });
}

void NurvoEditor::applySplitMode(SplitMode mode)
{
    zvui::jucehost::ScopedTreeLock lock(*hostShell);
    processor.setSplitMode(static_cast<int>(mode));
    refresh();
}

void NurvoEditor::chooseTestModel(int model)
{
    if (closing || processor.testModelTarget == nullptr)
        return;
    bool ask = false;
    {
        zvui::jucehost::ScopedTreeLock lock(*hostShell);
        if (model == processor.testModel || processor.session.isBusy())
            return;
        ask = switchLosesEdits();
    }
    if (!ask)
    {
        applyTestModel(model);
        return;
    }
    askBeforeSwitching(std::string("Switch to ") + engine::EngineLink::testModelName(model) + "?",
                       [this, model] { applyTestModel(model); });
}

void NurvoEditor::applyTestModel(int model)
{
    zvui::jucehost::ScopedTreeLock lock(*hostShell);
    // Tested again here, since the model or the session may have changed while the dialog was
    // open.
    if (model != processor.testModel && !processor.session.isBusy())
    {
        // The edits go only once the processor has taken the new model: a refused switch keeps them.
        std::array<bool, 3> edited{};
        for (std::size_t lane = 0; lane < 3; ++lane)
            edited[lane] = processor.editSession.lanes[lane].edited;
        if (processor.setTestModel(model))
            for (int lane = 0; lane < 3; ++lane)
                if (edited[static_cast<std::size_t>(lane)])
                    processor.editSession.resetLane(lane);
    }
    // Runs after a refused switch too, so the views follow the model the processor really has.
    refresh();
}

} // namespace nurvo::ui
