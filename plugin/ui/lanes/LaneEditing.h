#pragma once

#include "plugin/edit/EditSession.h"
#include "plugin/ui/lanes/EditInput.h"
#include "plugin/ui/lanes/KeyCommandTable.h"
#include "plugin/ui/lanes/LaneContextMenu.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace nurvo::ui
{

class LaneView;

// The modifier meanings of one pointer or wheel event, after the platform's layout is applied.
struct GestureModifiers
{
    bool fine = false;
    bool copy = false;
    bool velocityDrag = false;
    bool gridSplit = false;
    bool keepPitch = false;
    bool axisLock = false;
    bool toggle = false;
    bool wheelZoomTime = false;
    bool wheelZoomRows = false;
    bool wheelScrollTime = false;
    bool context = false;
};

// The held keys of an event, in the form shared by pointer and wheel events.
struct ModifierKeys
{
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool command = false;
    bool rightButton = false;
};

// Turns input on the three note lanes, the bar ruler and the audio strip into edits of the editing model. It
// holds no notes itself: every change goes through an EditSession operation, and every pointer gesture that
// changes notes is one undo step. Message thread only.
class LaneEditing : public EditInput
{
  public:
    enum class DragMode : int
    {
        None = 0,
        Marquee = 2,
        Move = 3,
        ResizeStart = 4,
        ResizeEnd = 5,
        Velocity = 6,
        MoveOrVelocity = 7, // pressed with the velocity modifier, direction not yet known
        Draw = 8,
        Split = 9,
    };

    // Each callback may be empty and is then skipped; an empty editingAllowed counts as true.
    struct Host
    {
        std::function<void()> changed;
        std::function<void(int lane, zvui::Point p)> showMenu;
        std::function<void()> openQuantizeChoices;
        std::function<bool(zvui::Point p)> keepsLaneFocus;
        std::function<void(bool on)> keyboardModeChanged;
        std::function<double()> quantizeGrid;
        std::function<float(const std::string&)> textWidth;
        std::function<LaneView*(int lane)> laneView;
        std::function<bool()> editingAllowed;
        std::function<void(double beat, bool commit)> seek;
        std::function<void(int lane, int pitch, int velocity)> audition;
    };

    static constexpr float noteAreaLeft = 26.0f;
    static constexpr float noteAreaRight = 826.0f;
    static constexpr float laneBandTop = 64.0f;
    static constexpr float laneBandBottom = 588.0f;
    static constexpr float dragThreshold = 3.0f;

    LaneEditing(nurvo::edit::EditSession& session, Host&& host);

    // EditInput.
    bool lanePointer(int lane, PointerPhase phase, const zvui::PointerEvent& event, zvui::Point p) override;
    bool laneWheel(int lane, const zvui::WheelEvent& event, zvui::Point p) override;
    bool laneKey(int lane, const zvui::KeyEvent& event, bool down) override;
    void laneFocusChanged(int lane, bool focused) override;
    zvui::CursorKind laneCursor(int lane, zvui::Point p) override;
    bool rulerPointer(PointerPhase phase, const zvui::PointerEvent& event, zvui::Point p) override;
    bool audioPointer(PointerPhase phase, const zvui::PointerEvent& event, zvui::Point p) override;

    bool editingAllowed() const;
    void undo();
    void redo();
    void setDrawMode(bool on);
    // Aborts whatever gesture is running, committing a step the model still has open.
    void resetInteraction();
    // p in editor design coordinates.
    bool magnify(zvui::Point p, float factor);

    // Keyboard: the periodic check of hold keys and the lone "0", Escape keys the views passed on, pointer
    // events of the editor outside the lanes (editor design positions) and the set of shown lanes.
    void tick();
    bool escape();
    void pointerDownOutsideLanes(zvui::Point p);
    void pointerOutsideLanes(zvui::Point p);
    // Returns true when the active lane had to move.
    bool setLanesShown(const bool shown[3]);
    // Leaves keyboard editing (the editor does so when the lanes stop showing an analysis).
    void dropKeyboardFocus();
    // A pointer gesture on the lanes, the ruler or the audio strip is running.
    bool dragRunning() const;
    static const std::vector<KeyCommand>& keyCommands();
    static KeyCommandMatch matchKeyCommand(const KeyStroke& stroke, bool primaryIsCtrl, bool hasSelection);

    // Context menu and hover hints.
    std::vector<MenuEntry> contextMenu(int lane) const;
    void runMenuCommand(int lane, int id);
    static std::string menuLabel(const char* name, const std::string& stepLabel);
    std::string hintAt(int lane, zvui::Point p) const;
    std::string rulerHint() const;

    GestureModifiers resolveModifiers(const ModifierKeys& keys) const;
    double now() const;

    std::function<bool(char key)> isKeyDown;
    std::function<double()> clock;
    nurvo::edit::EditSession* session;
    Host host;
    bool primaryIsCtrl = true;
    std::array<zvui::Rect, 3> laneBounds{};
    std::array<bool, 3> laneShown{true, true, true};

    // Drag state, reset after every gesture.
    int dragLane = -1;
    int pressNote = -1;
    int pressPitch = -1;
    zvui::Point pressPoint;
    double pressBeat = 0.0;
    DragMode mode = DragMode::None;
    bool moved = false;
    bool pressWasSelected = false;
    bool toggle = false;
    int axis = 0; // 0 undecided, 1 time, 2 pitch
    int notePitch = -1;
    int noteVelocity = 0;
    int lastAuditionPitch = -1;

    zvui::Point rulerPress;
    double rulerViewStart = 0.0;
    double rulerViewLength = 0.0;
    double rulerPressBeat = 0.0;
    bool rulerDragging = false;

    bool audioDragging = false;
    bool audioMoved = false;

    // Keyboard state.
    bool keyboardMode = false;
    int focusedLane = -1;
    bool holdE = false;
    bool holdB = false;
    bool drawModeBeforeB = false;
    double holdBSince = 0.0;
    double digitsSince = 0.0;
    int chopPartCount = 2;
    int drawPitch = -1;
    std::string digits;
    int resumeLane = -1;

    // Context-menu anchor.
    int menuLane = -1;
    int menuPitch = -1;
    double menuBeat = 0.0;

    zvui::Point lastPointer{-1.0f, -1.0f};
    int lastPointerLane = -1;
    float wheelRemainder = 0.0f;

  private:
    struct SplitPoint
    {
        int pitch;
        double beat;
    };
    std::vector<SplitPoint> gestureSplits; // where the running split gesture has cut so far

    bool pointerDown(int lane, const zvui::PointerEvent& event, zvui::Point p);
    void pressNoteArea(int lane, const zvui::PointerEvent& event, const GestureModifiers& modifiers, int note,
                       int pitch, double beat, zvui::Point p);
    bool pointerDrag(int lane, const zvui::PointerEvent& event, zvui::Point p);
    bool pointerUp(int lane);
    void dragMarquee(int lane, bool fine, zvui::Point p);
    void dragMoveNotes(int lane, const GestureModifiers& modifiers, double offset, float dx, float dy,
                       zvui::Point p);
    void dragVelocityNotes(int lane, float dy, zvui::Point p);
    void dragDraw(int lane, const GestureModifiers& modifiers, zvui::Point p);
    void dragSplitNotes(int lane, const GestureModifiers& modifiers, zvui::Point p);

    double snapBeat(double beat, bool fine) const;
    // The resize a press at x on the note starts: ResizeStart or ResizeEnd within an edge's zone (a third of
    // the note's width, at most 5 px), else None. The cursor and the hint show the same zones.
    DragMode edgeDragAt(const nurvo::edit::Note& note, float x) const;
    int rowPitchAt(int lane, float y, bool clampToRows) const;
    float laneHeight(int lane) const;
    int noteCount(int lane) const;
    void auditionNote(int lane, int pitch, int velocity);
    void auditionIfAdded(int lane, std::size_t countBefore, int pitch);
    void splitUnderPointer(int lane, int note, double at);
    void resetDragState();
    void changed();

    void enterKeyboardMode(int lane);
    void resumeKeyboardMode();
    void clearDigits();
    bool runKeyCommand(int lane, const KeyCommandMatch& match, const KeyStroke& stroke);
    bool digitEntry(const KeyStroke& stroke, bool& consumed);
    void showDigitReadout();
    void holdKeyReleased(char key);
    void releaseHoldKeys();
    void releaseB();
    void stepChopParts(const KeyStroke& stroke);
    int firstSelectedPitch() const;
    int nearestShownLane(int lane) const;
    bool menuAnchorAddsNote(int lane) const;
};

} // namespace nurvo::ui
