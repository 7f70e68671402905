/*
 * Translates wheel, pinch and pointer input into changes of the edit session, and holds the
 * helpers that note dragging, cursors and keyboard focus share. Entry points first ask
 * editingAllowed and reject non-finite positions, then change the session and finally call
 * changed() so that the host can update. Modifier keys are turned into meanings in one place,
 * resolveModifiers, which hides the difference between the two keyboard layouts. A drag on the
 * ruler or the audio strip keeps its own state from Down to Up, and dragRunning reads those flags.
 */
#include "plugin/ui/lanes/LaneEditing.h"

#include "plugin/edit/Grid.h"
#include "plugin/ui/lanes/LaneView.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace nurvo::ui
{

using nurvo::edit::EditSession;

// Keeps a pointer to the session, which must therefore outlive this object.
LaneEditing::LaneEditing(EditSession& editSession, Host&& editorHost)
    : session(&editSession), host(std::move(editorHost))
{
}

bool LaneEditing::editingAllowed() const
{
    // A host that sets no callback places no restriction, but without a session the answer is no
    // in any case.
    return session->hasSession && (!host.editingAllowed || host.editingAllowed());
}

// Milliseconds with their fraction, from a clock that does not jump when the system time is
// changed. A clock set from outside replaces it.
double LaneEditing::now() const
{
    if (clock)
        return clock();
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()) /
           1000000.0;
}

// One key can set several meanings at once, and the gesture at hand reads the one it needs. Shift,
// for instance, is axis lock in a drag, toggle in a click and time scrolling on the wheel.
GestureModifiers LaneEditing::resolveModifiers(const ModifierKeys& keys) const
{
    GestureModifiers m;
    const bool ctrlOrCommand = keys.ctrl || keys.command;
    m.axisLock = keys.shift;
    m.toggle = keys.shift;
    m.wheelScrollTime = keys.shift;
    m.keepPitch = keys.alt;
    m.wheelZoomRows = keys.alt;
    if (primaryIsCtrl)
    {
        m.fine = keys.alt;
        m.copy = ctrlOrCommand;
        m.velocityDrag = keys.alt;
        m.gridSplit = ctrlOrCommand;
        m.wheelZoomTime = ctrlOrCommand;
        m.context = keys.rightButton;
    }
    else
    {
        m.fine = keys.command;
        m.copy = keys.alt;
        m.velocityDrag = keys.command;
        m.gridSplit = keys.command;
        m.wheelZoomTime = keys.command;
        // With this layout Ctrl-click opens the context menu too, unless Command is held with it.
        m.context = keys.rightButton || (keys.ctrl && !keys.command);
    }
    return m;
}

void LaneEditing::undo()
{
    if (!editingAllowed())
        return;
    // Digits typed so far are dropped before the step runs, along with the readout that belongs to
    // them.
    clearDigits();
    session->undo();
    resumeKeyboardMode();
    changed();
}

void LaneEditing::redo()
{
    if (!editingAllowed())
        return;
    clearDigits();
    session->redo();
    resumeKeyboardMode();
    changed();
}

void LaneEditing::setDrawMode(bool on)
{
    if (!editingAllowed())
        return;
    holdB = false;
    session->setDrawMode(on);
    resumeKeyboardMode();
    changed();
}

// Abandons a drag in progress. The marquee and readout are cleared while mode still tells which
// one is showing, and an open step is closed so that later edits do not run into it.
void LaneEditing::resetInteraction()
{
    if (!editingAllowed())
        return;
    if (mode == DragMode::Marquee)
        session->setMarquee(-1, 0.0f, 0.0f, 0.0f, 0.0f);
    if (mode == DragMode::Velocity)
        session->setReadout("", -1, 0.0f, 0.0f, 0.0f);
    if (session->stepOpen)
        session->endGesture();
    resetDragState();
    changed();
}

