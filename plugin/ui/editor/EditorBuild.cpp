/*
 * Creates the editor's views as children of the shell's root view and connects them to the
 * processor, the settings menu and the lane editing. Layout and visibility are mostly left to the
 * layout code, so several controls start hidden. User actions run through callbacks that check the
 * closing flag before they act, change the processor or its edit session, and then refresh or sync
 * what is shown. Lane editing is built last, because it needs the lanes, the ruler, the audio
 * strip and the undo buttons; it gets at the editor through a table of callbacks, and the shell's
 * key and pointer hooks lead into it.
 */
#include "plugin/engine/EngineLink.h"
#include "plugin/processor/ParameterLayout.h"
#include "plugin/ui/editor/EditorLook.h"
#include "plugin/ui/editor/EditorShell.h"
#include "plugin/ui/editor/NurvoEditor.h"
#include "plugin/ui/editor/PresetDialog.h"
#include "plugin/ui/lanes/AudioStrip.h"
#include "plugin/ui/lanes/BarRuler.h"
#include "plugin/ui/lanes/BoxButton.h"
#include "plugin/ui/lanes/DragPill.h"
#include "plugin/ui/lanes/DropPanel.h"
#include "plugin/ui/lanes/FooterToggle.h"
#include "plugin/ui/lanes/LaneEditing.h"
#include "plugin/ui/lanes/LaneView.h"
#include "plugin/ui/lanes/SessionBoard.h"
#include "plugin/ui/lanes/WorkingCard.h"
#include "settings/SettingsMenu.h"
#include "zvui/components/Backdrop.h"
#include "zvui/components/Buttons.h"
#include "zvui/components/FooterStrip.h"
#include "zvui/components/HeaderBar.h"
#include "zvui/components/ValueControl.h"

#include <algorithm>
#include <cmath>

