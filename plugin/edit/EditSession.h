#pragma once

#include "plugin/edit/EditRecords.h"
#include "plugin/edit/Grid.h"
#include "plugin/edit/Key.h"
#include "plugin/edit/Note.h"
#include "plugin/engine/SessionRecords.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nurvo::edit
{

// The undoable editing model behind the three note lanes, held by value by the processor. Everything but
// saved() runs on the message thread; saved() may be called from any thread. The editor reads the public data
// directly and rebuilds its view whenever revision changes.
class EditSession
{
public:
    // One entry of the undo or redo history. A step of notes keeps each lane it touched as it was before;
    // a step of parameters keeps no lanes and at least one parameter change.
    struct Step
    {
        std::array<std::optional<Lane>, 3> lanes;
        std::int32_t lane = -1; // the active lane when the step began
        std::string label;
        std::vector<ParamChange> params;
    };

    static constexpr std::size_t undoLimit = 200;

    EditSession();

    // Lanes entering and leaving the session.
    bool adoptSnapshot(const SessionSnapshot& snapshot);
    void restore(const Saved& saved);
    std::shared_ptr<const Saved> saved() const;
    void publishSaved();
    void resetTimeline();

    // Undo and redo.
    void beginStep();
    void rememberLane(int lane);
    void commitStep();
    void applyEdit(const std::string& label, const std::function<void(Notes&)>& change);
    bool undo();
    bool redo();
    void recordParameterStep(std::string label, std::vector<ParamChange> changes);
    void resetLane(int lane);

    // Active lane and selection.
    void setActiveLane(int lane);
    bool hasSelection() const;
    void clickNote(int lane, int index, bool toggle);
    void selectNote(int lane, int index);
    void selectPitch(int lane, int pitch, bool toggle);
    void selectAll();
    void deselectAll();
    void invertSelection();
    bool collapseSelection();
    void selectNext(int direction, bool extend);
    void selectNextSamePitch(int direction);
    void rememberSelection(int lane);
    void selectInRect(double beatA, double beatB, int pitchA, int pitchB, bool additive);
    int noteAt(int lane, double beat, int pitch) const;
    std::vector<double> noteEdges() const;

    // Insert marker and time range.
    void setInsertMarker(double beat);
    void moveInsertMarker(int direction);
    void moveInsertMarkerToNoteEdge(int direction);
    void insertMarkerToStart();
    void insertMarkerToEnd();
    void setRange(double a, double b);
    void extendRangeTo(double beat);
    void extendRangeStep(int direction);
    void extendRangePixels(double px);
    void extendRangeToNoteEdge(int direction);
    void toggleRangeSelection();

    // Mouse gestures: one undo step from beginGesture to endGesture; each update applies the whole drag again.
    void beginGesture(int lane);
    void endGesture();
    void dragMove(double beats, int semitones, bool copy);
    void dragLength(bool fromStart, double beats);
    void dragVelocity(int delta);
    void dragSplit(int index, double at);
    void drawNote(double start, int pitch);
    double gestureSelectedLength() const;
    void chop();
    void chopParts(int parts);
    void setDrawMode(bool on);

    // Clipboard and undoable edits of the active lane.
    void copy();
    void cut();
    void paste();
    void duplicate();
    void addNote(int lane, double start, int pitch);
    void deleteNote(int lane, int index);
    void removeSelection();
    void addVelocity(int delta);
    void setVelocity(int velocity);
    void transpose(int semitones);
    void quantize(double grid);
    void join();
    void fitToRange();
    void toggleActive();
    void moveStep(int steps);
    void nudgePixel(double px);
    void lengthStep(int steps);
    void lengthPixel(double px);
    void moveToLane(int lane);

    // Time axis: the note area starts at x = 26 and is 800 pixels wide.
    double pixelsPerBeat() const;
    double beatAtX(float x) const;
    float xAtBeat(double beat) const;
    double gridStep() const;
    double newNoteLength() const;

    // Time view.
    void setView(double start, double length);
    void scrollTime(double beats);
    void zoomAround(double factor, double beat);
    void zoomTime(int direction);
    void zoomToSelection();
    void zoomBack();
    void fitWidth();

    // Rows.
    std::vector<int> rowPitches(int lane) const;
    float rowHeight(int lane) const;
    std::vector<int> visibleRows(int lane) const;
    int pitchAtY(int lane, float y) const;
    float yOfPitch(int lane, int pitch) const;
    void clampRows(int lane);
    void fitRows(int lane);
    void scrollRows(int lane, int rowsToScroll);
    void zoomRows(int lane, double factor, float y);
    void fitHeight();
    void toggleFoldToNotes();
    void toggleFoldToScale();
    void setLaneHeights(float first, float second, float third);

    // Key, grid, lanes shown, marquee and readout.
    void setKey(std::optional<Key> newKey);
    bool toggleHighlightScale();
    void stepGrid(bool narrow);
    void toggleGridMode();
    void toggleSnap();
    void toggleTriplet();
    void setShowAllLanes(bool on);
    std::array<bool, 3> visibleLanes() const;
    bool hasHiddenLanes() const;
    void setMarquee(int lane, float x0, float y0, float x1, float y1);
    void setReadout(const std::string& text, int lane, float x, float y, float width);

    // Writes the edited lanes and the edit-view fields into the editor's copy of a ready snapshot.
    void fillView(SessionSnapshot& snapshot) const;

    // Set once by the owner: undo and redo of parameter steps set parameters through it.
    std::function<void(const std::string&, float)> applyParameter;
    EditLanes lanes{};
    std::array<std::int32_t, 3> laneParts{0, 1, 2};
    bool hasSession = false;
    std::uint64_t fingerprint = 0;
    bool single = false;
    std::string fileName;
    double seconds = 0.0;
    double bpm = 120.0;
    double totalBeats = 4.0;
    double audioBeats = 4.0;
    double leadBeats = 0.0;
    std::int32_t activeLane = -1;
    double insertMarker = -1.0;
    double rangeStart = -1.0;
    double rangeEnd = -1.0;
    double rangeAnchor = -1.0;
    double rangeHead = -1.0;
    double viewStart = 0.0;
    double viewLength = 4.0;
    double savedViewStart = 0.0;
    double savedViewLength = 0.0;
    bool hasSavedView = false;
    std::array<RowView, 3> rows{};
    std::array<float, 3> laneHeights{109.0f, 203.0f, 109.0f};
    GridSettings grid{};
    bool drawMode = false;
    bool highlightScale = false;
    bool showAllLanes = false;
    std::optional<Key> key;
    std::vector<Step> undoStack;
    std::vector<Step> redoStack;
    Step pending;
    bool stepOpen = false;
    std::array<bool, 3> laneReset{};
    Notes gestureOrigin;
    std::int32_t gestureLane = -1;
    bool held = false;
    std::vector<bool> selectionBase;
    std::int32_t marqueeLane = -1;
    std::array<float, 4> marquee{};
    std::string readoutText;
    std::int32_t readoutLane = -1;
    float readoutX = 0.0f;
    float readoutY = 0.0f;
    float readoutWidth = 0.0f;
    std::uint64_t revision = 1;

private:
    // Commits whatever step is open, held or not, and ends the gesture behind it.
    void closeOpenStep();
    void pushUndo(Step step);
    enum class HistoryDirection
    {
        backward,
        forward
    };
    // Takes the newest step of one history, applies it, and keeps what it replaced on the other.
    bool travelHistory(HistoryDirection direction);
    bool hasLane() const;
    bool rangeExists() const;
    void clearRange();
    void clearMarkers();
    void placeMarker(double position);
    void scrollIntoView(double beat);
    // Widens or moves the lane's rows as little as shows every selected note of the lane (the lane's rows
    // show all keys when a scale fold would hide one of them).
    void revealPitches(int lane);
    bool gestureRunning() const;
    void restoreGestureOrigin();
    void resetRowsAndView();

    mutable std::mutex savedMutex;
    std::shared_ptr<const Saved> savedRecord;
};

} // namespace nurvo::edit
