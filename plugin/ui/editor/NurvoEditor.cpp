#include "plugin/ui/editor/NurvoEditor.h"

#include "plugin/ui/lanes/EditorTooltipWindow.h"
#include "settings/SettingsMenu.h"
#include "settings/TextSizes.h"
#include "plugin/ui/editor/DragAnswer.h"
#include "plugin/ui/editor/EditorShell.h"
#include "plugin/ui/editor/PresetDialog.h"
#include "plugin/ui/lanes/AudioStrip.h"
#include "plugin/ui/lanes/BarRuler.h"
#include "plugin/ui/lanes/DropPanel.h"
#include "plugin/ui/lanes/LaneEditing.h"
#include "plugin/ui/lanes/LaneView.h"
#include "plugin/ui/lanes/ResizeGrip.h"
#include "plugin/ui/lanes/TooltipLook.h"
#include "zvui/host/HostWindowFocus.h"
#include "zvui/host/ScopedTreeLock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace nurvo::ui
{

namespace
{

constexpr int designWidth = 1000;
constexpr int designHeight = 620;
constexpr int tooltipDelayMs = 700;

zvui::jucehost::EditorConfig shellConfig()
{
    zvui::jucehost::EditorConfig config;
    config.designWidth = static_cast<float>(designWidth);
    config.designHeight = static_cast<float>(designHeight);
    config.renderPreference = zvui::RenderPreference::Automatic;
    config.frameRate = 60.0f;
    config.productName = "Nurvo";
    config.productVersion = "0.11.16";
    config.background = 0xff100907u; // ARGB 0xff070910 as a toolkit word
    config.renderWhileHidden = true;
    config.nativeSize = true;
    config.clipSurface = true;
    config.renderThread = true;
    config.coveredRepaintGate = true;
    config.sharedRenderThread = false;
    config.skipUnchanged = true;
    config.extendedKeys = true;
    return config;
}

bool recorderBusy(capture::CaptureState state)
{
    return state == capture::CaptureState::armed || state == capture::CaptureState::recording
           || state == capture::CaptureState::finishing;
}

bool anySupported(const juce::StringArray& files)
{
    for (const juce::String& path : files)
        if (isSupportedAudioFile(juce::File(path)))
            return true;
    return false;
}

} // namespace

NurvoEditor::NurvoEditor(NurvoProcessor& owner)
    : AudioProcessorEditor(owner), processor(owner), parameters(owner.parameters)
{
    hostShell = std::make_unique<Shell>(shellConfig());

    setOpaque(true);
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    hostShell->setWantsKeys(false);
    hostShell->setMouseClickGrabsKeyboardFocus(false);

    {
        zvui::jucehost::ScopedTreeLock lock(*hostShell);
        buildViews();
    }
    addAndMakeVisible(*hostShell);

    tooltipLook = std::make_unique<TooltipLook>([] { return zv::settings::textSizeIndex(); });
    tooltipWindow = std::make_unique<EditorTooltipWindow>(*this, tooltipDelayMs);
    tooltipWindow->setMouseClickGrabsKeyboardFocus(false);
    tooltipWindow->setLookAndFeel(tooltipLook.get());
    tooltipWindow->windowShows = [this]
    {
        auto* peer = getPeer();
        return peer != nullptr && zvui::jucehost::isWindowViewable(peer->getNativeHandle());
    };
    hostShell->tooltipProvider = [this](zvui::Point point) { return juce::String::fromUTF8(tooltipFor(point).c_str()); };

    hostTick = std::make_unique<HostTick>([this] { tick(); });
    {
        zvui::jucehost::ScopedTreeLock lock(*hostShell);
        refresh();
    }
    hostTick->startTimer(1000 / 30);

    // JUCE's resize limits resize the still empty editor to the minimum and lay it out: that size is the
    // editor's own, not the user's, so it must not be remembered.
    applyingSavedSize = true;
    setResizable(true, true);
    {
        zvui::jucehost::ScopedTreeLock lock(*hostShell);
        view.grip = &hostShell->rootView().emplaceChild<ResizeGrip>();
        view.grip->setInteractive(false);
    }
    setResizeLimits(500, 310, 2000, 1240);
    getConstrainer()->setFixedAspectRatio(static_cast<double>(designWidth) / designHeight);
    relayout();
    restoreSavedSize();
}

void NurvoEditor::tick()
{
    if (closing)
        return;
    if (zv::settings::textSizeRevision.load() != textRevisionLaidOut)
        relayout();
    releaseFocusAfterAbout();
    keepFocusForModalView();
    // A host may hide or close its window around the editor and keep the editor: the tip is a desktop
    // window of its own and would stay over the host.
    tooltipWindow->hideWhileTheEditorIsHidden();
    {
        zvui::jucehost::ScopedTreeLock lock(*hostShell);
        refresh();
    }
    hostShell->writeSnapshotWhenAsked();
}

void NurvoEditor::restoreSavedSize()
{
    applyingSavedSize = true;
    setSize(designWidth, designHeight);
    const int processorWidth = processor.editorWidth.load();
    const int width = processorWidth >= 1 ? processorWidth : settingsMenu->savedEditorWidth();
    if (width >= 1 && width != getWidth())
        settingsMenu->applyWidth(width);
    applyingSavedSize = false;
    if (processorWidth < 1)
        processor.editorWidth.store(std::max(getWidth(), 0));
}

NurvoEditor::~NurvoEditor()
{
    closing = true;
    processor.stopPreview();

    hostShell->clearHooks();
    processor.hiddenLanes.store(0);
    tooltipWindow->setLookAndFeel(nullptr);
    tooltipWindow.reset();

    hostShell->beginTeardown();
    hostTick->stopTimer();
    audioChooser.reset();
    // A drag that is still running becomes its undo step now, while the views it refreshes still exist.
    endOpenGestures();

    {
        zvui::jucehost::ScopedTreeLock lock(*hostShell);
        settingsMenu.reset();
        for (LaneView* lane : view.lanes)
            lane->input = nullptr;
        view.ruler->input = nullptr;
        view.audioStrip->input = nullptr;
        hostShell->rootView().removeAllChildren();
        view = {};
    }

    headerTitle.clear();
    measuredWidths.clear();
    shownSnapshot.reset();
    lastRawSnapshot.reset();
    editing.reset();
    gestures.clear();
    tooltipLook.reset();
    paramsBefore.clear();
    hostTick.reset();
    hostShell.reset();
}

void NurvoEditor::paint(juce::Graphics& g)
{
    // The shell covers the whole editor; this only shows while it has no frame yet.
    g.fillAll(juce::Colour(0xff070910u));
}

void NurvoEditor::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    if (width <= 0 || height <= 0 || hostShell == nullptr)
        return;
    if (!applyingSavedSize)
    {
        settingsMenu->noteEditorWidth(width);
        processor.editorWidth.store(std::max(width, 0));
    }
    hostShell->setBounds(getLocalBounds());
    zvui::jucehost::ScopedTreeLock lock(*hostShell);
    layout();
}

