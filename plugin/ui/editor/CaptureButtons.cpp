/*
 * Starts an audio capture from the editor and keeps the drop panel in step with it. beginCapture
 * starts the capture through the processor and refreshes; refreshCapture compares the running
 * state with the flag kept from its last call, rewrites the panel's text and lays the body out
 * again when a capture begins or ends.
 */
#include "plugin/ui/editor/EditorShell.h"
#include "plugin/ui/editor/NurvoEditor.h"
#include "plugin/ui/lanes/BoxButton.h"
#include "plugin/ui/lanes/DropPanel.h"
#include "plugin/ui/lanes/LaneEditing.h"
#include "zvui/host/ScopedTreeLock.h"

#include <cmath>

namespace nurvo::ui
{

namespace
{

// Whole seconds as minutes and two-digit seconds: 75.9 gives 1:15 and 5 gives 0:05. Negative,
// infinite and NaN input gives 0:00, since casting an infinity or NaN to an integer is undefined.
std::string captureTime(double seconds)
{
    const auto whole = seconds > 0.0 && std::isfinite(seconds) ? static_cast<long long>(seconds) : 0LL;
    const long long minutes = whole / 60;
    const long long rest = whole % 60;
    return std::to_string(minutes) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

} // namespace

void NurvoEditor::refreshCapture()
{
    // Comes before the state is read, so whatever it changes already counts in this pass.
    processor.finishCapture();
    const capture::CaptureState state = processor.captureRecorder.state();
    const bool wasCapturing = capturing;
    capturing = captureRunning();

    if (capturing)
    {
        const bool waiting = state == capture::CaptureState::armed;
        // The standalone program has no DAW transport to wait for: it records the audio input at once.
        const bool standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
        const std::string title =
            waiting ? (standalone ? "Waiting for audio" : "Waiting for play")
                    : "Capturing " + captureTime(processor.captureRecorder.recordedSeconds());
        // The running title shows whole seconds, so this test also spares wrapping the body text
        // again on passes within the same second.
        if (title != lastCaptureTitle)
        {
            lastCaptureTitle = title;
            view.dropPanel->setTitle(title);
            const char* body =
                standalone ? (waiting ? "There is no DAW here: Nurvo records the audio input as soon as it runs. "
                                        "Check the input in Options, Audio/MIDI Settings."
                                      : "Nurvo records the audio input. Press STOP, and Nurvo finds the notes.")
                           : (waiting ? "Press play in your DAW. Nurvo listens to this track until you stop, or "
                                        "until a loop comes round."
                                      : "Stop your DAW, or press STOP, and Nurvo finds the notes.");
            view.dropPanel->setLines(textMeasure.wrapLines(body));
        }
    }
    if (capturing != wasCapturing)
    {
        // Forgetting the title makes the next pass of a running capture write the panel's text
        // again, even if the title comes out the same.
        lastCaptureTitle.clear();
        if (!capturing && shownSnapshot != nullptr)
            showSnapshot();
        layoutBody();
    }

    const bool working = shownSnapshot != nullptr && (shownSnapshot->status == SessionStatus::Reading
                                                      || shownSnapshot->status == SessionStatus::Analysing);
    for (BoxButton* button : {view.capture, view.panelCapture})
        button->setEnabled(capturing || !working);
}

void NurvoEditor::beginCapture()
{
    if (closing)
        return;
    zvui::jucehost::ScopedTreeLock lock(*hostShell);
    if (editing && editing->keyboardMode)
        editing->dropKeyboardFocus();
    processor.startCapture();
    refresh();
}

} // namespace nurvo::ui