namespace nurvo::ui
{

namespace
{

using zvui::components::StripButton;

constexpr std::array<uint32_t, 3> laneAccents{0xffc9a2ffu, 0xffecbc2au, 0xff8fd48au};
constexpr const char* presetTooltip = "Presets: the note settings and the lanes' sounds. Click for the list.";

// The root keeps the new view as its child; the pointer returned here doesn't own it and must not
// be deleted.
template <typename ViewType, typename... Arguments> ViewType* add(zvui::View& root, Arguments&&... arguments)
{
    return &root.emplaceChild<ViewType>(std::forward<Arguments>(arguments)...);
}

BoxButton* addBox(zvui::View& root, const char* text, int icon, const char* tooltip)
{
    auto* button = add<BoxButton>(root, text);
    button->iconKind = icon;
    if (tooltip != nullptr)
        button->setTooltip(tooltip);
    return button;
}

// Strip buttons start hidden, and layoutBody shows them only when a session is ready. They can't
// take the focus, so a click on one doesn't move it there.
StripButton* addStripButton(zvui::View& root, const char* text, int32_t mode)
{
    auto* button = add<StripButton>(root, text, mode);
    button->setLook(editorLook());
    button->setFocusable(false);
    button->setVisible(false);
    return button;
}

} // namespace

void NurvoEditor::buildViews()
{
    zvui::View& root = hostShell->rootView();
    // The settings callbacks hold this pointer instead of a bare this: it turns null when the
    // editor is deleted, so a callback that runs later finds out and does nothing.
    const juce::Component::SafePointer<NurvoEditor> self(this);
    // Button callbacks run inside the host's event dispatch, which holds the tree lock.
    const auto guarded = [this](std::function<void()> action)
    {
        // The action is moved into the returned callback, which keeps its own copy after
        // buildViews has returned. The closing flag is read at each click, not when the callback
        // is made.
        return [this, action = std::move(action)]
        {
            if (!closing)
                action();
        };
    };

    view.backdrop = add<zvui::components::Backdrop>(root, backdropConfig());
    view.board = add<SessionBoard>(root);
    view.dropPanel = add<DropPanel>(root);
    view.dropPanel->setTitle("Drop audio here");
    view.audioStrip = add<AudioStrip>(root);
    for (int lane = 0; lane < 3; ++lane)
        view.lanes[static_cast<std::size_t>(lane)] = add<LaneView>(root, lane);
    view.ruler = add<BarRuler>(root);
    view.workingCard = add<WorkingCard>(root);

    view.drawButton = addStripButton(root, "DRAW", StripButton::toggleMode);
    view.drawButton->setTooltip("Draw notes with the mouse (B). Click a note to delete it.");
    view.drawButton->onToggle = [this](bool on)
    {
        if (!closing && editing)
            editing->setDrawMode(on);
    };
    view.undoStripButton = addStripButton(root, "UNDO", StripButton::pushMode);
    view.undoStripButton->onClick = guarded(
        [this]
        {
            if (editing)
                editing->undo();
        });

    view.undo = addBox(root, "Undo", 0, nullptr);
    view.undo->setArrow(1);
    view.redo = addBox(root, "Redo", 0, nullptr);
    view.redo->setArrow(2);
    // Undo and redo go through the lane editing while it allows edits, and straight to the
    // processor's edit session otherwise, so the header buttons still work when no lane can be
    // edited. The lambda holds only this, so both buttons can copy it and outlive the local
    // variable.
    const auto history = [this](bool forward)
    {
        if (editing && editing->editingAllowed())
            forward ? editing->redo() : editing->undo();
        else
            forward ? processor.editSession.redo() : processor.editSession.undo();
        refresh();
        refreshUndoButtons();
    };
    view.undo->onClick = guarded([history] { history(false); });
    view.redo->onClick = guarded([history] { history(true); });
    // Without focus of their own, these buttons leave it where it was, so undoing doesn't take the
    // keys away from a lane. keepsLaneFocus below covers the pointer side of the same rule.
    for (BoxButton* button : {view.undo, view.redo})
        button->setFocusable(false);

    headerTitle = presetTitle();
    view.header = add<zvui::components::HeaderBar>(root, headerConfig(headerTitle));
    view.header->logo().setEnabled(false);
    view.header->logo().setInteractive(false);
    for (auto* button : {&view.header->previousButton(), &view.header->nextButton()})
        button->setLook(presetArrowLook());
    for (auto* button :
         {&view.header->previousButton(), &view.header->presetButton(), &view.header->nextButton()})
        button->setTooltip(presetTooltip);
    view.header->onPresetStep = [this](int direction)
    {
        if (!closing)
            stepPreset(direction);
    };
    view.header->onPresetClicked = [this]
    {
        if (!closing)
            showPresetMenu();
    };

    // The settings menu copies its configuration: the product rows are set before it is made.
    zv::settings::ProductConfig config = makeProductConfig();
    config.extendRows = [self](std::vector<zv::settings::Row>& rows)
    {
        if (self != nullptr && !self->closing)
            self->addProductRows(rows);
    };
    config.onProductChoice = [self](int id)
    {
        if (self != nullptr)
            self->runProductRow(id);
    };
    settingsMenu = std::make_unique<zv::settings::SettingsMenu>(std::move(config), *this, *hostShell);
    settingsMenu->onTextSizeChanged = [self]
    {
        if (self != nullptr && !self->closing)
            self->relayout();
    };
    settingsMenu->onAboutShown = [self]
    {
        if (self != nullptr && !self->closing)
            self->holdFocusForAbout();
    };
    view.header->onSettingsClicked = [this]
    {
        if (!closing)
            settingsMenu->show(view.header->settingsButton().absoluteBounds(), nullptr);
    };

    view.openAudio = addBox(root, "Open Audio", 2, "Open an audio file");
    view.panelOpenAudio = addBox(root, "Open Audio", 0, "Open an audio file");
    for (BoxButton* button : {view.openAudio, view.panelOpenAudio})
        button->onClick = guarded([this] { requestOpenAudio(); });

    view.cancel = addBox(root, "Cancel", 0, nullptr);
    view.cancel->onClick = guarded(
        [this]
        {
            if (captureRunning())
                processor.cancelCapture();
            else
                processor.applyPendingChanges();
            refresh();
        });

    constexpr const char* captureTooltip =
        "Record what this track plays, no file needed: press CAPTURE and play the part in your DAW. Nurvo stops "
        "when it detects the loop returning to the start. If your host doesn't report the loop, press STOP.";
    view.capture = addBox(root, "Capture", 3, captureTooltip);
    view.panelCapture = addBox(root, "Capture", 0, captureTooltip);
    for (BoxButton* button : {view.capture, view.panelCapture})
        button->onClick = guarded([this] { beginCapture(); });

    view.tryAgain = addBox(root, "Try Again", 0, "Download the engine again and find the notes in this file");
    view.tryAgain->onClick = guarded(
        [this]
        {
            processor.retryAnalysis();
            refresh();
        });
    view.stop = addBox(root, "Stop", 0, "Stop capturing and find the notes");
    view.stop->onClick = guarded(
        [this]
        {
            processor.stopCapture();
            refresh();
        });

    view.single = addBox(root, "Single", 4, "Nurvo Engine 1.0  |  Analyse one instrument locally.");
    view.single->onClick = guarded([this] { chooseSplitMode(SplitMode::Single); });
    view.multi = addBox(root, "Multi", 5, "A mix: Nurvo splits it into vocals, music and bass (drums are left out).");
    view.multi->onClick = guarded([this] { chooseSplitMode(SplitMode::Multi); });
    // The three test model buttons take icons 6 to 8 and start hidden. layoutTopRow shows them in
    // place of Single and Multi while the processor has a test model target.
    for (int model = 0; model < 3; ++model)
    {
        BoxButton* button =
            addBox(root, engine::EngineLink::testModelName(model), 6 + model, engine::EngineLink::testModelDescription(model));
        button->setVisible(false);
        button->onClick = guarded([this, model] { chooseTestModel(model); });
        view.testModels[static_cast<std::size_t>(model)] = button;
    }

    view.play = addBox(root, "Play", 1, "Play the file and the notes. Click in the waveform to choose where to start.");
    view.play->onClick = guarded([this] { playClicked(); });
    view.dragAll = add<DragPill>(root, "Drag All MIDI");
    view.dragAll->onDragStart = [this] { beginMidiDrag(std::nullopt); };

    const juce::StringArray sounds = params::soundNames();
    // The lane index is also used as the Part value for the MIDI drag and, with 2 added, as the
    // Menu value: lane 0 opens menu 2 and lane 2 opens menu 4. Reordering either enum would make
    // these buttons act on the wrong lane.
    for (std::size_t lane = 0; lane < 3; ++lane)
    {
        BoxButton* midi = addBox(root, "MIDI", 0, nullptr);
        midi->setAccentColour(laneAccents[lane]);
        midi->onDragStart = [this, lane] { beginMidiDrag(static_cast<Part>(lane)); };
        view.laneMidi[lane] = midi;
        BoxButton* reset = addBox(root, "Reset", 0, nullptr);
        reset->setVisible(false);
        reset->onClick = guarded(
            [this, lane]
            {
                processor.editSession.resetLane(static_cast<int>(lane));
                syncSnapshot();
            });
        view.laneReset[lane] = reset;
        auto* toggle = add<FooterToggle>(root, "");
        toggle->setLabelWidth(0.0f);
        toggle->setTooltip("The sound this lane plays. Click to choose.");
        toggle->setVisible(false);
        toggle->onClick = guarded(
            [this, lane, toggle] { showChoiceMenu(static_cast<Menu>(2 + lane), toggle->absoluteBounds()); });
        view.soundToggles[lane] = toggle;
    }

    buildMixer();
    view.footer = add<zvui::components::FooterStrip>(root, footerConfig());
    view.footer->setTint({zvui::Colour::fromFramework(0xff11141bu), true});
    buildFooter();

    view.presetDialog = add<PresetDialog>(root);
    // The open dialog needs typed keys, so the shell asks for them and takes the focus if it is on
    // screen. Closing clears the focused view first and then gives the keyboard back, so no hidden
    // field goes on holding the focus.
    view.presetDialog->onOpenChanged = [this](bool shown)
    {
        if (closing)
            return;
        if (shown)
        {
            hostShell->setWantsKeys(true);
            if (hostShell->isShowing())
                hostShell->takeKeyboardFocus();
            return;
        }
        hostShell->inputRouter().clearFocus(zvui::FocusReason::Programmatic);
        hostShell->releaseKeyboardFocus();
    };

    // Has to come after the views above: it reads the pointers to the lanes, the ruler and the
    // audio strip without testing them.
    buildLaneEditing();
}

// Fills the callback table, creates the lane editing and then sets the shell's hooks. The
// callbacks hold a plain this, which is sound because the editor owns the editing object that
// keeps them.
void NurvoEditor::buildLaneEditing()
{
    LaneEditing::Host host;
    host.changed = [this]
    {
        if (!closing)
            syncSnapshot();
    };
    host.showMenu = [this](int lane, zvui::Point p) { showLaneMenu(lane, p); };
    host.openQuantizeChoices = [this] { openQuantizeChoices(); };
    // The point comes in design units while absoluteBounds is in pixels, so it is scaled up first:
    // at scale 1.5 the point (100, 20) is tested as (150, 30). A press on Undo or Redo then leaves
    // the lane's focus alone.
    host.keepsLaneFocus = [this](zvui::Point p)
    {
        const float s = scale();
        const zvui::Point pixels{p.x * s, p.y * s};
        for (const BoxButton* button : {view.undo, view.redo})
            if (button != nullptr && button->absoluteBounds().contains(pixels))
                return true;
        return false;
    };
    host.keyboardModeChanged = [this](bool on)
    {
        if (on)
        {
            hostShell->setWantsKeys(true);
            hostShell->takeKeyboardFocus();
        }
        else
            hostShell->releaseKeyboardFocus();
    };
    host.quantizeGrid = [this]
    {
        // The position in this table is the parameter's choice index: 3 gives 0.25 and 5 gives a
        // third. The value is rounded to the nearest index and held to 0 to 6, so the list must
        // keep the order of the parameter's choices.
        static constexpr double grids[] = {0.0, 1.0, 0.5, 0.25, 0.125, 1.0 / 3.0, 1.0 / 6.0};
        const float choice = parameterValue("quantize", 0.0f);
        return grids[std::clamp(static_cast<int>(std::lround(choice)), 0, 6)];
    };
    host.textWidth = [this](const std::string& text) { return measureText({10.5f, 600, 0.0f}, text); };
    // Looks the view up at each call and gives null for a lane outside 0 to 2, so callers must
    // expect null.
    host.laneView = [this](int lane) -> LaneView*
    { return lane >= 0 && lane <= 2 ? view.lanes[static_cast<std::size_t>(lane)] : nullptr; };
    // The single rule for when notes can be changed: a ready session and no capture running. The
    // undo buttons ask it too, through the editing object.
    host.editingAllowed = [this]
    { return !capturing && shownSnapshot != nullptr && shownSnapshot->status == SessionStatus::Ready; };
    host.seek = [this](double beat, bool commit)
    {
        if (shownSnapshot == nullptr || shownSnapshot->status != SessionStatus::Ready)
            return;
        // Turns a beat on the lanes into seconds of the preview, taking off the lead beats. With 2
        // lead beats at 120 bpm, beat 10 becomes (10 - 2) * 60 / 120 = 4 seconds. A tempo of zero
        // or less counts as 120, which keeps the division valid.
        const double bpm = shownSnapshot->bpm > 0.0 ? shownSnapshot->bpm : 120.0;
        processor.setPreviewPosition((beat - shownSnapshot->leadBeats) * 60.0 / bpm, commit);
    };
    host.audition = [this](int lane, int pitch, int velocity)
    {
        // The lane is clamped before it picks the sound, so an odd index can't read past the three
        // choices.
        const int sound = processor.soundChoices()[static_cast<std::size_t>(std::clamp(lane, 0, 2))];
        processor.previewPlayer.audition(pitch, velocity, sound, static_cast<std::uint64_t>(lane + 1));
    };

    // The shell's hooks further down use editing without a null test, apart from those that return
    // early, so it must exist before they are set.
    editing = std::make_unique<LaneEditing>(processor.editSession, std::move(host));
    editing->isKeyDown = [](char key) { return juce::KeyPress::isKeyCurrentlyDown(key); };
    // The views get a plain pointer to the editing object, which the editor owns. If that object
    // is ever replaced, these pointers have to be set again.
    for (LaneView* lane : view.lanes)
        lane->input = editing.get();
    view.ruler->input = editing.get();
    view.audioStrip->input = editing.get();
    // The heights match the base heights of the idle layout and add up to 424, which is the space
    // between the top row at 104 and the ruler at 528. The edit session is told one unit less for
    // each lane.
    heights = {110.0f, 204.0f, 110.0f};
    processor.editSession.setLaneHeights(109.0f, 203.0f, 109.0f);

    // While About covers the editor, Escape and presses are its own.
    hostShell->escape = [this]
    {
        if (closing || modalViewOpen())
            return false;
        // Escape works in steps: a control that holds the keys gives them up first, unless the
        // lanes are in keyboard mode, and otherwise the editing decides. Returning false means
        // that nothing was done here.
        if (controlHoldsKeys && !editing->keyboardMode)
        {
            controlKeys(false);
            return true;
        }
        return editing->escape();
    };
    hostShell->keyReleased = [this]
    {
        if (!closing)
            editing->tick();
    };
    // Takes a pixel position back to design units, the reverse of keepsLaneFocus: at scale 1.5,
    // (150, 30) becomes (100, 20). With no width yet the scale is taken as 1, which avoids
    // dividing by a zero scale.
    const auto design = [this](zvui::Point p)
    {
        const float s = getWidth() > 0 ? scale() : 1.0f;
        return zvui::Point{p.x / s, p.y / s};
    };
    hostShell->magnify = [this, design](zvui::Point p, float factor)
    {
        if (!closing && !modalViewOpen())
            editing->magnify(design(p), factor);
    };
    // Runs before the views see the press, while the focus is still where it was; the hook after
    // it runs once the press may have moved the focus.
    hostShell->beforePointerDown = [this, design](zvui::Point p)
    {
        if (!closing && !modalViewOpen())
            editing->pointerDownOutsideLanes(design(p));
    };
    hostShell->afterPointerDown = [this, design](zvui::Point p)
    {
        // A fader or chip that the press gave the focus keeps it, and with it the arrow keys.
        const auto* focused = hostShell->inputRouter().focusedView().lock();
        // With no focused view the cast gets a null pointer and gives null, so an empty focus
        // counts as not being on a control.
        const bool onControl = dynamic_cast<const zvui::components::ValueControl*>(focused) != nullptr;
        if (closing || modalViewOpen())
            return;
        if (!onControl)
            editing->pointerOutsideLanes(design(p));
        controlKeys(onControl);
    };
}

} // namespace nurvo::ui
