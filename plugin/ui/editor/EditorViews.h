/*
 * Plain data shared by the editor's build, measure, layout and refresh steps: pointers to its
 * views and the label widths the layout needs. The build functions fill the pointers,
 * measureFooter() fills the footer widths, and layoutFooter() and the refresh functions read them,
 * so building must come first.
 */
#pragma once

#include <array>

namespace zvui::components
{
// Declarations are enough here because only pointers are stored; code that calls into a view
// includes its header.
class Backdrop;
class FooterStrip;
class HeaderBar;
class StripButton;
} // namespace zvui::components

namespace nurvo::ui
{

class AudioStrip;
class BarRuler;
class BoxButton;
class DragPill;
class DropPanel;
class FooterChip;
class FooterSeparators;
class FooterToggle;
class LaneView;
class PresetDialog;
class ResizeGrip;
class SessionBoard;
class VolumeFader;
class WorkingCard;

// The editor's views, in paint order. Non-owning: every view belongs to the shell's view tree, which
// outlives these pointers until the editor empties it.
struct EditorViews
{
    zvui::components::Backdrop* backdrop = nullptr;
    SessionBoard* board = nullptr;
    // NurvoEditor::refresh() tests this pointer to tell whether the views exist at all.
    DropPanel* dropPanel = nullptr;
    AudioStrip* audioStrip = nullptr;
    // Arrays of three laneful items share the lane index. Lane n belongs to mixer row n + 1, since
    // row 0 is the audio strip.
    std::array<LaneView*, 3> lanes{};
    BarRuler* ruler = nullptr;
    WorkingCard* workingCard = nullptr;
    zvui::components::StripButton* drawButton = nullptr;
    zvui::components::StripButton* undoStripButton = nullptr;
    BoxButton* undo = nullptr;
    BoxButton* redo = nullptr;
    zvui::components::HeaderBar* header = nullptr;
    BoxButton* openAudio = nullptr;
    BoxButton* panelOpenAudio = nullptr;
    BoxButton* cancel = nullptr;
    BoxButton* capture = nullptr;
    BoxButton* panelCapture = nullptr;
    BoxButton* tryAgain = nullptr;
    BoxButton* stop = nullptr;
    BoxButton* single = nullptr;
    BoxButton* multi = nullptr;
    std::array<BoxButton*, 3> testModels{};
    BoxButton* play = nullptr;
    DragPill* dragAll = nullptr;
    std::array<BoxButton*, 3> laneMidi{};
    std::array<BoxButton*, 3> laneReset{};
    std::array<FooterToggle*, 3> soundToggles{};
    // The mixer rows Audio, Vocals, Music, Bass.
    std::array<VolumeFader*, 4> faders{};
    std::array<BoxButton*, 4> mutes{};
    std::array<BoxButton*, 4> solos{};
    zvui::components::FooterStrip* footer = nullptr;
    FooterChip* sensitivity = nullptr;
    // Stays null without that parameter, so code using it has to check.
    FooterChip* hold = nullptr; // only with a "hold" parameter
    FooterChip* minLength = nullptr;
    FooterToggle* quantize = nullptr;
    FooterToggle* key = nullptr;
    FooterChip* tempo = nullptr;
    zvui::components::StripButton* autoTempo = nullptr;
    zvui::components::StripButton* followHost = nullptr;
    FooterChip* mix = nullptr;
    FooterSeparators* separators = nullptr;
    PresetDialog* presetDialog = nullptr;
    ResizeGrip* grip = nullptr;
};

// Widths measured from the labels at the current text size, in design units.
struct EditorMeasures
{
    float panelOpen = 0.0f;
    float panelCapture = 0.0f;
    float stop = 0.0f;
    float tryAgain = 0.0f;
    float cancel = 0.0f;
    float open = 0.0f;
    float capture = 0.0f;
    float play = 0.0f;
    float split = 0.0f;
    std::array<float, 3> testModels{};
    float dragAll = 0.0f;
    float dragAllText = 0.0f;
    float midi = 0.0f;
    float reset = 0.0f;
    float draw = 0.0f;
    float undoStrip = 0.0f;
    float soundToggle = 0.0f;
    // The footer widths allow for the widest value a control is expected to show, so the row does
    // not shift when values change.
    float sensitivityChip = 0.0f;
    // Measured even when the chip does not exist; layoutFooter() counts it only when it does.
    float holdChip = 0.0f;
    float minLengthChip = 0.0f;
    float quantizeToggle = 0.0f;
    float keyToggle = 0.0f;
    float tempoChip = 0.0f;
    float autoButton = 0.0f;
    float followButton = 0.0f;
    float mixChip = 0.0f;
};

} // namespace nurvo::ui
