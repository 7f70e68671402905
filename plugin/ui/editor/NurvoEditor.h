#pragma once

#include "engine/analysis/Part.h"
#include "plugin/edit/Key.h"
#include "plugin/engine/SessionRecords.h"
#include "plugin/processor/NurvoProcessor.h"
#include "plugin/ui/editor/EditorMenus.h"
#include "plugin/ui/editor/EditorViews.h"
#include "plugin/ui/editor/OpenAudio.h"
#include "plugin/ui/editor/PresetMenu.h"
#include "plugin/ui/editor/TextMeasure.h"
#include "presets/controller/PresetStatus.h"
#include "settings/MenuRow.h"
#include "zvui/core/Geometry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zvui::components
{
class ValueControl;
}

namespace zv::settings
{
class SettingsMenu;
struct ProductConfig;
} // namespace zv::settings

namespace nurvo::ui
{

class EditorTooltipWindow;
class FooterChip;
class FooterToggle;
class LaneEditing;
struct ParamGesture;
class TooltipLook;

// A parameter by id and the plain value it is to take.
struct ParameterValue
{
    juce::String id;
    float value = 0.0f;
};

// The settings menu's configuration for this product; the editor adds its own rows to it.
zv::settings::ProductConfig makeProductConfig();

// The product's editor: the one window content of the standalone program and the plug-in. It owns the
// host component that draws its view tree, polls the processor's session thirty times a second and
// hands what it sees to the views. Message thread only; every change of the view tree happens under the
// shell's tree lock. The framework deletes it before the processor.
class NurvoEditor : public juce::AudioProcessorEditor, public juce::FileDragAndDropTarget
{
  public:
    class Shell;
    class HostTick;

    explicit NurvoEditor(NurvoProcessor& processor);
    ~NurvoEditor() override;
    NurvoEditor(const NurvoEditor&) = delete;
    NurvoEditor& operator=(const NurvoEditor&) = delete;

    void resized() override;
    void paint(juce::Graphics& g) override;

    // Files dropped on the window: refused while a capture runs; the first one that loads wins. The editor
    // is one component to the framework, which looks for a drop target again only after a drop it delivered
    // or a drag that left: so every file drag is delivered here, and the editor refuses what it does not take
    // (to the drag's source too) instead of the framework.
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    // Whether a drop of these files now would be taken: audio among them and no capture running.
    bool takesFileDrop(const juce::StringArray& files) const;

    // What the 30 Hz timer runs: a relayout after a text-size change, then refresh.
    void tick();
    // Everything the tick brings up to date; also called after a button changed something.
    void refresh();
    // Adopts a new session snapshot and rebuilds the view snapshot when something it shows changed.
    void syncSnapshot();
    // Text size applied to the tree, labels measured, texts and layout refreshed.
    void relayout();
    void layout();
    void layoutBody();
    void showSnapshot();
    void refreshUndoButtons();
    void refreshModeButtons();
    void refreshCapture();
    void updatePlayhead();
    std::string keyChipText() const;
    // The hover text at a point of the shell (pixels); "" for none.
    std::string tooltipFor(zvui::Point point);

    // Menus and presets. Menus open asynchronously; their choices arrive later from the message loop and are
    // dropped once the editor is closing.
    enum class Menu : int
    {
        Quantize = 0,
        Key = 1,
        SoundVocals = 2,
        SoundMusic = 3,
        SoundBass = 4,
    };
    // Anchor in the editor's pixels.
    void showChoiceMenu(Menu menu, zvui::Rect anchor);
    std::vector<ChoiceItem> choiceItems(Menu menu) const;
    std::vector<ChoiceItem> soundItems(int lane) const;
    // Sets the menu's parameter to result - 1, as one undo step.
    void applyChoice(Menu menu, int result);
    // At: lane-local design units.
    void showLaneMenu(int lane, zvui::Point at);
    void runLaneMenuResult(int lane, int result);
    void showPresetMenu();
    std::vector<PresetMenuRow> presetMenuRows() const;
    void runPresetMenuResult(int id);
    void addProductRows(std::vector<zv::settings::Row>& rows);
    void runProductRow(int id);
    // The popups as they would open now (tests look at them).
    juce::PopupMenu makeChoiceMenu(Menu menu) const;
    juce::PopupMenu makeLaneMenu(int lane) const;
    juce::PopupMenu makePresetMenu();
    // The screen point the lane menu opens at.
    juce::Point<int> laneMenuPoint(int lane, zvui::Point at) const;