bool LaneEditing::magnify(zvui::Point p, float factor)
{
    if (!editingAllowed() || !p.isFinite() || !std::isfinite(factor))
        return false;
    // Accepts the key column as well, since only the right edge limits x.
    if (!(p.x < noteAreaRight && p.y >= laneBandTop && p.y < laneBandBottom && factor > 0.0f))
        return false;
    session->zoomAround(factor, session->beatAtX(p.x));
    changed();
    return true;
}

bool LaneEditing::laneWheel(int lane, const zvui::WheelEvent& event, zvui::Point p)
{
    // A host may hand on a broken delta; a non-finite zoom factor would wreck the view.
    if (!editingAllowed() || lane < 0 || lane > 2 || !p.isFinite() || !std::isfinite(event.deltaX) ||
        !std::isfinite(event.deltaY))
        return false;
    if (p.x >= noteAreaRight)
        return false;
    // A wheel event carries no button, hence the false for the right one.
    const GestureModifiers m =
        resolveModifiers({event.shift != 0, event.ctrl != 0, event.alt != 0, event.command != 0, false});
    const double viewLength = session->viewLength;
    if (m.wheelZoomTime)
    {
        // A delta of 1/3 doubles the zoom factor and -1/3 halves it; the beat under the pointer is
        // the anchor.
        session->zoomAround(std::pow(2.0, 3.0 * event.deltaY), session->beatAtX(p.x));
    }
    else if (m.wheelZoomRows)
    {
        session->zoomRows(lane, std::pow(2.0, 3.0 * event.deltaY), p.y - 1.0f);
    }
    else if (m.wheelScrollTime)
    {
        // Shift may turn a vertical wheel into a horizontal one. The two minus signs then cancel,
        // so the view moves as it does in the plain horizontal case below.
        const double v = event.deltaY != 0.0f ? event.deltaY : -event.deltaX;
        session->scrollTime(-v * 0.5 * viewLength);
    }
    else if (std::abs(event.deltaX) > std::abs(event.deltaY))
    {
        // A full delta moves half a view: with 16 beats visible, 0.25 scrolls by 2 beats.
        session->scrollTime(event.deltaX * 0.5 * viewLength);
    }
    else if (p.x < noteAreaLeft)
    {
        // Over the key column the view moves by whole octaves, 12 rows, whatever the size of the
        // delta.
        session->scrollRows(lane, event.deltaY > 0.0f ? 12 : (event.deltaY < 0.0f ? -12 : 0));
    }
    else
    {
        // Fractions of a row are carried over, so slow scrolling is not lost: 0.2 gives 1.6, that
        // is 1 row with 0.6 kept, and the next 0.2 gives 2.2, that is 2 rows.
        const float accumulated = event.deltaY * 8.0f + wheelRemainder;
        int rows = static_cast<int>(std::trunc(accumulated));
        wheelRemainder = accumulated - static_cast<float>(rows);
        // A notched wheel should move at least one row per event, even when its delta is too small
        // for one.
        if (rows == 0 && event.deltaY != 0.0f && event.isSmooth == 0)
            rows = event.deltaY > 0.0f ? 1 : -1;
        session->scrollRows(lane, rows);
    }
    changed();
    return true;
}

