/*
 * Maps beats and pitches to pixels and back, and keeps the visible window in both directions. Time
 * goes through setView, which bounds viewStart and viewLength; pitch rows go through clampRows,
 * which bounds firstRow and rowCount by the list from rowPitches. The scroll, zoom and fit methods
 * work out a wanted window and hand it to one of these two. firstRow is an index into that list,
 * so it is fitted or clamped again when row mode, key or lane height changes. fillView copies the
 * resulting state into a snapshot.
 */
#include "plugin/edit/EditSession.h"

#include "plugin/edit/NoteCommands.h"
#include "plugin/edit/SnapshotNotes.h"
#include "plugin/ui/timeline/Timeline.h"

#include <algorithm>
#include <cmath>

namespace nurvo::edit
{
namespace
{

constexpr double noteAreaLeft = 26.0;
constexpr double noteAreaWidth = 800.0;
// clampRows repeats these limits as the literals 18.0f and 3.0f, and fitRows repeats 3.0f, so the
// values must be changed together.
constexpr float minimumRowHeight = 3.0f;
constexpr float maximumRowHeight = 18.0f;

std::size_t laneIndex(int lane)
{
    return static_cast<std::size_t>(std::clamp(lane, 0, 2));
}

int roundHalfAway(double value)
{
    return static_cast<int>(std::lround(value));
}

} // namespace

double EditSession::pixelsPerBeat() const
{
    // The lower bound avoids a division by zero. A view of 16 beats gives 800 / 16 = 50 pixels per
    // beat.
    return noteAreaWidth / std::max(viewLength, 1e-6);
}

double EditSession::beatAtX(float x) const
{
    // With 50 pixels per beat and a view that starts at beat 4, x = 126 gives 100 / 50 + 4 = 6.
    // xAtBeat is the inverse.
    return (static_cast<double>(x) - noteAreaLeft) / pixelsPerBeat() + viewStart;
}

float EditSession::xAtBeat(double beat) const
{
    return static_cast<float>(pixelsPerBeat() * (beat - viewStart)) + static_cast<float>(noteAreaLeft);
}

double EditSession::gridStep() const
{
    return nurvo::edit::gridStep(grid, pixelsPerBeat());
}

double EditSession::newNoteLength() const
{
    return grid.snap ? gridStep() : 0.25;
}

void EditSession::setView(double start, double length)
{
    // The length is settled first, as the highest allowed start depends on it. With 32 beats in
    // total, a start of 30 and a length of 8 give a start of 24. Views go down to 4 beats, or to
    // the whole length if that is shorter.
    const double shortest = std::min(totalBeats, 4.0);
    viewLength = length > totalBeats ? totalBeats : std::max(length, shortest);
    viewStart = std::clamp(start, 0.0, std::max(totalBeats - viewLength, 0.0));
    ++revision;
}

void EditSession::scrollTime(double beats)
{
    setView(viewStart + beats, viewLength);
}

namespace
{

// Applies the same length limits as setView, so that the zoom methods can place the start for the
// length they will really get.
double clampedLength(double length, double totalBeats)
{
    return length > totalBeats ? totalBeats : std::max(length, std::min(totalBeats, 4.0));
}

} // namespace

// Keeps the beat at the same relative place in the view. From a view of 0 to 16, factor 2 around
// beat 4 gives a length of 8 and a start of 4 - 8 * 0.25 = 2. A beat outside the view is treated
// as if at the nearer edge.
void EditSession::zoomAround(double factor, double beat)
{
    if (factor <= 0.0)
        return;
    const double newLength = clampedLength(viewLength / factor, totalBeats);
    const double relative = std::clamp((beat - viewStart) / viewLength, 0.0, 1.0);
    setView(beat - newLength * relative, newLength);
}

void EditSession::zoomTime(int direction)
{
    // The focus is the middle of the selected notes, else the middle of the range, else the
    // marker, else the middle of the view.
    double focus = viewStart + viewLength / 2.0;
    double lo = 0.0;
    double hi = 0.0;
    if (activeLane >= 0 && cmd::selectionExtent(lanes[laneIndex(activeLane)].notes, lo, hi))
        focus = (lo + hi) / 2.0;
    else if (rangeExists())
        focus = (rangeStart + rangeEnd) / 2.0;
    else if (insertMarker >= 0.0)
        focus = insertMarker;
    const double factor = direction >= 1 ? 2.0 : 0.5;
    // A focus in view keeps its place, while one outside is brought to the centre. From a view of
    // 0 to 16, zooming in on beat 24 asks for a start of 24 - 4 = 20.
    if (viewStart <= focus && focus <= viewStart + viewLength)
    {
        zoomAround(factor, focus);
        return;
    }
    const double newLength = clampedLength(viewLength / factor, totalBeats);
    setView(focus - newLength / 2.0, newLength);
}

void EditSession::zoomToSelection()
{
    double lo = 0.0;
    double hi = 0.0;
    bool span = activeLane >= 0 && cmd::selectionExtent(lanes[laneIndex(activeLane)].notes, lo, hi);
    if (!span && rangeExists())
    {
        lo = rangeStart;
        hi = rangeEnd;
        span = true;
    }
    // Saved before setView overwrites the view, even when there is nothing to zoom to and the
    // whole length is shown. There is one slot, so a second zoom replaces the first saved view.
    savedViewStart = viewStart;
    savedViewLength = viewLength;
    hasSavedView = true;
    if (!span)
    {
        setView(0.0, totalBeats);
        return;
    }
    // A short span is widened to 4 beats around its middle: 10 to 11 gives a start of 10.5 - 2 =
    // 8.5.
    const double length = std::max(std::min(totalBeats, 4.0), hi - lo);
    setView((lo + hi) / 2.0 - length / 2.0, length);
}

void EditSession::zoomBack()
{
    if (hasSavedView)
        setView(savedViewStart, savedViewLength);
    else
        setView(0.0, totalBeats);
    // The saved view serves once; a further call shows the whole length.
    hasSavedView = false;
}

void EditSession::fitWidth()
{
    setView(0.0, totalBeats);
}

// Lists pitches from high to low, an order the row methods depend on. Mode 1 lists the pitches in
// use and mode 2 those in the key. Mode 1 without notes and mode 2 without a key fall back to the
// full span from highestPitch to lowestPitch.
std::vector<int> EditSession::rowPitches(int lane) const
{
    const std::size_t index = laneIndex(lane);
    const RowView& row = rows[index];
    const Notes& notes = lanes[index].notes;
    std::vector<int> pitches;
    if (row.mode == 1 && !notes.empty())
    {
        std::array<bool, 128> used{};
        for (const Note& note : notes)
            used[static_cast<std::size_t>(std::clamp(note.pitch, 0, 127))] = true;
        for (int pitch = 127; pitch >= 0; --pitch)
            if (used[static_cast<std::size_t>(pitch)])
                pitches.push_back(pitch);
        return pitches;
    }
    const bool scaleOnly = row.mode == 2 && key.has_value();
    for (int pitch = highestPitch; pitch >= lowestPitch; --pitch)
        if (!scaleOnly || inScale(*key, pitch))
            pitches.push_back(pitch);
    return pitches;
}

float EditSession::rowHeight(int lane) const
{
    const std::size_t index = laneIndex(lane);
    // 120 pixels over 10 rows give 12 pixels each. A rowCount below 1 is taken as 1 to avoid
    // dividing by zero.
    const float height = laneHeights[index] / static_cast<float>(std::max(rows[index].rowCount, 1));
    return std::clamp(height, minimumRowHeight, maximumRowHeight);
}

std::vector<int> EditSession::visibleRows(int lane) const
{
    const std::vector<int> list = rowPitches(lane);
    const RowView& row = rows[laneIndex(lane)];
    std::vector<int> visible;
    // Rows of the window that lie outside the list are left out, so the result can be shorter than
    // rowCount.
    for (int i = row.firstRow; i < row.firstRow + row.rowCount; ++i)
    {
        if (i < 0)
            continue;
        if (static_cast<std::size_t>(i) >= list.size())
            break;
        visible.push_back(list[static_cast<std::size_t>(i)]);
    }
    return visible;
}

// Here y counts from the top of the first visible row. At a row height of 12, y = 30 falls in
// index 2, the third row. Above the first row or below the last one the result is -1.
int EditSession::pitchAtY(int lane, float y) const
{
    if (y < 0.0f)
        return -1;
    const auto index = static_cast<long>(std::floor(y / rowHeight(lane)));
    const std::vector<int> visible = visibleRows(lane);
    if (index < 0 || static_cast<std::size_t>(index) >= visible.size())
        return -1;
    return visible[static_cast<std::size_t>(index)];
}

float EditSession::yOfPitch(int lane, int pitch) const
{
    const std::vector<int> visible = visibleRows(lane);
    const auto found = std::find(visible.begin(), visible.end(), pitch);
    // A pitch that is not showing gives -1, as 0 is the valid top of the first row.
    if (found == visible.end())
        return -1.0f;
    return static_cast<float>(found - visible.begin()) * rowHeight(lane);
}

void EditSession::clampRows(int lane)
{
    const std::size_t index = laneIndex(lane);
    RowView& row = rows[index];
    const auto count = static_cast<int>(rowPitches(lane).size());
    const float height = laneHeights[index];
    // The lower count keeps rows within 18 pixels, the upper one keeps them at 3 or more: a height
    // of 180 allows 10 to 60 rows if the list is long enough. The 1e-4 keeps rounding errors from
    // shifting these counts by one.
    const int minRows = std::min(count, std::max(1, static_cast<int>(std::ceil(height / 18.0f - 1e-4f))));
    const int maxRows = std::min(count, std::max(1, static_cast<int>(std::floor(height / 3.0f + 1e-4f))));
    if (row.rowCount < minRows)
    {
        // Missing rows are added on both sides: 4 rows from row 20 become 10 rows from row 17.
        row.firstRow -= (minRows - row.rowCount) / 2;
        row.rowCount = minRows;
    }
    const int upper = std::max(maxRows, 1);
    row.rowCount = std::min(std::max(row.rowCount, std::max(minRows, 1)), upper);
    // Needs the final rowCount, since the last possible first row depends on it.
    row.firstRow = std::clamp(row.firstRow, 0, std::max(count - row.rowCount, 0));
}

void EditSession::fitRows(int lane)
{
    const std::size_t index = laneIndex(lane);
    const std::vector<int> list = rowPitches(lane);
    RowView& row = rows[index];
    const Notes& notes = lanes[index].notes;

    nurvo::Lane source;
    source.part = laneParts[index];
    source.notes = toNotes(notes);
    const auto [low, high] = pitchRange(source);

    // Unless the lane is folded to its notes, the window spans the listed rows between low and
    // high. A folded lane starts at the top and shows as many rows as fit at 3 pixels each.
    if (row.mode != 1 || notes.empty())
    {
        int first = -1;
        int inside = 0;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i] >= low && list[i] <= high)
            {
                if (first < 0)
                    first = static_cast<int>(i);
                ++inside;
            }
        row.firstRow = std::max(first, 0);
        row.rowCount = std::max(inside, 1);
    }
    else
    {
        const int fitting = std::max(1, static_cast<int>(std::floor(laneHeights[index] / 3.0f + 1e-4f)));
        row.firstRow = 0;
        row.rowCount = std::min(fitting, static_cast<int>(list.size()));
    }
    clampRows(lane);
}