    // Preset actions: they ask through the dialog and run the controller one message later.
    void askPresetName(bool rename);
    void commitPresetName(bool rename, std::string proposed, std::string entered);
    void confirmDeletePreset();
    void confirmReplacePreset(const std::string& name);
    void runPresetAction(std::function<void()> action);
    void presetsChanged();
    void showPresetStatus(const char* title, presets::PresetStatus status);
    // After a confirmed action: the confirmation closes, and a failure shows under `failureTitle`.
    void finishConfirmedAction(const char* failureTitle, presets::PresetStatus status);

    // Parameter changes as one undo step each: the step opens with the outermost begin and records, under
    // the label, every parameter that moved once the outermost end comes.
    void beginParamStep();
    void endParamStep(const std::string& label);
    // One undoable step setting these parameters (unknown ids are skipped), labelled with the first one's name.
    void applyParameterValues(const std::vector<ParameterValue>& values);
    // Channel 0 Audio, 1 Vocals, 2 Music, 3 Bass.
    void toggleMute(int channel);
    void toggleSolo(int channel);
    void setTempoAuto(bool on);
    void setFollowHost(bool on);
    // The tempo chip's drag begins: in AUTO mode the detected tempo becomes the manual one first.
    void takeDetectedTempo(ParamGesture& tempo);
    void refreshMixer();

    void chooseSplitMode(SplitMode mode);
    void applySplitMode(SplitMode mode);
    void chooseTestModel(int model);
    void applyTestModel(int model);

    // Read by tests and tools.
    Shell& shell() { return *hostShell; }
    const EditorViews& views() const { return view; }
    LaneEditing* laneEditing() { return editing.get(); }
    zv::settings::SettingsMenu& settings() { return *settingsMenu; }
    std::shared_ptr<const SessionSnapshot> viewSnapshot() const { return shownSnapshot; }
    std::uint64_t viewSnapshotCount() const { return viewSnapshotCounter; }
    bool isCapturing() const { return capturing; }
    bool isClosing() const { return closing; }
    const std::array<float, 3>& laneHeights() const { return heights; }
    // Steady-clock nanoseconds for the progress texts; tests hand in their own clock.
    void useClock(std::function<std::int64_t()> clock);
    // The OPEN AUDIO buttons' chooser; without one the system's opens.
    void useAudioChooser(AudioChooserFactory factory);
    // Opens a chooser in place of any open one; the chosen file is loaded as a new file.
    void requestOpenAudio();
    // Loads the first of the files that loads, as a new file; when one that does not decode was refused so as
    // to keep the open work, the dialog says so. True when one loaded. Callers hold the tree lock.
    bool openFiles(const std::vector<juce::File>& files);
    // The dialog for a file refused in favour of the open work on `kept`.
    void showOpenRefusal(const juce::File& refused, const std::string& sentence, const juce::File& kept);

    // Starts the system's drag of one file; `finished` runs when the drag ended. False when it did not start.
    using MidiDragStarter = std::function<bool(const juce::File&, std::function<void()> finished)>;
    void useMidiDragStarter(MidiDragStarter starter);
    // Writes the part's MIDI file (all parts without one) into the processor's temporary folder and drags it
    // out; false, with nothing written, unless a ready analysis has notes to export there. A file that cannot
    // be written is reported in the dialog.
    bool beginMidiDrag(std::optional<Part> part);
    // Clears the dragging look of the lanes' MIDI buttons and the pill.
    void endMidiDrag();
    // The last file a drag handed over.
    const std::optional<juce::File>& lastDraggedFile() const { return draggedFile; }