bool LaneEditing::rulerPointer(PointerPhase phase, const zvui::PointerEvent& event, zvui::Point p)
{
    if (!editingAllowed() || !p.isFinite())
        return false;
    switch (phase)
    {
    case PointerPhase::Down:
        resumeKeyboardMode();
        if (event.clickCount >= 2)
        {
            // The first click of the pair has already started a drag, so that is cancelled along
            // with the zoom.
            session->zoomToSelection();
            rulerDragging = false;
            rulerPress = {};
            changed();
            return true;
        }
        rulerPress = p;
        // The view at the press is stored because each Drag is computed from it and not from the
        // last step, which keeps rounding from adding up.
        rulerViewStart = session->viewStart;
        rulerViewLength = session->viewLength;
        rulerPressBeat = session->beatAtX(p.x);
        rulerDragging = true;
        return true;
    case PointerPhase::Drag:
    {
        if (!rulerDragging)
            return false;
        // 40 units down doubles the factor and so halves the visible length; 40 units up does the
        // reverse.
        const double factor = std::pow(2.0, (p.y - rulerPress.y) / 40.0);
        const double total = session->totalBeats;
        // The length stays between 4 beats and the whole, or is the whole when that is shorter
        // than 4.
        const double length = std::max(std::min(rulerViewLength / factor, total), std::min(4.0, total));
        // Keeps the pressed beat under the pointer. Pressed 200 units into the area and zoomed to
        // 8 beats, the view starts 200 / 800 * 8 = 2 beats before it; moving 80 units right takes
        // off another 0.8.
        const double start = rulerPressBeat - (rulerPress.x - noteAreaLeft) / 800.0 * length -
                             (p.x - rulerPress.x) * length / 800.0;
        session->setView(start, length);
        changed();
        return true;
    }
    case PointerPhase::Up:
        rulerDragging = false;
        rulerPress = {};
        return true;
    case PointerPhase::Hover:
        return false;
    }
    return false;
}

bool LaneEditing::audioPointer(PointerPhase phase, const zvui::PointerEvent& event, zvui::Point p)
{
    if (!editingAllowed() || !p.isFinite() || phase == PointerPhase::Hover)
        return false;
    if (phase == PointerPhase::Down)
    {
        resumeKeyboardMode();
        if (p.x < noteAreaLeft || p.x >= noteAreaRight ||
            event.button == static_cast<uint8_t>(zvui::PointerButton::Right))
            return false;
        audioDragging = true;
        audioMoved = false;
    }
    else if (!audioDragging)
    {
        // An Up without a drag is still taken, while a stray Drag is not.
        return phase == PointerPhase::Up;
    }
    const GestureModifiers m =
        resolveModifiers({event.shift != 0, event.ctrl != 0, event.alt != 0, event.command != 0, false});
    if (phase == PointerPhase::Drag)
        audioMoved = true;
    // A drag may leave the strip sideways; it then holds at the nearer end.
    const float x = std::clamp(p.x, noteAreaLeft, noteAreaRight);
    // Clamped after snapping, because rounding to the grid can land past the last beat.
    const double beat = std::clamp(snapBeat(session->beatAtX(x), m.fine), 0.0, session->totalBeats);
    // Down commits at once and dragging only previews. Up commits again only after movement, so a
    // plain click does not seek twice.
    const bool commit = phase == PointerPhase::Down || (phase == PointerPhase::Up && audioMoved);
    if (host.seek)
        host.seek(beat, commit);
    if (phase == PointerPhase::Up)
        audioDragging = false;
    changed();
    return true;
}

LaneEditing::DragMode LaneEditing::edgeDragAt(const nurvo::edit::Note& note, float x) const
{
    const float xs = session->xAtBeat(note.start);
    const float xe = session->xAtBeat(note.start + note.length);
    // The grip is 5 units, but at most a third of the note, so a note 9 units wide keeps 3 in the
    // middle for moving. An x outside the note also counts as an edge, so look the note up first.
    const float edge = std::min((xe - xs) / 3.0f, 5.0f);
    if (x - xs < edge)
        return DragMode::ResizeStart;
    if (xe - x < edge)
        return DragMode::ResizeEnd;
    return DragMode::None;
}

zvui::CursorKind LaneEditing::laneCursor(int lane, zvui::Point p)
{
    if (!editingAllowed() || lane < 0 || lane > 2 || !p.isFinite())
        return zvui::CursorKind::Default;
    if (p.x < noteAreaLeft || p.x >= noteAreaRight || session->drawMode)
        return zvui::CursorKind::Default;
    const int pitch = session->pitchAtY(lane, p.y - 1.0f);
    if (pitch < 0)
        return zvui::CursorKind::Default;
    const int index = session->noteAt(lane, session->beatAtX(p.x), pitch);
    if (index < 0)
        return zvui::CursorKind::Default;
    const nurvo::edit::Note& note =
        session->lanes[static_cast<std::size_t>(lane)].notes[static_cast<std::size_t>(index)];
    return edgeDragAt(note, p.x) != DragMode::None ? zvui::CursorKind::ResizeHorizontal
                                                   : zvui::CursorKind::Default;
}