void EditSession::revealPitches(int lane)
{
    const std::size_t index = laneIndex(lane);
    // These start values lie outside 0 to 127, so low stays above high when no note is selected.
    int low = 128;
    int high = -1;
    for (const Note& note : lanes[index].notes)
        if (note.selected)
        {
            low = std::min(low, note.pitch);
            high = std::max(high, note.pitch);
        }
    if (low > high)
        return;
    RowView& row = rows[index];
    std::vector<int> list = rowPitches(lane);
    const auto listed = [&list](int pitch) { return std::find(list.begin(), list.end(), pitch) != list.end(); };
    const auto hidden = [&listed](const Note& note) { return note.selected && !listed(note.pitch); };
    // A selected pitch outside the scale has no row in mode 2, so the lane goes back to the full
    // list, which must then be read again.
    if (row.mode == 2 && std::any_of(lanes[index].notes.begin(), lanes[index].notes.end(), hidden))
    {
        row.mode = 0;
        list = rowPitches(lane);
    }
    // The row list runs from the highest pitch down: the rows of high and low, and what shows now.
    int top = -1;
    int bottom = -1;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] >= low && list[i] <= high)
        {
            if (top < 0)
                top = static_cast<int>(i);
            bottom = static_cast<int>(i);
        }
    if (top < 0)
        return;
    // The wanted window holds both the old rows and the selected ones. With rows 0 to 9 showing, a
    // selected note at row 70 and room for 20 rows, clampRows cuts 0 to 70 down to 0 to 19, and
    // the last step moves the window to 51 to 70.
    const int first = std::min(row.firstRow, top);
    const int last = std::max(row.firstRow + row.rowCount - 1, bottom);
    if (first == row.firstRow && last == row.firstRow + row.rowCount - 1)
        return;
    row.firstRow = first;
    row.rowCount = last - first + 1;
    clampRows(lane);
    // More rows than the lane can hold: the new rows show, at the edge nearest the old ones, and as many of
    // the old ones as fit beside them.
    if (top < row.firstRow)
    {
        row.firstRow = top;
        clampRows(lane);
    }
    else if (bottom >= row.firstRow + row.rowCount)
    {
        row.firstRow = bottom - row.rowCount + 1;
        clampRows(lane);
    }
    ++revision;
}