bool NurvoEditor::captureRunning() const
{
    return recorderBusy(processor.captureRecorder.state());
}

bool NurvoEditor::isInterestedInFileDrag(const juce::StringArray&)
{
    return !closing;
}

bool NurvoEditor::takesFileDrop(const juce::StringArray& files) const
{
    return !closing && !captureRunning() && anySupported(files);
}

void NurvoEditor::fileDragEnter(const juce::StringArray& files, int, int)
{
    // The framework moves the drag right after it enters, and the move answers the source.
    answeredDragAt.reset();
    if (!closing)
        setDropHighlight(takesFileDrop(files));
}

void NurvoEditor::fileDragMove(const juce::StringArray& files, int x, int y)
{
    if (closing)
        return;
    const bool taken = takesFileDrop(files);
    // The framework moves the drag once more, to where it was, as it drops: that one has been answered.
    if (!answeredDragAt || *answeredDragAt != juce::Point<int>(x, y))
        answerFileDrag(*this, taken);
    answeredDragAt = juce::Point<int>(x, y);
    setDropHighlight(taken);
}

void NurvoEditor::fileDragExit(const juce::StringArray&)
{
    answeredDragAt.reset();
    if (!closing)
        setDropHighlight(false);
}

void NurvoEditor::filesDropped(const juce::StringArray& files, int, int)
{
    if (closing)
        return;
    const bool taken = takesFileDrop(files);
    answeredDragAt.reset();
    zvui::jucehost::ScopedTreeLock lock(*hostShell);
    setDropHighlight(false);
    if (!taken)
        return;
    std::vector<juce::File> dropped;
    for (const juce::String& path : files)
        dropped.emplace_back(path);
    openFiles(dropped);
    refresh();
}

