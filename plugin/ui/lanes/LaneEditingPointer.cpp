/*
 * Carries a pointer gesture on a lane from press to release. The press finds the note under the
 * pointer, picks a DragMode and, where notes may change, opens a session gesture; drag events are
 * routed by that mode, and the release closes the gesture as one undo step. Drag distances are
 * measured from the press point, not from the previous event. Modifiers are read again on each
 * drag event, except toggle, which keeps its value from the press. A press that leaves the mode at
 * None makes the drags after it do nothing.
 */
#include "plugin/edit/Grid.h"
#include "plugin/ui/lanes/LaneEditing.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace nurvo::ui
{

using nurvo::edit::floorToGrid;
using nurvo::edit::Note;
using nurvo::edit::roundToGrid;

namespace
{

// The right button travels with the modifier keys, so resolveModifiers can weigh both when it
// decides on the context menu.
ModifierKeys keysOf(const zvui::PointerEvent& event)
{
    return {event.shift != 0, event.ctrl != 0, event.alt != 0, event.command != 0,
            event.button == static_cast<uint8_t>(zvui::PointerButton::Right)};
}

} // namespace

bool LaneEditing::lanePointer(int lane, PointerPhase phase, const zvui::PointerEvent& event, zvui::Point p)
{
    if (!editingAllowed() || lane < 0 || lane > 2 || !p.isFinite())
        return false;
    switch (phase)
    {
    // Hovering edits nothing; the position is kept so that the digit readout can appear beside the
    // pointer.
    case PointerPhase::Hover:
        lastPointer = p;
        lastPointerLane = lane;
        return false;
    case PointerPhase::Down:
        return pointerDown(lane, event, p);
    case PointerPhase::Drag:
        return pointerDrag(lane, event, p);
    case PointerPhase::Up:
        return pointerUp(lane);
    }
    return false;
}

bool LaneEditing::pointerDown(int lane, const zvui::PointerEvent& event, zvui::Point p)
{
    const GestureModifiers m = resolveModifiers(keysOf(event));
    lastPointer = p;
    lastPointerLane = lane;
    clearDigits();
    // Commits a gesture that is still open, such as a chop waiting for E to be released, so that
    // this press gets its own undo step.
    if (session->held)
        session->endGesture();

    // Must come before the press is recorded, as dragLane and pressPoint belong to the state being
    // reset.
    resetDragState();
    dragLane = lane;
    pressPoint = p;
    enterKeyboardMode(lane);

    // The rows begin 1 below the lane's top edge, hence the offset.
    const int pitch = session->pitchAtY(lane, p.y - 1.0f);
    const double beat = session->beatAtX(p.x);
    const bool inNoteArea = p.x >= noteAreaLeft && p.x < noteAreaRight;
    const int note = inNoteArea && pitch >= 0 ? session->noteAt(lane, beat, pitch) : -1;

    if (m.context)
    {
        // The anchor is set for an empty spot in the note area; anywhere else menuLane is -1. The
        // beat is rounded down to the new-note length: 3.7 with a length of 0.5 gives 3.5.
        menuLane = note < 0 && inNoteArea && pitch >= 0 ? lane : -1;
        menuBeat = floorToGrid(std::max(beat, 0.0), session->newNoteLength());
        menuPitch = pitch;
        session->setActiveLane(lane);
        // An unselected note becomes the selection. One that is already selected leaves the
        // selection whole, so the menu can act on all of it.
        if (note >= 0 &&
            !session->lanes[static_cast<std::size_t>(lane)].notes[static_cast<std::size_t>(note)].selected)
            session->selectNote(lane, note);
        changed();
        if (host.showMenu)
            host.showMenu(lane, p);
        return true;
    }
    // Other buttons are reported as handled but start no gesture.
    if (event.button > static_cast<uint8_t>(zvui::PointerButton::Left))
        return true;

    if (p.x >= noteAreaRight)
    {
        session->setActiveLane(lane);
    }
    else if (p.x < noteAreaLeft)
    {
        // Left of the note area a press picks the whole pitch row and plays it.
        if (pitch >= 0)
        {
            session->selectPitch(lane, pitch, m.toggle);
            auditionNote(lane, pitch, 100);
        }
    }
    else
    {
        pressNoteArea(lane, event, m, note, pitch, beat, p);
    }
    changed();
    return true;
}

// The order of the tests sets the priority: held E wins over draw mode, draw mode over a double
// click, and that over selecting and dragging.
void LaneEditing::pressNoteArea(int lane, const zvui::PointerEvent& event, const GestureModifiers& m,
                                int note, int pitch, double beat, zvui::Point p)
{
    pressPitch = pitch;
    pressBeat = beat;
    pressNote = note;
    toggle = m.toggle;
    const auto& notes = session->lanes[static_cast<std::size_t>(lane)].notes;

    // The gesture opens even on an empty spot, so a drag that starts beside the notes can cut
    // those it crosses.
    if (holdE)
    {
        session->beginGesture(lane);
        if (note >= 0)
            splitUnderPointer(lane, note, m.gridSplit ? roundToGrid(beat, session->gridStep()) : beat);
        mode = DragMode::Split;
        return;
    }
    if (session->drawMode)
    {
        // Drawing on an existing note erases it and returns with no mode set, so dragging on from
        // there draws nothing.
        if (note >= 0)
        {
            session->deleteNote(lane, note);
            return;
        }
        session->beginGesture(lane);
        drawPitch = pitch;
        // The count taken before drawing lets auditionIfAdded tell whether a note was added.
        const std::size_t before = notes.size();
        session->drawNote(floorToGrid(beat, session->newNoteLength()), pitch);
        auditionIfAdded(lane, before, pitch);
        mode = DragMode::Draw;
        return;
    }
    if (event.clickCount >= 2)
    {
        if (note >= 0)
        {
            session->deleteNote(lane, note);
        }
        else if (pitch >= 0)
        {
            session->addNote(lane, m.fine ? beat : floorToGrid(beat, session->newNoteLength()), pitch);
            auditionNote(lane, pitch, 100);
        }
        return;
    }
    if (note >= 0)
    {
        // A copy, because clickNote changes the selection and the release needs to know whether
        // the note was selected before the press.
        const Note before = notes[static_cast<std::size_t>(note)];
        const DragMode edgeDrag = edgeDragAt(before, p.x);
        pressWasSelected = before.selected;
        session->clickNote(lane, note, m.toggle);
        notePitch = before.pitch;
        noteVelocity = before.velocity;
        // The click has just toggled the note out of the selection, so there is nothing to drag.
        if (!notes[static_cast<std::size_t>(note)].selected)
        {
            mode = DragMode::None;
            return;
        }
        auditionNote(lane, notePitch, noteVelocity);
        lastAuditionPitch = notePitch;
        // An edge zone takes precedence over the velocity modifier.
        if (edgeDrag != DragMode::None)
            mode = edgeDrag;
        else
            mode = m.velocityDrag ? DragMode::MoveOrVelocity : DragMode::Move;
        session->beginGesture(lane);
        return;
    }
    session->setActiveLane(lane);
    if (!m.toggle)
        session->deselectAll();
    session->setInsertMarker(snapBeat(beat, m.fine));
    // Remembered after the possible deselect, so the marquee starts from what the press left
    // selected. No gesture is opened, since a marquee changes the selection and not the notes.
    session->rememberSelection(lane);
    mode = DragMode::Marquee;
}

bool LaneEditing::pointerDrag(int lane, const zvui::PointerEvent& event, zvui::Point p)
{
    if (lane != dragLane || mode == DragMode::None)
        return false;
    lastPointer = p;
    lastPointerLane = lane;
    const float dx = p.x - pressPoint.x;
    const float dy = p.y - pressPoint.y;
    // Once set, this stays on for the gesture, so notes can be dragged back to where they started.
    if (std::hypot(dx, dy) >= dragThreshold)
        moved = true;
    const GestureModifiers m = resolveModifiers(keysOf(event));
    double offset = session->beatAtX(p.x) - pressBeat;
    if (!m.fine && session->grid.snap)
    {
        const double g = session->gridStep();
        // Rounds the distance, not a position: 0.9 beats on a 0.5 grid become 1.0.
        offset = std::round(offset / g) * g;
    }

    // These modes ignore the small jitter of a click. Draw and Split are absent because they act
    // from the press onward.
    const bool waitsForThreshold = mode == DragMode::Marquee || mode == DragMode::MoveOrVelocity ||
                                   mode == DragMode::Move || mode == DragMode::Velocity ||
                                   mode == DragMode::ResizeStart || mode == DragMode::ResizeEnd;
    if (waitsForThreshold && !moved)
        return true;

    // Decided once, on the first drag past the threshold: dx = 2 and dy = 4 choose velocity, and a
    // tie chooses moving.
    if (mode == DragMode::MoveOrVelocity)
        mode = std::abs(dy) > std::abs(dx) ? DragMode::Velocity : DragMode::Move;

    switch (mode)
    {
    case DragMode::Marquee:
        dragMarquee(lane, m.fine, p);
        break;
    case DragMode::Move:
        dragMoveNotes(lane, m, offset, dx, dy, p);
        break;
    case DragMode::Velocity:
        dragVelocityNotes(lane, dy, p);
        break;
    case DragMode::ResizeStart:
    case DragMode::ResizeEnd:
        session->dragLength(mode == DragMode::ResizeStart, offset);
        break;
    case DragMode::Draw:
        dragDraw(lane, m, p);
        break;
    case DragMode::Split:
        dragSplitNotes(lane, m, p);
        break;
    case DragMode::None:
    case DragMode::MoveOrVelocity:
        break;
    }
    changed();
    return true;
}

void LaneEditing::dragMarquee(int lane, bool fine, zvui::Point p)
{
    // A drag may leave the note area, so the rectangle is cut to it before it is converted to
    // beats.
    const float x0 = std::clamp(std::min(pressPoint.x, p.x), noteAreaLeft, noteAreaRight);
    const float x1 = std::clamp(std::max(pressPoint.x, p.x), noteAreaLeft, noteAreaRight);
    const float y0 = std::max(std::min(pressPoint.y, p.y), 1.0f);
    const float y1 = std::max(pressPoint.y, p.y);
    const int topPitch = rowPitchAt(lane, y0, true);
    // Stops just inside the last row; exactly on the lower edge the position would no longer
    // belong to it.
    const int bottomPitch = rowPitchAt(lane, std::min(laneHeight(lane) - 1.01f, y1), true);
    const double beat0 = session->beatAtX(x0);
    const double beat1 = session->beatAtX(x1);
    session->selectInRect(beat0, beat1, bottomPitch, topPitch, toggle);
    // The range follows the same snapping as the insert marker the press placed.
    session->setRange(snapBeat(beat0, fine), snapBeat(beat1, fine));
    session->setMarquee(lane, x0, y0, x1, y1);
}

void LaneEditing::dragMoveNotes(int lane, const GestureModifiers& m, double offset, float dx, float dy,
                                zvui::Point p)
{
    const int rowPitch = rowPitchAt(lane, p.y, true);
    // The difference of two row pitches rather than a number of rows, so it stays right when some
    // pitches have no row. Without a valid row at either end the pitch is left alone.
    int semitones = rowPitch >= 0 && pressPitch >= 0 ? rowPitch - pressPitch : 0;
    if (m.axisLock)
    {
        // The first drag event with the lock held picks the larger direction, time on a tie, and
        // the choice lasts for the rest of the gesture.
        if (axis == 0)
            axis = std::abs(dx) >= std::abs(dy) ? 1 : 2;
        if (axis == 1)
            semitones = 0;
        else
            offset = 0.0;
    }
    session->dragMove(offset, semitones, m.copy);
    if (notePitch >= 0)
    {
        const int heard = std::clamp(notePitch + semitones, 21, 108);
        // Sounds only when the pitch changes; otherwise a sideways drag would retrigger the note
        // on each event.
        if (heard != lastAuditionPitch)
        {
            auditionNote(lane, heard, noteVelocity);
            lastAuditionPitch = heard;
        }
    }
}

void LaneEditing::dragVelocityNotes(int lane, float dy, zvui::Point p)
{
    // One unit of height is one velocity step, and upward raises it: dy = -12.4 gives +12.
    session->dragVelocity(static_cast<int>(std::lround(-dy)));
    const auto& notes = session->lanes[static_cast<std::size_t>(lane)].notes;
    const auto first = std::find_if(notes.begin(), notes.end(), [](const Note& n) { return n.selected; });
    if (first == notes.end())
        return;
    // Read after dragVelocity, so the text shows the new value. The first selected note stands for
    // the whole selection.
    const std::string text = "Vel " + std::to_string(first->velocity);
    const float width = (host.textWidth ? host.textWidth(text) : 30.0f) + 12.0f;
    float x = p.x + 10.0f;
    // Flips to the pointer's left when the right side is too narrow: at x = 800 a box 40 wide
    // would end at 850, so it starts at 750.
    if (x + width > noteAreaRight)
        x = p.x - 10.0f - width;
    float y = p.y - 22.0f;
    if (y < 1.0f)
        y = p.y + 8.0f;
    // Written out because std::clamp requires ordered bounds, and a text wider than the note area
    // would reverse them. The same goes for y below in a very low lane.
    x = x > noteAreaRight - width ? noteAreaRight - width : std::max(x, noteAreaLeft);
    const float height = laneHeight(lane);
    y = y > height - 16.0f ? height - 16.0f : std::max(y, 1.0f);
    session->setReadout(text, lane, x, y, width);
}

void LaneEditing::dragDraw(int lane, const GestureModifiers& m, zvui::Point p)
{
    // With keepPitch the notes stay on the row where the drawing began, however far the pointer
    // strays.
    const int pitch = m.keepPitch ? drawPitch : rowPitchAt(lane, p.y, true);
    const std::size_t before = session->lanes[static_cast<std::size_t>(lane)].notes.size();
    session->drawNote(floorToGrid(std::max(session->beatAtX(p.x), 0.0), session->newNoteLength()), pitch);
    auditionIfAdded(lane, before, pitch);
}

void LaneEditing::dragSplitNotes(int lane, const GestureModifiers& m, zvui::Point p)
{
    // Not clamped to the rows, unlike drawing: outside them nothing is cut.
    const int pitch = session->pitchAtY(lane, p.y - 1.0f);
    if (pitch < 0)
        return;
    const double beat = session->beatAtX(p.x);
    const int note = session->noteAt(lane, beat, pitch);
    if (note >= 0)
        splitUnderPointer(lane, note, m.gridSplit ? roundToGrid(beat, session->gridStep()) : beat);
}

void LaneEditing::splitUnderPointer(int lane, int note, double at)
{
    // Every drag event lands here; cutting each note once keeps a slow drag from shredding it at every pixel.
    const Note& target = session->lanes[static_cast<std::size_t>(lane)].notes[static_cast<std::size_t>(note)];
    const double end = target.start + target.length;
    // A note that begins or ends at a cut from this gesture is left alone. Cutting 0 to 4 at beat
    // 1 leaves 0 to 1 and 1 to 4, and neither is cut again until the next press.
    for (const SplitPoint& cut : gestureSplits)
        if (cut.pitch == target.pitch &&
            (std::abs(cut.beat - target.start) < 1e-9 || std::abs(cut.beat - end) < 1e-9))
            return;
    // Grid rounding can put the cut on the note's edge or beyond it, which would leave an empty
    // piece.
    if (!(target.start < at && at < end))
        return;
    // Copied before the split, which can add to the vector that target refers into and leave the
    // reference dangling.
    const int pitch = target.pitch;
    session->dragSplit(note, at);
    gestureSplits.push_back({pitch, at});
}

bool LaneEditing::pointerUp(int lane)
{
    if (lane != dragLane || mode == DragMode::None)
        return true;
    switch (mode)
    {
    case DragMode::Marquee:
        session->setMarquee(-1, 0.0f, 0.0f, 0.0f, 0.0f);
        break;
    case DragMode::Move:
    case DragMode::MoveOrVelocity:
        session->endGesture();
        // A plain click on an already selected note narrows the selection to it. This waits for
        // the release, because at the press the user might still be about to drag the whole
        // selection.
        if (!moved && pressWasSelected && !toggle && pressNote >= 0)
            session->selectNote(lane, pressNote);
        break;
    case DragMode::Velocity:
        session->endGesture();
        session->setReadout("", -1, 0.0f, 0.0f, 0.0f);
        break;
    case DragMode::ResizeStart:
    case DragMode::ResizeEnd:
    case DragMode::Draw:
    case DragMode::Split:
        session->endGesture();
        break;
    case DragMode::None:
        break;
    }
    // Last, because the cases above still read moved, toggle and pressNote.
    resetDragState();
    changed();
    return true;
}

} // namespace nurvo::ui