void EditSession::scrollRows(int lane, int rowsToScroll)
{
    // Positive amounts move towards higher pitches, since the list runs from high to low.
    rows[laneIndex(lane)].firstRow -= rowsToScroll;
    clampRows(lane);
    ++revision;
}

void EditSession::zoomRows(int lane, double factor, float y)
{
    RowView& row = rows[laneIndex(lane)];
    const double height = rowHeight(lane);
    // This row position, fraction included, is meant to stay under y. With 40 rows of 5 pixels
    // from row 10 and y = 50 it is 20; factor 2 gives 20 rows, a relative place of 0.25 and a
    // first row of 20 - 5 = 15.
    const double under = std::max(static_cast<double>(y), 0.0) / height + row.firstRow;
    const int newCount = std::max(1, roundHalfAway(row.rowCount / factor));
    const double relative = std::clamp((under - row.firstRow) / std::max(row.rowCount, 1), 0.0, 1.0);
    row.firstRow = roundHalfAway(under - newCount * relative);
    row.rowCount = newCount;
    clampRows(lane);
    ++revision;
}

void EditSession::fitHeight()
{
    if (!hasLane())
        return;
    fitRows(activeLane);
    ++revision;
}

void EditSession::toggleFoldToNotes()
{
    if (!hasLane())
        return;
    RowView& row = rows[laneIndex(activeLane)];
    row.mode = row.mode == 1 ? 0 : 1;
    fitRows(activeLane);
    ++revision;
}