void NurvoEditor::setDropHighlight(bool on)
{
    zvui::jucehost::ScopedTreeLock lock(*hostShell);
    if (view.dropPanel != nullptr)
        view.dropPanel->setHighlighted(on);
}

float NurvoEditor::scale() const
{
    return getWidth() > 0 ? static_cast<float>(getWidth()) / designWidth : 1.0f;
}

float NurvoEditor::textScale() const
{
    return zv::settings::textScale();
}

bool NurvoEditor::modalViewOpen() const
{
    return (settingsMenu != nullptr && settingsMenu->isAboutOpen())
           || (view.presetDialog != nullptr && view.presetDialog->isOpen());
}

void NurvoEditor::holdFocusForAbout()
{
    aboutHoldsFocus = true;
    hostShell->setWantsKeys(true);
}

bool NurvoEditor::insideHost() const
{
    return processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone &&
           processor.wrapperType != juce::AudioProcessor::wrapperType_Undefined;
}

void NurvoEditor::controlKeys(bool pressedOnControl)
{
    // In the standalone program a pressed fader or chip takes the keys for its arrow keys, until a press
    // elsewhere or Escape. Inside a host the window system's keyboard is the host's: taking it on a click
    // would take Space and the host's other shortcuts from the musician, and the host hands no keys on to a
    // plug-in's view, so there a control has its keys only while the lanes' keyboard editing holds them.
    if (pressedOnControl && !insideHost())
    {
        if (!controlHoldsKeys || !hostShell->hasKeyboardFocus(true))
        {
            controlHoldsKeys = true;
            hostShell->setWantsKeys(true);
            hostShell->takeKeyboardFocus();
        }
        return;
    }
    if (!controlHoldsKeys)
        return;
    controlHoldsKeys = false;
    if (editing && editing->keyboardMode)
        return;
    hostShell->inputRouter().clearFocus(zvui::FocusReason::Programmatic);
    hostShell->releaseKeyboardFocus();
}

void NurvoEditor::keepFocusForModalView()
{
    // A window manager gives the window its focus back after a popup menu has gone, and the framework then
    // hands it to the component that had it before the menu: the window itself. The dialog or About that the
    // menu's choice opened meanwhile would have no keys; the focus is taken back from our own window, never
    // from anything outside it.
    if (!modalViewOpen() || !hostShell->getWantsKeyboardFocus() || hostShell->hasKeyboardFocus(true)
        || !hostShell->isShowing())
        return;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || !focused->isParentOf(hostShell.get()))
        return;
    hostShell->takeKeyboardFocus();
    // Losing the focus cleared the view tree's; the dialog starts again where it opened.
    zvui::jucehost::ScopedTreeLock lock(*hostShell);
    if (view.presetDialog != nullptr && view.presetDialog->isOpen())
        view.presetDialog->focusFirst();
    else
        settingsMenu->focusAbout();
}

void NurvoEditor::releaseFocusAfterAbout()
{
    if (!aboutHoldsFocus || modalViewOpen())
        return;
    aboutHoldsFocus = false;
    // Keyboard editing of the lanes keeps the focus it had.
    if (editing && editing->keyboardMode)
        return;
    hostShell->releaseKeyboardFocus();
}

float NurvoEditor::parameterValue(const char* id, float fallback) const
{
    const std::atomic<float>* value = parameters.getRawParameterValue(id);
    return value != nullptr ? value->load() : fallback;
}

void NurvoEditor::useClock(std::function<std::int64_t()> testClock)
{
    clock = std::move(testClock);
}

std::int64_t NurvoEditor::now() const
{
    if (clock)
        return clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace nurvo::ui
