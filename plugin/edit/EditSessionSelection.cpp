/*
 * Keeps the note selection, the insert marker and the beat range of one active lane, and converts
 * between them. The selection lives in the notes' own selected flags, while marker and range are
 * beat members in which -1 means unset. Selecting methods that take a lane call setActiveLane
 * first, since their next lines index lanes by activeLane. A range grows from a fixed rangeAnchor
 * to a moving rangeHead, and rangeStart and rangeEnd are those two in order. Changes raise
 * revision, which clearRange and clearMarkers leave to their callers.
 */
#include "plugin/edit/EditSession.h"

#include "plugin/edit/NoteCommands.h"

#include <algorithm>
#include <cmath>

namespace nurvo::edit
{

// Needs both a chosen lane and a session. Several methods here test activeLane alone, which is
// enough to index lanes but says nothing about the session.
bool EditSession::hasLane() const
{
    return activeLane >= 0 && hasSession;
}

// The comparison is strict, so the cleared state of -1 and -1 counts as no range, as does a range
// of zero length.
bool EditSession::rangeExists() const
{
    return rangeEnd > rangeStart;
}

void EditSession::clearRange()
{
    rangeStart = -1.0;
    rangeEnd = -1.0;
}

void EditSession::clearMarkers()
{
    insertMarker = -1.0;
    rangeStart = -1.0;
    rangeEnd = -1.0;
    rangeAnchor = -1.0;
    rangeHead = -1.0;
}

// Clamps to 0 up to totalBeats, which std::clamp needs to be no less than 0, and drops the range.
// Marker, anchor and head get the same beat, then the view follows. setInsertMarker does the same
// without scrolling.
void EditSession::placeMarker(double position)
{
    const double marker = std::clamp(position, 0.0, totalBeats);
    ++revision;
    clearRange();
    insertMarker = rangeAnchor = rangeHead = marker;
    scrollIntoView(marker);
}

// Shifts the view just far enough to show the beat and keeps its length. With a view from 8 to 24,
// beat 30 asks for a start of 30 - 16 = 14 and beat 5 for a start of 5; beats 8 and 24 themselves
// count as visible.
void EditSession::scrollIntoView(double beat)
{
    if (beat < viewStart)
        setView(beat, viewLength);
    else if (beat > viewStart + viewLength)
        setView(beat - viewLength, viewLength);
}

// The lane is clamped to 0 to 2, so activeLane is a valid index afterwards even for a bad
// argument. Staying on the same lane returns early and keeps its selection, marker and range.
void EditSession::setActiveLane(int lane)
{
    lane = std::clamp(lane, 0, 2);
    if (lane == activeLane)
        return;
    // Runs while activeLane still names the old lane; after the assignment below, the old notes
    // would keep their flags.
    if (activeLane >= 0)
        cmd::deselectAll(lanes[static_cast<std::size_t>(activeLane)].notes);
    ++revision;
    clearMarkers();
    activeLane = lane;
}

bool EditSession::hasSelection() const
{
    return activeLane >= 0 && cmd::anySelected(lanes[static_cast<std::size_t>(activeLane)].notes);
}

// An index outside the notes, such as the -1 from noteAt, still activates the lane but changes
// nothing beyond that.
void EditSession::clickNote(int lane, int index, bool toggle)
{
    setActiveLane(lane);
    Notes& notes = lanes[static_cast<std::size_t>(activeLane)].notes;
    if (index < 0 || static_cast<std::size_t>(index) >= notes.size())
        return;
    const auto position = static_cast<std::size_t>(index);
    // A plain click on a note that is already selected changes no flags, so a selected group
    // survives a click on one of its notes.
    if (toggle)
        cmd::toggleSelected(notes, position);
    else if (!notes[position].selected)
        cmd::selectOnly(notes, position);
    ++revision;
    clearRange();
}

void EditSession::selectNote(int lane, int index)
{
    setActiveLane(lane);
    Notes& notes = lanes[static_cast<std::size_t>(activeLane)].notes;
    if (index >= 0 && static_cast<std::size_t>(index) < notes.size())
        cmd::selectOnly(notes, static_cast<std::size_t>(index));
    ++revision;
}

void EditSession::selectPitch(int lane, int pitch, bool toggle)
{
    setActiveLane(lane);
    cmd::selectPitch(lanes[static_cast<std::size_t>(activeLane)].notes, pitch, toggle);
    ++revision;
    clearRange();
}

void EditSession::selectAll()
{
    if (!hasLane())
        return;
    cmd::selectAll(lanes[static_cast<std::size_t>(activeLane)].notes);
    ++revision;
    clearRange();
}

void EditSession::deselectAll()
{
    if (activeLane >= 0)
        cmd::deselectAll(lanes[static_cast<std::size_t>(activeLane)].notes);
    ++revision;
}

void EditSession::invertSelection()
{
    if (!hasLane())
        return;
    cmd::invertSelection(lanes[static_cast<std::size_t>(activeLane)].notes);
    ++revision;
}

bool EditSession::collapseSelection()
{
    const bool hadSomething = hasSelection() || rangeExists();
    if (activeLane >= 0)
        cmd::deselectAll(lanes[static_cast<std::size_t>(activeLane)].notes);
    if (rangeExists())
    {
        // Must come before clearRange, which overwrites rangeStart with -1.
        insertMarker = rangeStart;
        clearRange();
    }
    ++revision;
    return hadSomething;
}

// Steps from the edge of the selection, or from the marker when nothing is selected. With notes 2
// and 5 of eight selected, going back takes 1 and going forward takes 6. Past either end of the
// list the call returns with nothing changed.
void EditSession::selectNext(int direction, bool extend)
{
    if (!hasLane())
        return;
    Notes& notes = lanes[static_cast<std::size_t>(activeLane)].notes;
    if (notes.empty())
        return;
    const auto count = static_cast<std::ptrdiff_t>(notes.size());
    std::ptrdiff_t first = -1;
    std::ptrdiff_t last = -1;
    for (std::ptrdiff_t i = 0; i < count; ++i)
        if (notes[static_cast<std::size_t>(i)].selected)
        {
            if (first < 0)
                first = i;
            last = i;
        }

    std::ptrdiff_t target = -1;
    if (first >= 0)
    {
        target = direction <= 0 ? first - 1 : last + 1;
        if (target < 0 || target >= count)
            return;
    }
    else
    {
        // An unset marker counts as beat 0. The small offset makes a note that starts at the
        // marker count as next, not previous: for a marker at 4.0 the limit is 3.999999999. Both
        // searches stop at their first hit, which is the nearest note as long as the notes are in
        // start order.
        const double marker = std::max(insertMarker, 0.0) - 1e-9;
        if (direction <= 0)
        {
            for (std::ptrdiff_t i = count - 1; i >= 0 && target < 0; --i)
                if (notes[static_cast<std::size_t>(i)].start < marker)
                    target = i;
        }
        else
        {
            for (std::ptrdiff_t i = 0; i < count && target < 0; ++i)
                if (notes[static_cast<std::size_t>(i)].start >= marker)
                    target = i;
        }
        if (target < 0)
            return;
    }

    const auto position = static_cast<std::size_t>(target);
    // Extending sets one more flag and keeps the others, so repeated calls grow the selection one
    // note at a time.
    if (extend)
        notes[position].selected = true;
    else
        cmd::selectOnly(notes, position);
    scrollIntoView(notes[position].start);
    ++revision;
}

void EditSession::selectNextSamePitch(int direction)
{
    if (!hasLane())
        return;
    Notes& notes = lanes[static_cast<std::size_t>(activeLane)].notes;
    if (notes.empty())
        return;
    const auto count = static_cast<std::ptrdiff_t>(notes.size());
    // Going back, the loop stops at the first selected note; going forward it runs on, so the last
    // one becomes the reference. With notes 1 and 4 selected, the search starts below 1 or above
    // 4.
    std::ptrdiff_t reference = -1;
    for (std::ptrdiff_t i = 0; i < count; ++i)
        if (notes[static_cast<std::size_t>(i)].selected)
        {
            reference = i;
            if (direction < 0)
                break;
        }
    if (reference < 0)
        return;
    const int pitch = notes[static_cast<std::size_t>(reference)].pitch;
    std::ptrdiff_t target = -1;
    if (direction <= 0)
    {
        for (std::ptrdiff_t i = reference - 1; i >= 0 && target < 0; --i)
            if (notes[static_cast<std::size_t>(i)].pitch == pitch)
                target = i;
    }
    else
    {
        for (std::ptrdiff_t i = reference + 1; i < count && target < 0; ++i)
            if (notes[static_cast<std::size_t>(i)].pitch == pitch)
                target = i;
    }
    if (target < 0)
        return;
    cmd::selectOnly(notes, static_cast<std::size_t>(target));
    scrollIntoView(notes[static_cast<std::size_t>(target)].start);
    ++revision;
}

// Copies the selected flags by index as a base for selectInRect. The copy fits the notes as long
// as none are added, removed or reordered in between.
void EditSession::rememberSelection(int lane)
{
    setActiveLane(lane);
    const Notes& notes = lanes[static_cast<std::size_t>(activeLane)].notes;
    selectionBase.assign(notes.size(), false);
    for (std::size_t i = 0; i < notes.size(); ++i)
        selectionBase[i] = notes[i].selected;
}

// An additive call passes the flags stored by rememberSelection, so that method has to run first.
void EditSession::selectInRect(double beatA, double beatB, int pitchA, int pitchB, bool additive)
{
    if (!hasLane())
        return;
    cmd::selectInRect(lanes[static_cast<std::size_t>(activeLane)].notes, beatA, beatB, pitchA, pitchB,
                      additive ? &selectionBase : nullptr);
    ++revision;
}

// Searches from the highest index down, so of overlapping notes on one pitch the later one wins. A
// note covers its start but not its end: start 1 with length 0.5 is hit at beat 1.0 and missed at
// 1.5.
int EditSession::noteAt(int lane, double beat, int pitch) const
{
    const Notes& notes = lanes[static_cast<std::size_t>(std::clamp(lane, 0, 2))].notes;
    for (std::size_t i = notes.size(); i-- > 0;)
    {
        const Note& note = notes[i];
        if (note.pitch == pitch && note.start <= beat && beat < note.start + note.length)
            return static_cast<int>(i);
    }
    return -1;
}

std::vector<double> EditSession::noteEdges() const
{
    std::vector<double> edges;
    if (activeLane < 0)
        return edges;
    const Notes& notes = lanes[static_cast<std::size_t>(activeLane)].notes;
    edges.reserve(notes.size() * 2);
    for (const Note& note : notes)
    {
        edges.push_back(note.start);
        edges.push_back(note.start + note.length);
    }
    // edgeBeyond runs binary searches on this list, so it must be sorted. Duplicates, as when one
    // note ends where another starts, may stay.
    std::sort(edges.begin(), edges.end());
    return edges;
}

namespace
{

// The nearest note edge strictly beyond from in the direction given; from itself when there is none.
double edgeBeyond(const std::vector<double>& edges, double from, int direction)
{
    // The tolerance makes an edge that differs from the position by mere rounding count as the
    // position itself. With edges 1, 2, 2, 3 and from at 2, going back gives 1 and going forward
    // gives 3, so repeated steps do not stick on duplicates.
    if (direction <= 0)
    {
        const auto below = std::lower_bound(edges.begin(), edges.end(), from - 1e-9);
        return below == edges.begin() ? from : *(below - 1);
    }
    const auto above = std::upper_bound(edges.begin(), edges.end(), from + 1e-9);
    return above == edges.end() ? from : *above;
}

} // namespace

void EditSession::setInsertMarker(double beat)
{
    const double marker = std::clamp(beat, 0.0, totalBeats);
    ++revision;
    insertMarker = rangeAnchor = rangeHead = marker;
    clearRange();
}

void EditSession::moveInsertMarker(int direction)
{
    if (!hasLane())
        return;
    const double step = gridStep();
    double position = 0.0;
    // With a range, the marker goes to its start or end. If no marker is set, it goes on from that
    // edge to a grid line.
    if (rangeExists())
    {
        position = direction < 0 ? rangeStart : rangeEnd;
        if (insertMarker < 0.0)
            position = direction < 1 ? previousGridLine(position, step) : nextGridLine(position, step);
    }
    else
    {
        const double from = std::max(insertMarker, 0.0);
        position = direction < 1 ? previousGridLine(from, step) : nextGridLine(from, step);
    }
    placeMarker(position);
}

void EditSession::moveInsertMarkerToNoteEdge(int direction)
{
    if (!hasLane())
        return;
    placeMarker(edgeBeyond(noteEdges(), std::max(insertMarker, 0.0), direction));
}

void EditSession::insertMarkerToStart()
{
    if (!hasLane())
        return;
    placeMarker(leadBeats);
}

void EditSession::insertMarkerToEnd()
{
    if (!hasLane())
        return;
    // placeMarker clamps this sum to totalBeats.
    placeMarker(leadBeats + audioBeats);
}

// Takes the ends in either order: 6 and 2 give a range from 2 to 6 with the anchor at 2 and the
// head at 6. Ends that coincide after clamping leave just a marker there; otherwise insertMarker
// keeps its old value.
void EditSession::setRange(double a, double b)
{
    const double lo = std::clamp(std::min(a, b), 0.0, totalBeats);
    const double hi = std::clamp(std::max(a, b), 0.0, totalBeats);
    ++revision;
    rangeStart = rangeAnchor = lo;
    rangeEnd = rangeHead = hi;
    if (lo >= hi)
    {
        insertMarker = lo;
        clearRange();
    }
}

// The anchor stays put while the head moves, and the head may cross it: with the anchor at 4, a
// head at 6 gives 4 to 6, and moving it to 3 gives 3 to 4. Without a range both restart at the
// marker, so an old anchor has no effect.
void EditSession::extendRangeTo(double beat)
{
    if (!rangeExists())
        rangeAnchor = rangeHead = std::max(insertMarker, 0.0);
    rangeHead = std::clamp(beat, 0.0, totalBeats);
    const double lo = std::min(rangeHead, rangeAnchor);
    const double hi = std::max(rangeHead, rangeAnchor);
    if (lo < hi)
    {
        rangeStart = lo;
        rangeEnd = hi;
    }
    else
    {
        // Head and anchor have met, so the range shrinks to a marker, from which the next
        // extension starts.
        insertMarker = lo;
        clearRange();
    }
    scrollIntoView(rangeHead);
    ++revision;
}

void EditSession::extendRangeStep(int direction)
{
    if (!hasLane())
        return;
    const double from = rangeExists() ? rangeHead : std::max(insertMarker, 0.0);
    const double step = gridStep();
    extendRangeTo(direction <= 0 ? previousGridLine(from, step) : nextGridLine(from, step));
}

void EditSession::extendRangePixels(double px)
{
    if (!hasLane())
        return;
    const double from = rangeExists() ? rangeHead : std::max(insertMarker, 0.0);
    // Pixels become beats at the current zoom: at 50 pixels per beat, 25 pixels move the head by
    // half a beat.
    extendRangeTo(from + px / pixelsPerBeat());
}

void EditSession::extendRangeToNoteEdge(int direction)
{
    if (!hasLane())
        return;
    const double from = rangeExists() ? rangeHead : std::max(insertMarker, 0.0);
    extendRangeTo(edgeBeyond(noteEdges(), from, direction));
}

// Turns a range into selected notes, or selected notes into a range. Notes spanning beats 2 to 5
// become the range 2 to 5 and lose their flags; a second call selects by that range, puts the
// marker at 2 and clears the range.
void EditSession::toggleRangeSelection()
{
    if (!hasLane())
        return;
    Notes& notes = lanes[static_cast<std::size_t>(activeLane)].notes;
    if (rangeExists())
    {
        cmd::selectStartingIn(notes, rangeStart, rangeEnd);
        ++revision;
        insertMarker = rangeStart;
        clearRange();
        return;
    }
    double lo = 0.0;
    double hi = 0.0;
    // The extent is taken from the selected notes, so it must be read before deselectAll.
    if (cmd::selectionExtent(notes, lo, hi))
    {
        cmd::deselectAll(notes);
        setRange(lo, hi);
    }
    ++revision;
}

} // namespace nurvo::edit
