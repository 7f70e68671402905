/*
 * Runs the dialogs that save, rename, delete and replace presets. A confirmation does no work
 * itself: it queues an action through runPresetAction, and that action calls the preset controller
 * and then closes the dialog, shows an error in it or puts up a message. Dialog calls and
 * refreshes run under a ScopedTreeLock, which these functions take after the controller has done
 * its part.
 */
#include "plugin/ui/editor/EditorShell.h"
#include "plugin/ui/editor/NurvoEditor.h"
#include "plugin/ui/editor/PresetDialog.h"
#include "zvui/host/ScopedTreeLock.h"

namespace nurvo::ui
{

namespace
{

std::string quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

} // namespace

void NurvoEditor::runPresetAction(std::function<void()> action)
{
    // The queued actions hold a plain this. The SafePointer turns null once the editor is deleted,
    // and the test in the callback then drops the action before it can use that pointer.
    const juce::Component::SafePointer<NurvoEditor> self(this);
    juce::MessageManager::callAsync(
        [self, action = std::move(action)]
        {
            if (self != nullptr && !self->closing)
                action();
        });
}

void NurvoEditor::askPresetName(bool rename)
{
    if (closing || view.presetDialog == nullptr)
        return;
    presets::PresetController& presets = *processor.presetController;
    const bool userPreset = presets.currentIsUserPreset();
    if (rename && !userPreset)
        return;
    // The current name is offered for a user preset only; otherwise the field starts empty.
    const std::string proposed = userPreset ? presets.currentName() : std::string();

    DialogRequest request;
    request.kind = 0;
    request.title = rename ? "Rename Preset" : "Save Preset";
    request.value = proposed;
    request.confirmText = rename ? "Rename" : "Save";
    // The proposed name travels with the entered one so that commitPresetName can tell an
    // unchanged name from a clash with another preset.
    request.onConfirm = [this, rename, proposed](const std::string& entered)
    { runPresetAction([this, rename, proposed, entered] { commitPresetName(rename, proposed, entered); }); };
    zvui::jucehost::ScopedTreeLock lock(*hostShell);
    view.presetDialog->show(std::move(request));
}

void NurvoEditor::commitPresetName(bool rename, std::string proposed, std::string entered)
{
    presets::PresetController& presets = *processor.presetController;
    // Blanks around the name are dropped, so " Pad " becomes "Pad". An entry of blanks becomes
    // empty and still goes to the controller, whose status decides what is shown.
    const std::string name = juce::String::fromUTF8(entered.c_str()).trim().toStdString();
    presets::PresetStatus status = presets::PresetStatus::ok;
    // With "Pad" proposed, entering "Pad" goes to saveAs without a question, while entering "Lead"
    // asks first if a user preset has that name. With nothing proposed, a name already in use
    // leads to the question.
    if (rename)
        status = presets.renameCurrent(name);
    else if (name != proposed && presets.userPresetExists(name))
    {
        // Another saved preset has this name: the question replaces the name dialog.
        confirmReplacePreset(name);
        return;
    }
    else
        status = presets.saveAs(name);

    if (status == presets::PresetStatus::ok)
        presetsChanged();
    if (view.presetDialog == nullptr)
        return;
    // This runs from the queue, so the dialog's confirm has returned and put its callback back.
    // After showError the typed name is still there and OK can try again.
    zvui::jucehost::ScopedTreeLock lock(*hostShell);
    if (status == presets::PresetStatus::ok)
        view.presetDialog->close();
    else
        view.presetDialog->showError(std::string(presets::statusMessage(status)));
}

void NurvoEditor::confirmDeletePreset()
{
    presets::PresetController& presets = *processor.presetController;
    if (closing || view.presetDialog == nullptr || !presets.currentIsUserPreset())
        return;
    // The id is copied now, because the current preset can change while the question is open.
    const std::string id = presets.currentId();
    const std::string name = presets.currentName();

    DialogRequest request;
    request.kind = 1;
    request.title = "Delete Preset?";
    request.message =
        quoted(name) + " will be removed from your saved presets. The current settings stay as they are.";
    request.confirmText = "Delete";
    request.onConfirm = [this, id](const std::string&)
    {
        runPresetAction(
            [this, id]
            {
                presets::PresetController& controller = *processor.presetController;
                // Another preset became current meanwhile: that one is not what the user agreed to delete.
                const presets::PresetStatus status =
                    controller.currentId() == id ? controller.deleteCurrent() : presets::PresetStatus::ok;
                // A changed id counts as ok here, so the dialog closes without a message and
                // nothing is deleted.
                finishConfirmedAction("Preset Not Deleted", status);
            });
    };
    zvui::jucehost::ScopedTreeLock lock(*hostShell);
    view.presetDialog->show(std::move(request));
}

void NurvoEditor::confirmReplacePreset(const std::string& name)
{
    if (closing || view.presetDialog == nullptr)
        return;
    DialogRequest request;
    request.kind = 1;
    request.title = "Replace Preset?";
    request.message = "A saved preset named " + quoted(name) + " already exists.";
    request.confirmText = "Replace";
    request.onConfirm = [this, name](const std::string&)
    {
        runPresetAction(
            [this, name]
            {
                const presets::PresetStatus status = processor.presetController->saveAs(name);
                finishConfirmedAction("Preset Not Saved", status);
            });
    };
    zvui::jucehost::ScopedTreeLock lock(*hostShell);
    // The request takes the place of the name dialog's, so CANCEL here ends the whole save and
    // does not lead back to the name field.
    view.presetDialog->show(std::move(request));
}

void NurvoEditor::presetsChanged()
{
    {
        // The inner scope gives the tree lock back before the host is told of the change, so this
        // function does not hold it while host code runs.
        zvui::jucehost::ScopedTreeLock lock(*hostShell);
        refresh();
    }
    processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
}

void NurvoEditor::finishConfirmedAction(const char* failureTitle, presets::PresetStatus status)
{
    if (status == presets::PresetStatus::ok)
        presetsChanged();
    {
        // The name dialog's showError would not do here, as the error text is painted for kind 0
        // alone. The question is closed and a failure goes up as a new message, for which
        // showPresetStatus takes the lock itself.
        zvui::jucehost::ScopedTreeLock lock(*hostShell);
        view.presetDialog->close();
    }
    showPresetStatus(failureTitle, status);
}

void NurvoEditor::showPresetStatus(const char* title, presets::PresetStatus status)
{
    // A status of ok ends here, so callers can pass their result on without testing it.
    if (status == presets::PresetStatus::ok || closing || view.presetDialog == nullptr)
        return;
    DialogRequest request;
    request.kind = 2;
    request.title = title;
    request.message = std::string(presets::statusMessage(status));
    request.confirmText = "OK";
    zvui::jucehost::ScopedTreeLock lock(*hostShell);
    view.presetDialog->show(std::move(request));
}

} // namespace nurvo::ui