double LaneEditing::snapBeat(double beat, bool fine) const
{
    if (!fine && session->grid.snap)
        beat = nurvo::edit::roundToGrid(beat, session->gridStep());
    // Beats before the start become 0, whether snapped or not.
    return std::max(beat, 0.0);
}

// Returns -1 where there is no row, unless clampToRows is set: then a point above gets the first
// visible row and any other the last. It is still -1 when no rows are visible.
int LaneEditing::rowPitchAt(int lane, float y, bool clampToRows) const
{
    const int pitch = session->pitchAtY(lane, y - 1.0f);
    if (pitch >= 0 || !clampToRows)
        return pitch;
    const std::vector<int> rows = session->visibleRows(lane);
    if (rows.empty())
        return -1;
    return y - 1.0f < 0.0f ? rows.front() : rows.back();
}

float LaneEditing::laneHeight(int lane) const
{
    const float height = laneBounds[static_cast<std::size_t>(lane)].height;
    // Before the first layout the bounds are zero; the model knows the heights the rows were fitted to.
    return height > 0.0f ? height : session->laneHeights[static_cast<std::size_t>(lane)];
}

int LaneEditing::noteCount(int lane) const
{
    return static_cast<int>(session->lanes[static_cast<std::size_t>(lane)].notes.size());
}

void LaneEditing::auditionNote(int lane, int pitch, int velocity)
{
    if (lane >= 0 && pitch >= 0 && host.audition)
        host.audition(lane, pitch, velocity);
}

// Compares the note count with the one taken before the edit, so an edit that adds nothing stays
// silent.
void LaneEditing::auditionIfAdded(int lane, std::size_t countBefore, int pitch)
{
    if (session->lanes[static_cast<std::size_t>(lane)].notes.size() > countBefore)
        auditionNote(lane, pitch, 100);
}

void LaneEditing::resetDragState()
{
    dragLane = -1;
    pressNote = -1;
    pressPitch = -1;
    pressPoint = {};
    pressBeat = 0.0;
    mode = DragMode::None;
    moved = false;
    pressWasSelected = false;
    toggle = false;
    axis = 0;
    notePitch = -1;
    noteVelocity = 0;
    lastAuditionPitch = -1;
    gestureSplits.clear();
}

void LaneEditing::changed()
{
    if (host.changed)
        host.changed();
}

// Exactly one lane can take the focus, so the others are made unfocusable before it is requested.
// If the host has no view for the lane, focusedLane keeps its value.
void LaneEditing::enterKeyboardMode(int lane)
{
    for (int i = 0; i < 3; ++i)
        if (LaneView* view = host.laneView ? host.laneView(i) : nullptr)
            view->setFocusable(i == lane);
    if (LaneView* view = host.laneView ? host.laneView(lane) : nullptr)
    {
        focusedLane = lane;
        if (!view->isFocused())
            view->requestFocus();
    }
    keyboardMode = true;
    if (host.keyboardModeChanged)
        host.keyboardModeChanged(true);
}

// Does nothing if the mode is already on or resumeLane is negative, so pointer handlers can call
// it on every press.
void LaneEditing::resumeKeyboardMode()
{
    if (!keyboardMode && resumeLane >= 0 && editingAllowed())
        enterKeyboardMode(resumeLane);
}

void LaneEditing::clearDigits()
{
    // Returns early so that a readout shown for some other reason is left alone.
    if (digits.empty())
        return;
    digits.clear();
    session->setReadout("", -1, 0.0f, 0.0f, 0.0f);
    changed();
}

} // namespace nurvo::ui