void EditSession::toggleFoldToScale()
{
    if (!hasLane())
        return;
    RowView& row = rows[laneIndex(activeLane)];
    // Without a key, mode 2 can be left but not entered.
    if (row.mode != 2 && !key)
        return;
    row.mode = row.mode == 2 ? 0 : 2;
    fitRows(activeLane);
    ++revision;
}

void EditSession::setLaneHeights(float first, float second, float third)
{
    const std::array<float, 3> heights{first, second, third};
    if (heights == laneHeights)
        return;
    laneHeights = heights;
    // The allowed row counts follow from the lane height, so each window is checked against the
    // new one.
    for (int lane = 0; lane < 3; ++lane)
        clampRows(lane);
    ++revision;
}

void EditSession::setKey(std::optional<Key> newKey)
{
    if (newKey == key)
        return;
    key = newKey;
    for (int lane = 0; lane < 3; ++lane)
    {
        // The new key is already in place here, because fitRows reads it through rowPitches. Lanes
        // in other modes do not depend on the key; those in mode 2 return to the full list when it
        // is removed.
        RowView& row = rows[laneIndex(lane)];
        if (row.mode != 2)
            continue;
        if (!key)
            row.mode = 0;
        fitRows(lane);
    }
    ++revision;
}

bool EditSession::toggleHighlightScale()
{
    ++revision;
    highlightScale = !highlightScale;
    return highlightScale;
}

void EditSession::stepGrid(bool narrow)
{
    grid.stepLevel(narrow);
    publishSaved();
    ++revision;
}

void EditSession::toggleGridMode()
{
    grid.toggleMode(pixelsPerBeat());
    publishSaved();
    ++revision;
}

void EditSession::toggleSnap()
{
    grid.snap = !grid.snap;
    publishSaved();
    ++revision;
}

