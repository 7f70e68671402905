#include "plugin/processor/MidiExport.h"
#include "plugin/ui/editor/EditorShell.h"
#include "plugin/ui/editor/NurvoEditor.h"
#include "plugin/ui/editor/PresetDialog.h"
#include "plugin/ui/lanes/BoxButton.h"
#include "plugin/ui/lanes/DragPill.h"
#include "zvui/host/ScopedTreeLock.h"

namespace nurvo::ui
{

bool NurvoEditor::startSystemFileDrag(const juce::File& file, std::function<void()> finished)
{
    return juce::DragAndDropContainer::performExternalDragDropOfFiles({file.getFullPathName()}, false, this,
                                                                       std::move(finished));
}

void NurvoEditor::useMidiDragStarter(MidiDragStarter starter)
{
    dragStarter = std::move(starter);
}

bool NurvoEditor::beginMidiDrag(std::optional<Part> part)
{
    if (closing)
        return false;
    {
        zvui::jucehost::ScopedTreeLock lock(*hostShell);
        if (shownSnapshot == nullptr)
            return false;
        const std::optional<int> index =
            part ? std::optional<int>(static_cast<int>(*part)) : std::optional<int>();
        // Nothing is written unless the analysis is ready and the part has notes to hand over.
        if (shownSnapshot->status != SessionStatus::Ready || !midi::hasExportableNotes(*shownSnapshot, index))
            return false;
        const juce::File folder = processor.tempFolder();
        draggedFile = midi::writeMidiFile(*shownSnapshot, index, folder);
        if (!draggedFile)
        {
            showMidiDragFailure(folder);
            return false;
        }
        if (part)
            view.laneMidi[static_cast<std::size_t>(*index)]->setDragging(true);
        else
            view.dragAll->setDragging(true);
    }

    // Only this call's own level of the tree lock is given back here. The drag usually starts inside the host's
    // pointer handler, which holds its level until the handler returns: that level is not ours to release.
    // Holding it is safe: the framework's drag does not run a modal loop on the message thread (X11 grabs
    // the pointer and returns, other systems drag on their own thread), and render threads take the tree lock
    // in time slices and give up once they are asked to stop, so nothing waits for this thread while it holds
    // the lock.
    const juce::Component::SafePointer<NurvoEditor> self(this);
    auto finished = [self]
    {
        juce::MessageManager::callAsync(
            [self]
            {
                if (self != nullptr)
                    self->endMidiDrag();
            });
    };
    const bool started =
        dragStarter ? dragStarter(*draggedFile, std::move(finished)) : startSystemFileDrag(*draggedFile, std::move(finished));
    if (!started)
        endMidiDrag();
    return started;
}

void NurvoEditor::showMidiDragFailure(const juce::File& folder)
{
    if (view.presetDialog == nullptr)
        return;
    DialogRequest request;
    request.kind = 2;
    request.title = "MIDI Not Written";
    request.message = "The MIDI file for the drag could not be written into " +
                      folder.getFullPathName().toStdString() +
                      ". Check that this folder can be written and that the disk has room.";
    request.confirmText = "OK";
    zvui::jucehost::ScopedTreeLock lock(*hostShell);
    view.presetDialog->show(std::move(request));
}

void NurvoEditor::endMidiDrag()
{
    if (closing)
        return;
    zvui::jucehost::ScopedTreeLock lock(*hostShell);
    for (BoxButton* button : view.laneMidi)
        button->setDragging(false);
    view.dragAll->setDragging(false);
}

} // namespace nurvo::ui
