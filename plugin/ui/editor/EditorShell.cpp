/*
 * Puts the editor's hooks around the toolkit's input handling and can save a drawn frame as PNG.
 * An empty hook is skipped, and all hooks but the tooltip provider run under a ScopedTreeLock on
 * the shell. The snapshot path is read from the environment once per shell, at construction.
 */
#include "plugin/ui/editor/EditorShell.h"

#include "zvui/host/ScopedTreeLock.h"

#include <cstdlib>

namespace nurvo::ui
{

std::optional<juce::File> uiSnapshotTarget()
{
    const char* value = std::getenv("NURVO_UI_SNAPSHOT");
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    // A relative value is resolved against the working directory; an absolute path is used as it
    // is.
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(value));
}

bool writePngAtomically(const juce::Image& image, const juce::File& target)
{
    if (!image.isValid())
        return false;
    const juce::File temporary = target.getSiblingFile(target.getFileName() + ".part");
    // FileOutputStream appends to an existing file, so a leftover from an interrupted run has to
    // go first.
    temporary.deleteFile();
    {
        // The inner scope closes the file before it is moved to the target.
        juce::FileOutputStream stream(temporary);
        if (!stream.openedOk())
            return false;
        juce::PNGImageFormat png;
        if (!png.writeImageToStream(image, stream))
        {
            stream.flush();
            temporary.deleteFile();
            return false;
        }
        stream.flush();
        // A write error such as a full disk may show only when buffered data goes out, so the
        // status is read after the flush.
        if (stream.getStatus().failed())
        {
            temporary.deleteFile();
            return false;
        }
    }
    if (!temporary.moveFileTo(target))
    {
        temporary.deleteFile();
        return false;
    }
    return true;
}

NurvoEditor::Shell::Shell(zvui::jucehost::EditorConfig config)
    : SkiaEditorComponent(std::move(config)), snapshotTarget(uiSnapshotTarget())
{
    if (snapshotTarget)
        onFramePresented = [this](std::chrono::steady_clock::time_point) { writeSnapshotWhenAsked(); };
}

void NurvoEditor::Shell::clearHooks()
{
    tooltipProvider = {};
    escape = {};
    keyReleased = {};
    magnify = {};
    beforePointerDown = {};
    afterPointerDown = {};
}

void NurvoEditor::Shell::writeSnapshotWhenAsked()
{
    // An existing file stops the work here, so later frames cost one test until someone deletes
    // it. A failed write leaves no target and is tried again on the next frame.
    if (!snapshotTarget || snapshotTarget->exists())
        return;
    writePngAtomically(lastCpuFrame(), *snapshotTarget);
}

void NurvoEditor::Shell::mouseMove(const juce::MouseEvent& event)
{
    SkiaEditorComponent::mouseMove(event);
    setTooltip(tooltipProvider ? tooltipProvider({event.position.x, event.position.y}) : juce::String());
}

void NurvoEditor::Shell::mouseExit(const juce::MouseEvent& event)
{
    SkiaEditorComponent::mouseExit(event);
    setTooltip({});
}

void NurvoEditor::Shell::mouseDown(const juce::MouseEvent& event)
{
    const zvui::Point position{event.position.x, event.position.y};
    // The order is before hook, host, after hook. Each hook gets its own short lock, and the first
    // is released before the host's handler runs.
    if (beforePointerDown)
    {
        zvui::jucehost::ScopedTreeLock lock(*this);
        beforePointerDown(position);
    }
    SkiaEditorComponent::mouseDown(event);
    if (afterPointerDown)
    {
        zvui::jucehost::ScopedTreeLock lock(*this);
        afterPointerDown(position);
    }
}

void NurvoEditor::Shell::mouseMagnify(const juce::MouseEvent& event, float scaleFactor)
{
    if (!magnify)
        return;
    zvui::jucehost::ScopedTreeLock lock(*this);
    magnify({event.position.x, event.position.y}, scaleFactor);
}

bool NurvoEditor::Shell::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && escape)
    {
        zvui::jucehost::ScopedTreeLock lock(*this);
        // False means the hook had no use for Escape, and the key goes on to the host.
        if (escape())
            return true;
    }
    return SkiaEditorComponent::keyPressed(key);
}

bool NurvoEditor::Shell::keyStateChanged(bool isKeyDown)
{
    if (!isKeyDown && keyReleased)
    {
        zvui::jucehost::ScopedTreeLock lock(*this);
        keyReleased();
    }
    // False leaves the event unconsumed, so JUCE goes on passing it to the parent components.
    return false;
}

} // namespace nurvo::ui