void EditSession::toggleTriplet()
{
    grid.triplet = !grid.triplet;
    publishSaved();
    ++revision;
}

void EditSession::setShowAllLanes(bool on)
{
    if (on == showAllLanes)
        return;
    showAllLanes = on;
    publishSaved();
    ++revision;
}

std::array<bool, 3> EditSession::visibleLanes() const
{
    std::array<bool, 3> visible{true, true, true};
    if (!hasSession || showAllLanes)
        return visible;
    int hidden = 0;
    for (std::size_t i = 0; i < 3; ++i)
        if (lanes[i].silent && lanes[i].notes.empty())
        {
            visible[i] = false;
            ++hidden;
        }
    // With three silent, empty lanes nothing would be left to show, so they are shown after all.
    // hasHiddenLanes follows the same rule by accepting counts of 1 and 2, so both must change
    // together.
    if (hidden == 3)
        visible = {true, true, true};
    return visible;
}

bool EditSession::hasHiddenLanes() const
{
    if (!hasSession || showAllLanes)
        return false;
    int hidden = 0;
    for (const Lane& lane : lanes)
        if (lane.silent && lane.notes.empty())
            ++hidden;
    return hidden == 1 || hidden == 2;
}

void EditSession::setMarquee(int lane, float x0, float y0, float x1, float y1)
{
    ++revision;
    marqueeLane = lane;
    marquee = {x0, y0, x1, y1};
}

void EditSession::setReadout(const std::string& text, int lane, float x, float y, float width)
{
    readoutText = text;
    ++revision;
    // An empty text sets the lane to -1, whatever lane was passed.
    readoutLane = text.empty() ? -1 : lane;
    readoutX = x;
    readoutY = y;
    readoutWidth = width;
}

void EditSession::fillView(SessionSnapshot& snapshot) const
{
    // The snapshot stays untouched unless it is Ready and a session exists.
    if (snapshot.status != SessionStatus::Ready || !hasSession)
        return;
    for (std::size_t i = 0; i < 3; ++i)
    {
        nurvo::Lane& target = snapshot.lanes[i];
        target.notes = toNotes(lanes[i].notes);
        // A silent lane counts as Done as soon as it has notes.
        target.status = lanes[i].notes.empty() && lanes[i].silent ? LaneStatus::Silent : LaneStatus::Done;
    }
    const double ppb = pixelsPerBeat();
    const bool laneActive = activeLane >= 0;
    snapshot.editView = true;
    snapshot.viewStart = viewStart;
    snapshot.viewLength = viewLength;
    snapshot.audioBeats = audioBeats;
    snapshot.gridStep = nurvo::edit::gridStep(grid, ppb);
    snapshot.gridLabel = gridLabel(grid, ppb);
    snapshot.drawMode = drawMode;
    // Without an active lane, marker and range go out as -1 whatever the members hold.
    snapshot.insertMarker = laneActive ? insertMarker : -1.0;
    snapshot.rangeStart = laneActive && rangeExists() ? rangeStart : -1.0;
    snapshot.rangeEnd = laneActive && rangeExists() ? rangeEnd : -1.0;
    snapshot.marqueeLane = marqueeLane;
    snapshot.marquee = marquee;
    snapshot.readoutText = readoutText;
    snapshot.readoutLane = readoutLane;
    snapshot.readoutX = readoutX;
    snapshot.readoutY = readoutY;
    snapshot.readoutWidth = readoutWidth;
    snapshot.keyTonic = key ? key->tonic : -1;
    snapshot.keyMinor = key ? key->minor : false;
    snapshot.highlightScale = highlightScale;
    for (std::size_t i = 0; i < 3; ++i)
    {
        LaneRows& rowsOut = snapshot.laneRows[i];
        rowsOut.edited = lanes[i].edited;
        rowsOut.active = static_cast<int>(i) == activeLane;
        rowsOut.visibleRows = visibleRows(static_cast<int>(i));
        rowsOut.rowHeight = rowHeight(static_cast<int>(i));
        rowsOut.rowMode = rows[i].mode;
        // Stays 0 for a lane without notes.
        double longest = 0.0;
        for (const Note& note : lanes[i].notes)
            longest = std::max(longest, note.length);
        rowsOut.longestNote = longest;
    }
}

} // namespace nurvo::edit