  private:
    void buildViews();
    void buildLaneEditing();
    void measureLabels();
    void layoutTopRow(float s, bool ready);
    void layoutMixerRow(int row, float y, bool visible);
    void buildMixer();
    void buildFooter();
    std::shared_ptr<ParamGesture> bindParameter(zvui::components::ValueControl& control, const char* id,
                                                std::string stepLabel);
    FooterChip* makeChip(const char* label, const char* id, const char* stepLabel, const char* tooltip);
    FooterToggle* makeToggle(const char* label, const char* tooltip, std::function<void()> click);
    void measureFooter();
    void layoutFooter(float s);
    void refreshFooter();
    void refreshTempo();
    void endOpenGestures();
    float scale() const;
    float textScale() const;
    // A dialog-like view covers the editor: the lanes keep out of keys and pointer presses meanwhile.
    bool modalViewOpen() const;
    // About takes the keys while it shows, even when the editor does not want them otherwise; the tick gives
    // them back once it closed.
    void holdFocusForAbout();
    void releaseFocusAfterAbout();
    // While the dialog or About shows, takes the keys back from the editor's own window.
    void keepFocusForModalView();
    // After a press: a fader or chip it focused takes the keys (outside a host), a press elsewhere lets them go.
    void controlKeys(bool pressedOnControl);
    bool insideHost() const;
    int bodyStatus() const;
    bool captureRunning() const;
    void setDropHighlight(bool on);
    // Whether a switch of split mode or test model would replace edited lanes of a ready analysis.
    bool switchLosesEdits() const;
    void askBeforeSwitching(std::string title, std::function<void()> apply);
    void beginCapture();
    void playClicked();
    void applyKey();
    void applyLaneVisibility(const std::array<bool, 3>& visible);
    void maintainProgress();
    float measureText(const TextFont& font, const std::string& text);
    std::int64_t now() const;
    void restoreSavedSize();
    float parameterValue(const char* id, float fallback) const;
    std::string presetTitle() const;
    void stepPreset(int direction);

    void openQuantizeChoices();
    void openKeyChoices();
    // Shows the popup in the glass look next to the screen area; the choice reaches the callback only while
    // the editor lives and is not closing, and never for a dismissed menu.
    void showPopup(juce::PopupMenu menu, juce::Rectangle<int> screenArea, std::function<void(int)> chosen);

    NurvoProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;

    std::unique_ptr<Shell> hostShell;
    std::unique_ptr<HostTick> hostTick;
    std::unique_ptr<zv::settings::SettingsMenu> settingsMenu;
    std::unique_ptr<TooltipLook> tooltipLook;
    std::unique_ptr<EditorTooltipWindow> tooltipWindow;
    std::unique_ptr<LaneEditing> editing;
    EditorViews view;

    bool capturing = false;
    std::array<bool, 3> lanesVisible{true, true, true};
    bool relayoutLanes = false;
    std::array<float, 3> heights{110.0f, 204.0f, 110.0f};
    std::array<int, 3> soundsSeen{-1, -1, -1};
    std::array<bool, 4> audibleSeen{true, true, true, true};

    // The parameter step that is open: its depth and every parameter's value when it opened.
    int paramStepDepth = 0;
    std::vector<std::pair<juce::RangedAudioParameter*, float>> paramsBefore;
    std::vector<std::shared_ptr<ParamGesture>> gestures;

    // The working card's notes progress as shown: it creeps towards the analysis's own during Single
    // analyses, and the tick and the status texts both move it.
    std::int64_t nextProgressTextAt = 0;
    float lastProgress = 0.0f;

    EditorMeasures measures;
    TextMeasure textMeasure;
    std::map<std::string, float> measuredWidths;
    int textRevisionLaidOut = -1;
    float summaryWidth = 0.0f;
    std::array<bool, 3> laneHeaderCrowded{};
    bool lastSingle = false;
    std::string lastCaptureTitle;

    std::shared_ptr<SessionSnapshot> shownSnapshot;
    std::shared_ptr<const SessionSnapshot> lastRawSnapshot;
    std::uint64_t editRevisionSeen = 0;
    std::uint64_t viewSnapshotCounter = 0;
    std::optional<nurvo::edit::Key> detectedKey;
    std::array<double, 4> rangeStateSeen{};
    bool rangeSeen = false;
    std::string headerTitle;

    bool startSystemFileDrag(const juce::File& file, std::function<void()> finished);
    // A drag whose file could not be written says so in the editor's dialog instead of doing nothing.
    void showMidiDragFailure(const juce::File& folder);
    MidiDragStarter dragStarter;
    std::optional<juce::File> draggedFile;

    AudioChooserFactory chooserFactory;
    std::unique_ptr<AudioChooser> audioChooser;
    std::uint64_t chooserSerial = 0;

    // Where the running file drag was last answered to its source, in the editor's pixels.
    std::optional<juce::Point<int>> answeredDragAt;
    bool closing = false;
    bool applyingSavedSize = false;
    bool aboutHoldsFocus = false;
    // A pressed fader or chip holds the keys (the standalone program).
    bool controlHoldsKeys = false;
    std::function<std::int64_t()> clock;
};

} // namespace nurvo::ui
