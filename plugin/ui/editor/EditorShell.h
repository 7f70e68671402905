#pragma once

#include "plugin/ui/editor/NurvoEditor.h"
#include "zvui/host/SkiaEditorComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace nurvo::ui
{

// The editor's host component: the view tree's window with a tooltip and the editor's hooks around the
// host's own input handling. Every hook is empty until the editor sets it, and the editor empties them
// again before it takes its views apart. Positions handed to the hooks are the shell's pixels.
class NurvoEditor::Shell : public zvui::jucehost::SkiaEditorComponent, public juce::SettableTooltipClient
{
  public:
    explicit Shell(zvui::jucehost::EditorConfig config);

    std::function<juce::String(zvui::Point)> tooltipProvider;
    std::function<bool()> escape;
    std::function<void()> keyReleased;
    std::function<void(zvui::Point, float)> magnify;
    std::function<void(zvui::Point)> beforePointerDown;
    std::function<void(zvui::Point)> afterPointerDown;

    void clearHooks();

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseMagnify(const juce::MouseEvent& event, float scaleFactor) override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;

    // The last frame drawn on the CPU, in device pixels; empty before the first.
    const juce::Image& cpuFrame() const { return lastCpuFrame(); }
    // With NURVO_UI_SNAPSHOT set, writes the last CPU frame there as PNG whenever that file is missing.
    void writeSnapshotWhenAsked();

  private:
    std::optional<juce::File> snapshotTarget;
};

// HostTick: the editor's 30 Hz timer.
class NurvoEditor::HostTick : public juce::Timer
{
  public:
    explicit HostTick(std::function<void()> tick) : callback(std::move(tick)) {}
    void timerCallback() override
    {
        if (callback)
            callback();
    }

  private:
    std::function<void()> callback;
};

// The file NURVO_UI_SNAPSHOT names, when it is set and not empty.
std::optional<juce::File> uiSnapshotTarget();
// Writes the picture as PNG through a temporary file beside the target; false when it could not.
bool writePngAtomically(const juce::Image& image, const juce::File& target);

} // namespace nurvo::ui
