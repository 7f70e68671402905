#pragma once

#include <array>

namespace zvui::components
{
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
class FooterToggle;
class LaneView;
class PresetDialog;
class ResizeGrip;
class SessionBoard;
class WorkingCard;

// The editor's views, in paint order. Non-owning: every view belongs to the shell's view tree, which
// outlives these pointers until the editor empties it.
struct EditorViews
{
    zvui::components::Backdrop* backdrop = nullptr;
    SessionBoard* board = nullptr;
    DropPanel* dropPanel = nullptr;
    AudioStrip* audioStrip = nullptr;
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
    zvui::components::FooterStrip* footer = nullptr;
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
};

} // namespace nurvo::ui
