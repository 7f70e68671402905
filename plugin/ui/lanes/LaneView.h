#pragma once

#include "engine/analysis/LaneRecords.h"
#include "plugin/engine/SessionRecords.h"
#include "plugin/ui/lanes/EditInput.h"
#include "plugin/ui/lanes/FaceView.h"

#include <array>
#include <string>
#include <vector>

namespace nurvo::ui
{

// The notes of one lane over piano-key rows: grid, scale highlight, time range, insert marker, marquee, drag
// readout and playhead, with the lane's name and status line in the label column.
class LaneView : public FaceView
{
  public:
    explicit LaneView(int lane);

    // Copies the lane's notes (none for a silent lane) and the edit-view fields of `view`; beats below 2
    // become 1 and a text scale not above 1 becomes 1.
    void setLane(const nurvo::Lane& shown, int beats, std::string status, const nurvo::SessionSnapshot& view,
                 float textScale);
    void setAudible(bool audible);
    void setPlayhead(const Playhead& playhead);
    void rebuild() override;
    void paint(zvui::PaintContext& context) override;

    zvui::EventResponse dispatchPointerDown(const zvui::PointerEvent& event) override;
    bool dispatchPointerMove(const zvui::PointerEvent& event) override;
    bool dispatchPointerDrag(const zvui::PointerEvent& event) override;
    bool dispatchPointerUp(const zvui::PointerEvent& event) override;
    bool dispatchWheel(const zvui::WheelEvent& event) override;
    bool dispatchKeyDown(const zvui::KeyEvent& event) override;
    bool dispatchKeyUp(const zvui::KeyEvent& event) override;
    void onFocusChanged(bool focused, zvui::FocusReason reason) override;
    zvui::CursorKind cursor(zvui::Point local) override;

    // Read by paint only, so they may be written directly.
    bool audible = true;
    float nameOffset = -30.0f;   // from the lane's middle, design units
    float statusOffset = -30.0f; // below the name when greater than nameOffset, else on the name's line
    const int lane;
    EditInput* input = nullptr; // not owned; outlives the view

    // Written by setLane.
    bool hasLane = false; // a lane was set at least once
    nurvo::LaneStatus shownStatus = nurvo::LaneStatus::Waiting;
    int part = 0;
    std::string name;
    std::string status;
    std::vector<nurvo::Note> notes; // sorted by start
    int beats = 32;
    float textScale = 1.0f;
    bool editView = false;
    double viewStart = 0.0;
    double viewLength = 0.0;
    double gridStep = 0.25;
    double insertMarker = -1.0;
    double rangeStart = -1.0;
    double rangeEnd = -1.0;
    int marqueeLane = -1;
    std::array<float, 4> marquee{}; // x0, y0, x1, y1 in design units, lane-local
    std::string readoutText;
    int readoutLane = -1;
    float readoutX = 0.0f;
    float readoutY = 0.0f;
    float readoutWidth = 0.0f;
    int keyTonic = -1;
    bool keyMinor = false;
    bool highlightScale = false;
    std::array<nurvo::LaneRows, 3> laneRows{};
    std::vector<int> rows; // pitches, top to bottom
    float rowHeight = 7.0f;
    double longestNote = 0.0;
    Playhead playhead;

    // Written by rebuild, in view-local units.
    const std::vector<FillFace>& backgroundFaces() const { return background; }
    const std::vector<NoteFace>& noteFaces() const { return noteRects; }
    const std::vector<FillFace>& overlayFaces() const { return overlay; }

  private:
    BeatAxis axis() const;
    double windowEnd() const;
    bool laneIsActive() const;
    void addFill(std::vector<FillFace>& faces, const zvui::Rect& design, zvui::Colour colour);
    void buildRows(float bottom, std::array<int, 128>& rowOf);
    void buildLines(float bottom);
    void buildNotes(float bottom, const std::array<int, 128>& rowOf);
    bool forwardPointer(PointerPhase phase, const zvui::PointerEvent& event);
    void paintRowsAndNotes(zvui::PaintContext& context) const;

    std::vector<FillFace> background;
    std::vector<NoteFace> noteRects;
    std::vector<FillFace> overlay;
    zvui::Rect noteArea;
    zvui::Rect marqueeRect;
    zvui::Rect readoutBox;
    std::string readoutShown;
    // A hash of what the cached layer of rows, grid and notes shows; set by rebuild and setAudible.
    uint64_t layerGeneration = 1;
    void stampLayer();
    void buildFaces();
};

} // namespace nurvo::ui
