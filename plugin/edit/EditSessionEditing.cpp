/*
 * Changes the notes of the lanes, either in one go or over a mouse gesture, so that each change
 * can be undone as a step. One-shot edits hand a function to applyEdit, and the note arithmetic
 * itself is left to the cmd functions. A gesture instead keeps a step open from beginGesture to
 * endGesture, with the lane's starting notes in gestureOrigin for updates to start from again. A
 * chop of selected notes uses the same mechanism but stays open as held, so that its number of
 * parts can still change. Moving notes to another lane touches two lanes and therefore runs its
 * own step.
 */
#include "plugin/edit/EditSession.h"

#include "plugin/edit/Clipboard.h"
#include "plugin/edit/NoteCommands.h"
#include "plugin/edit/NoteOrder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nurvo::edit
{

bool EditSession::gestureRunning() const
{
    // Both tests are needed: moveToLane opens a step without a gesture, and a lane of -1 must not
    // be used as an index.
    return stepOpen && gestureLane >= 0;
}

// Call only while gestureLane is 0 or more. Selection flags come back along with the notes.
void EditSession::restoreGestureOrigin()
{
    lanes[static_cast<std::size_t>(gestureLane)].notes = gestureOrigin;
}

void EditSession::beginGesture(int lane)
{
    // A chop still held is committed first, so it stays an undo step of its own and does not merge
    // with the new gesture.
    if (held)
    {
        held = false;
        gestureLane = -1;
        commitStep();
    }
    setActiveLane(lane);
    beginStep();
    pending.label = "Edit";
    // The lane must be remembered before the first change, since undo returns to this state. From
    // here on activeLane is used, as setActiveLane has the last word on the lane.
    rememberLane(activeLane);
    gestureLane = activeLane;
    gestureOrigin = lanes[static_cast<std::size_t>(activeLane)].notes;
}

void EditSession::endGesture()
{
    held = false;
    gestureLane = -1;
    gestureOrigin.clear();
    commitStep();
}

void EditSession::dragMove(double beats, int semitones, bool copy)
{
    if (!gestureRunning())
        return;
    // The amounts count from the start of the drag, not from the last update: 0.25 and then 0.5
    // beats moves the notes by 0.5, not 0.75. Starting over also removes copies made by an earlier
    // update when copy is switched off during the drag.
    restoreGestureOrigin();
    Notes& notes = lanes[static_cast<std::size_t>(gestureLane)].notes;
    pending.label = copy ? "Copy Notes" : "Move";
    if (copy)
        cmd::copyMove(notes, beats, semitones);
    else
        cmd::move(notes, beats, semitones);
    ++revision;
}

void EditSession::dragLength(bool fromStart, double beats)
{
    if (!gestureRunning())
        return;
    restoreGestureOrigin();
    Notes& notes = lanes[static_cast<std::size_t>(gestureLane)].notes;
    pending.label = "Length";
    if (fromStart)
        cmd::resizeStart(notes, beats);
    else
        cmd::resizeEnd(notes, beats);
    ++revision;
}

void EditSession::dragVelocity(int delta)
{
    if (!gestureRunning())
        return;
    restoreGestureOrigin();
    pending.label = "Velocity";
    cmd::addVelocity(lanes[static_cast<std::size_t>(gestureLane)].notes, delta);
    ++revision;
}

void EditSession::dragSplit(int index, double at)
{
    if (!gestureRunning())
        return;
    pending.label = "Split";
    cmd::splitNote(lanes[static_cast<std::size_t>(gestureLane)].notes, static_cast<std::size_t>(std::max(index, 0)),
                   at);
    ++revision;
}

// Unlike a move or resize, drawing does not go back to the gesture's origin: notes from earlier
// updates stay, and each free place the pointer reaches adds one more.
void EditSession::drawNote(double start, int pitch)
{
    if (!gestureRunning() || pitch < lowestPitch || pitch > highestPitch)
        return;
    Notes& notes = lanes[static_cast<std::size_t>(gestureLane)].notes;
    const double length = newNoteLength();
    // Only notes of the same pitch block the new one, and notes that merely touch do not. With a
    // note from 0 to 1 and a new length of 1, a start of 0.5 is refused while 1.0 is accepted; the
    // 1e-9 absorbs rounding. This also stops repeated updates in one place from stacking notes.
    const bool overlaps = std::any_of(notes.begin(), notes.end(), [&](const Note& note) {
        return note.pitch == pitch && note.start < start + length - 1e-9 && start + 1e-9 < note.start + note.length;
    });
    if (overlaps)
        return;
    // The lane still equals its origin, selection included, so nothing has been drawn yet. The old
    // selection is dropped only then; later notes of the drag leave the selection as it is.
    const bool firstOfDrag = notes.size() == gestureOrigin.size()
        && std::equal(notes.begin(), notes.end(), gestureOrigin.begin(), [](const Note& a, const Note& b) {
               return sameContent(a, b) && a.selected == b.selected;
           });
    if (firstOfDrag)
        cmd::deselectAll(notes);
    pending.label = "Draw Notes";
    cmd::insertNote(notes, Note{start, length, pitch, 100, true, true});
    ++revision;
}

// Reads the origin, so the answer stays the same while a drag changes the lengths. It is the first
// selected note's length, or 0 when none is selected or no gesture has filled the origin.
double EditSession::gestureSelectedLength() const
{
    for (const Note& note : gestureOrigin)
        if (note.selected)
            return note.length;
    return 0.0;
}

void EditSession::chop()
{
    if (!hasLane())
        return;
    // Without a selection this is a finished edit that splits at the edges of the time range, or
    // at the insert marker if there is no range.
    if (!hasSelection())
    {
        applyEdit("Split", [this](Notes& notes) {
            if (rangeExists())
            {
                cmd::splitAt(notes, rangeStart, false);
                cmd::splitAt(notes, rangeEnd, false);
            }
            else if (insertMarker >= 0.0)
            {
                cmd::splitAt(notes, insertMarker, false);
            }
        });
        return;
    }
    beginGesture(activeLane);
    pending.label = "Chop";
    cmd::chopOnGrid(lanes[static_cast<std::size_t>(activeLane)].notes, gridStep());
    // Set only after beginGesture, which would otherwise take this chop for an earlier held one
    // and commit it.
    held = true;
    ++revision;
}

void EditSession::chopParts(int parts)
{
    // An ordinary drag is also a running gesture, so held is tested too.
    if (!(stepOpen && held && gestureLane >= 0))
        return;
    // Parts are cut from the original notes: asking for 4 and then 3 gives thirds, not pieces of
    // quarters.
    restoreGestureOrigin();
    pending.label = "Chop";
    cmd::chopInParts(lanes[static_cast<std::size_t>(gestureLane)].notes, parts);
    ++revision;
}

void EditSession::setDrawMode(bool on)
{
    if (on == drawMode)
        return;
    ++revision;
    drawMode = on;
}

void EditSession::copy()
{
    if (!hasLane())
        return;
    // Works on a copy, so selecting the notes in the range does not alter the lane's own
    // selection.
    Notes notes = lanes[static_cast<std::size_t>(activeLane)].notes;
    if (!cmd::anySelected(notes) && rangeExists())
        cmd::selectStartingIn(notes, rangeStart, rangeEnd);
    clipboard().replace(cmd::copySelected(notes));
}

void EditSession::removeSelection()
{
    applyEdit("Delete", [this](Notes& notes) {
        if (cmd::anySelected(notes))
            cmd::deleteSelected(notes);
        else if (rangeExists())
            cmd::deleteStartingIn(notes, rangeStart, rangeEnd);
    });
}

void EditSession::cut()
{
    if (!hasLane())
        return;
    // Must come before the deletion. Both follow the same rule, selected notes first and otherwise
    // those starting in the range.
    copy();
    applyEdit("Cut", [this](Notes& notes) {
        if (cmd::anySelected(notes))
            cmd::deleteSelected(notes);
        else if (rangeExists())
            cmd::deleteStartingIn(notes, rangeStart, rangeEnd);
    });
}

void EditSession::paste()
{
    // Taking a copy means the clipboard's mutex is not held during the edit.
    const Notes clip = clipboard().contents();
    if (clip.empty())
        return;
    // The insert marker wins over the range start. NaN stands for neither being set, since 0 is a
    // real position.
    double at = std::numeric_limits<double>::quiet_NaN();
    if (insertMarker >= 0.0)
        at = insertMarker;
    else if (rangeExists())
        at = rangeStart;
    applyEdit("Paste", [&](Notes& notes) { cmd::paste(notes, clip, at); });
}

void EditSession::duplicate()
{
    applyEdit("Duplicate", [this](Notes& notes) {
        if (rangeExists())
        {
            if (!cmd::anySelected(notes))
                cmd::selectStartingIn(notes, rangeStart, rangeEnd);
            // Taken before the range moves. With 16 beats in total, a range of 4 to 8 moves to 8
            // to 12, while 12 to 16 would clamp to 16 at both ends and so becomes an insert marker
            // at 16.
            const double length = rangeEnd - rangeStart;
            cmd::duplicate(notes, length);
            // The whole range moves on, anchor and head included, and stays on the timeline.
            rangeAnchor = std::clamp(rangeAnchor + length, 0.0, totalBeats);
            rangeHead = std::clamp(rangeHead + length, 0.0, totalBeats);
            const double lo = std::clamp(rangeStart + length, 0.0, totalBeats);
            const double hi = std::clamp(rangeEnd + length, 0.0, totalBeats);
            if (lo < hi)
            {
                rangeStart = lo;
                rangeEnd = hi;
            }
            else
            {
                insertMarker = rangeAnchor = rangeHead = lo;
                clearRange();
            }
            return;
        }
        double lo = 0.0;
        double hi = 0.0;
        if (cmd::selectionExtent(notes, lo, hi))
            cmd::duplicate(notes, hi - lo);
    });
}

void EditSession::addNote(int lane, double start, int pitch)
{
    // applyEdit takes no lane, so the wanted one has to be made active first.
    setActiveLane(lane);
    const double length = newNoteLength();
    applyEdit("Add Note", [&](Notes& notes) {
        cmd::deselectAll(notes);
        cmd::insertNote(notes, Note{start, length, pitch, 100, true, true});
    });
}

void EditSession::deleteNote(int lane, int index)
{
    setActiveLane(lane);
    applyEdit("Delete", [&](Notes& notes) { cmd::eraseAt(notes, static_cast<std::size_t>(std::max(index, 0))); });
}

void EditSession::addVelocity(int delta)
{
    applyEdit("Velocity", [&](Notes& notes) { cmd::addVelocity(notes, delta); });
}

void EditSession::setVelocity(int velocity)
{
    applyEdit("Velocity", [&](Notes& notes) { cmd::setVelocity(notes, velocity); });
}

void EditSession::transpose(int semitones)
{
    applyEdit("Transpose", [&](Notes& notes) { cmd::transpose(notes, semitones); });
}

void EditSession::quantize(double gridBeats)
{
    applyEdit("Quantize", [&](Notes& notes) { cmd::quantize(notes, gridBeats); });
}

void EditSession::join()
{
    applyEdit("Join", [](Notes& notes) { cmd::join(notes); });
}

void EditSession::fitToRange()
{
    if (!rangeExists())
        return;
    applyEdit("Fit to Time Range", [this](Notes& notes) {
        if (!cmd::anySelected(notes))
            cmd::selectStartingIn(notes, rangeStart, rangeEnd);
        cmd::fitToRange(notes, rangeStart, rangeEnd);
    });
}

void EditSession::toggleActive()
{
    if (!hasLane())
        return;
    // Read before the edit, because the toggle changes the state that the label describes.
    const bool activate = cmd::allSelectedInactive(lanes[static_cast<std::size_t>(activeLane)].notes);
    applyEdit(activate ? "Activate" : "Deactivate", [](Notes& notes) { cmd::toggleActive(notes); });
}

void EditSession::moveStep(int steps)
{
    const double beats = steps * gridStep();
    applyEdit("Move", [&](Notes& notes) { cmd::move(notes, beats, 0); });
}

void EditSession::nudgePixel(double px)
{
    // Pixels become beats at the current zoom: 20 pixels at 40 pixels per beat is half a beat.
    const double beats = px / pixelsPerBeat();
    applyEdit("Move", [&](Notes& notes) { cmd::move(notes, beats, 0); });
}

void EditSession::lengthStep(int steps)
{
    const double beats = steps * gridStep();
    applyEdit("Length", [&](Notes& notes) { cmd::resizeEnd(notes, beats); });
}

void EditSession::lengthPixel(double px)
{
    const double beats = px / pixelsPerBeat();
    applyEdit("Length", [&](Notes& notes) { cmd::resizeEnd(notes, beats); });
}

void EditSession::moveToLane(int lane)
{
    const int target = std::clamp(lane, 0, 2);
    if (!hasLane() || target == activeLane || !hasSelection())
        return;
    beginStep();
    // The label follows the part the lane holds, which need not match its position.
    const std::int32_t part = laneParts[static_cast<std::size_t>(target)];
    pending.label = std::string("Move to ") + (part == 0 ? "Vocals" : part == 1 ? "Music" : "Bass");
    // Both lanes go into one step before either changes, so a single undo puts the notes back and
    // removes them from the target.
    rememberLane(activeLane);
    rememberLane(target);

    Notes& source = lanes[static_cast<std::size_t>(activeLane)].notes;
    Notes& destination = lanes[static_cast<std::size_t>(target)].notes;
    // Leaves only the moved notes selected in the target, as they are copied with their flag set.
    cmd::deselectAll(destination);
    for (const Note& note : source)
        if (note.selected)
            destination.push_back(note);
    // Erases by the same flag that chose the copies, so it must run after them. The source keeps
    // its order, but the target had notes appended and needs sorting.
    std::erase_if(source, [](const Note& note) { return note.selected; });
    sortIntoNoteOrder(destination);

    activeLane = target;
    insertMarker = -1.0;
    clearRange();
    commitStep();
    // The moved notes show where they went, even above or below the rows the lane showed.
    revealPitches(target);
}

} // namespace nurvo::edit
