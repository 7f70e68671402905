/*
 * Turns one lane of notes into lists of coloured rectangles and paints them with the lane's texts,
 * markers and playhead. setLane copies a session snapshot, works out the pitch rows and calls
 * rebuild, which fills the face lists and then hashes those that go into a cached layer. paint
 * draws that layer and puts the overlay, playhead, marquee, labels and readout on top, so these
 * can change without redrawing the notes. Geometry is computed in design units, with the time
 * window 800 units wide starting at x = 26, and is converted by toView. Pointer, wheel, key and
 * focus events go to the EditInput, if one is set, together with the lane index.
 */
#include "plugin/ui/lanes/LaneView.h"

#include "plugin/edit/Key.h"
#include "plugin/ui/timeline/Timeline.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

namespace nurvo::ui
{
namespace
{

// This table and the next are indexed through partIndex, so both need an entry for every value it
// can return, 0 to 2.
constexpr uint32_t laneColours[3] = {0xffc9a2ff, 0xffecbc2a, 0xff8fd48a};
constexpr const char* laneNames[3] = {"VOCALS", "MUSIC", "BASS"};
constexpr uint32_t inactiveGrey = 0xff788392;
constexpr uint32_t playheadWhite = 0xffeceae4;
// More beat lines than this across 800 units would paint one solid band; a window that long is not drawn.
constexpr int64_t mostBeatLines = int64_t{1} << 20;

// Clamping keeps every table lookup in bounds: -1 gives 0 and 7 gives 2. It serves lane indices as
// well as parts.
std::size_t partIndex(int part)
{
    return static_cast<std::size_t>(std::clamp(part, 0, 2));
}

// In C++ the remainder takes the sign of the dividend, so 12 is added and a second remainder
// taken: -3 gives -3, then 9. buildRows passes such negative values when a pitch lies below the
// tonic.
int pitchClass(int value)
{
    return ((value % 12) + 12) % 12;
}

bool isBlackKey(int pitch)
{
    switch (pitchClass(pitch))
    {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
        return true;
    default:
        return false;
    }
}

// The smallest note drawn, in design units, and the sizes under which a note is drawn as a narrow or a
// flat one.
constexpr float minNoteWidth = 4.0f;
constexpr float minNoteHeight = 2.0f;
constexpr float narrowNote = 6.0f;
constexpr float flatNote = 4.0f;
// The least fill of a small note, so that its body shows inside its outline.
constexpr float smallNoteFill = 0.7f;

// For an active note the opacity grows with velocity: 0.5 rounds to 64 and gives (0.416 + 0.35) *
// 0.42, about 0.32. An inactive note has 0.35 at any velocity. Selection adds 0.22 to either.
float fillAlphaOf(const nurvo::Note& note)
{
    double velocity = std::round(static_cast<double>(note.velocity) * 127.0);
    // A velocity of 0 (or one that is not a number) still shows its note.
    if (!(velocity >= 1.0))
        velocity = 1.0;
    velocity = std::min(velocity, 127.0);
    double alpha = note.active ? std::min((velocity * 0.65 / 100.0 + 0.35) * 0.42, 0.62) : 0.35;
    if (note.selected)
        alpha = std::min(alpha + 0.22, 1.0);
    return static_cast<float>(alpha);
}

zvui::StrokeStyle hairline(float width)
{
    return {width, 0, 0, 4.0f, false};
}

// The four-iterator form of std::equal also returns false when the lengths differ. A Note field
// that the picture comes to depend on must be compared here, or a change in it alone would leave
// the old picture standing.
bool sameNotes(const std::vector<nurvo::Note>& a, const std::vector<nurvo::Note>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const nurvo::Note& x, const nurvo::Note& y)
                      {
                          return x.start == y.start && x.length == y.length && x.pitch == y.pitch &&
                                 x.velocity == y.velocity && x.active == y.active && x.selected == y.selected;
                      });
}

// Compares everything setLane and the build steps read from a LaneRows; the rule for new fields is
// the same as in sameNotes.
bool sameRows(const nurvo::LaneRows& a, const nurvo::LaneRows& b)
{
    return a.edited == b.edited && a.active == b.active && a.visibleRows == b.visibleRows &&
           a.rowHeight == b.rowHeight && a.rowMode == b.rowMode && a.longestNote == b.longestNote;
}

} // namespace

// The index is fixed for the life of the view. It selects the entry of laneRows and is sent with
// each input call, whereas colour and name follow part, which setLane can change.
LaneView::LaneView(int laneIndex) : lane(laneIndex)
{
    assert(laneIndex >= 0 && laneIndex <= 2);
    setInteractive(true);
}

void LaneView::setLane(const nurvo::Lane& shown, int newBeats, std::string newStatus,
                       const nurvo::SessionSnapshot& view, float newTextScale)
{
    // A silent lane stores no notes, so the comparison below checks that notes is empty instead of
    // looking at the incoming ones.
    const bool silent = shown.status == nurvo::LaneStatus::Silent;
    // Clamping comes before the comparison because the stored values are clamped: a raw beat count
    // of 0 would differ from the stored 1 on every call and defeat the early return.
    const int clampedBeats = newBeats < 2 ? 1 : newBeats;
    // Written so that a scale that is not a number fails the test and becomes 1.
    const float clampedScale = newTextScale > 1.0f ? newTextScale : 1.0f;
    // The editor hands every lane over on each refresh; the same lane again is the same picture, and
    // repainting it would cost a frame while nothing changed.
    const bool unchanged =
        shown.part == part && shown.status == shownStatus && newStatus == status && clampedBeats == beats &&
        clampedScale == textScale && view.editView == editView && view.viewStart == viewStart &&
        view.viewLength == viewLength && view.gridStep == gridStep && view.insertMarker == insertMarker &&
        view.rangeStart == rangeStart && view.rangeEnd == rangeEnd && view.marqueeLane == marqueeLane &&
        view.marquee == marquee && view.readoutText == readoutText && view.readoutLane == readoutLane &&
        view.readoutX == readoutX && view.readoutY == readoutY && view.readoutWidth == readoutWidth &&
        view.keyTonic == keyTonic && view.keyMinor == keyMinor && view.highlightScale == highlightScale &&
        std::equal(view.laneRows.begin(), view.laneRows.end(), laneRows.begin(), sameRows) &&
        (silent ? notes.empty() : sameNotes(shown.notes, notes)) && hasLane;
    // hasLane is part of the test so that the first call goes through even when its values equal
    // the member defaults; the name is still empty until then.
    if (unchanged)
        return;
    hasLane = true;
    shownStatus = shown.status;
    part = shown.part;
    name = laneNames[partIndex(part)];
    status = std::move(newStatus);
    if (silent)
        notes.clear();
    else
        notes = shown.notes;
    beats = clampedBeats;
    textScale = clampedScale;

    editView = view.editView;
    viewStart = view.viewStart;
    viewLength = view.viewLength;
    gridStep = view.gridStep;
    insertMarker = view.insertMarker;
    rangeStart = view.rangeStart;
    rangeEnd = view.rangeEnd;
    marqueeLane = view.marqueeLane;
    marquee = view.marquee;
    readoutText = view.readoutText;
    readoutLane = view.readoutLane;
    readoutX = view.readoutX;
    readoutY = view.readoutY;
    readoutWidth = view.readoutWidth;
    keyTonic = view.keyTonic;
    keyMinor = view.keyMinor;
    highlightScale = view.highlightScale;
    laneRows = view.laneRows;

    // The edit view takes its rows and longest note from the snapshot. Otherwise the rows span the
    // pitch range fitted to the stored notes, which must therefore be assigned before this point.
    rows.clear();
    if (editView)
    {
        const nurvo::LaneRows& own = laneRows[partIndex(lane)];
        rows = own.visibleRows;
        longestNote = own.longestNote;
    }
    else
    {
        nurvo::Lane fitted;
        fitted.part = part;
        fitted.status = shown.status;
        fitted.notes = notes;
        const auto [low, high] = nurvo::edit::pitchRange(fitted);
        // Counting down puts the highest pitch in row 0, at the top: a range of 48 to 50 gives the
        // rows 50, 49, 48.
        for (int pitch = high; pitch >= low; --pitch)
            rows.push_back(pitch);
        longestNote = 0.0;
        for (const nurvo::Note& note : notes)
            longestNote = std::max(longestNote, note.length);
    }
    // Must follow all the assignments above, since the build steps read the members and not the
    // arguments.
    rebuild();
    repaint();
}

// Geometry does not depend on audibility, so only the hash is renewed. The dimming is painted
// inside the cached layer, which would keep its old look under an unchanged hash.
void LaneView::setAudible(bool newAudible)
{
    if (newAudible == audible)
        return;
    audible = newAudible;
    stampLayer();
    repaint();
}

// The playhead is painted over the cached layer, so moving it leaves layerGeneration alone. The
// top and height passed here match those paint gives to paintPlayhead.
void LaneView::setPlayhead(const Playhead& newPlayhead)
{
    movePlayhead(playhead, newPlayhead, axis(), 1.0f, std::max(designRect.height - 1.0f, 0.0f));
}

// The single source of the time scale: lines, notes, insert marker and playhead all use it and so
// stay aligned. Outside the edit view the window runs from beat 0 over the lane's beats.
BeatAxis LaneView::axis() const
{
    return editView ? BeatAxis::of(viewStart, viewLength) : BeatAxis::of(0.0, beats);
}

// The beat at the right edge of the 800-unit note area: a start of 4 at 25 units per beat gives 4
// + 32 = 36. A scale of 0 gives no finite result, which buildFaces checks before using the window.
double LaneView::windowEnd() const
{
    const BeatAxis beatAxis = axis();
    return beatAxis.start + 800.0 / beatAxis.pixelsPerBeat;
}

bool LaneView::laneIsActive() const
{
    return editView && laneRows[partIndex(lane)].active;
}

void LaneView::addFill(std::vector<FillFace>& faces, const zvui::Rect& design, zvui::Colour colour)
{
    faces.push_back({toView(design), colour.value});
}

// The faces are hashed as raw bytes, so they must have no padding.
static_assert(sizeof(FillFace) == sizeof(zvui::Rect) + sizeof(uint32_t));
// Padding bytes have no defined value, so with them two equal faces could hash differently and
// redraw the layer for nothing.
static_assert(sizeof(NoteFace) == sizeof(zvui::Rect) + 2 * sizeof(uint32_t) + 2 * sizeof(float));

// Covers what paintRowsAndNotes reads and nothing else. Overlay, marquee, readout and playhead are
// left out because paint draws them over the layer.
void LaneView::stampLayer()
{
    uint64_t hash = 0xcbf29ce484222325ull;
    hash = foldBytes(hash, background.data(), background.size() * sizeof(FillFace));
    hash = foldBytes(hash, noteRects.data(), noteRects.size() * sizeof(NoteFace));
    // Values that alter the layer without being in a face: the two clip areas, the scale applied
    // to corners and outlines, and the dimming. Anything new that paintRowsAndNotes reads belongs
    // in this hash too.
    const float shape[] = {noteArea.x, noteArea.y, noteArea.width, noteArea.height, scale, designRect.height,
                           audible ? 1.0f : 0.0f};
    layerGeneration = foldBytes(hash, shape, sizeof shape);
}

// The hash is taken after the faces are built, and outside buildFaces so that its early return is
// stamped as well.
void LaneView::rebuild()
{
    buildFaces();
    stampLayer();
}

// Everything is cleared first, so a return halfway leaves an empty picture and not parts of the
// previous one.
void LaneView::buildFaces()
{
    background.clear();
    noteRects.clear();
    overlay.clear();
    marqueeRect = {};
    readoutBox = {};
    readoutShown.clear();
    // A height, not a coordinate: the area starts at y = 1, so its lower edge lies at bottom + 1.
    // A lane 71 units high has bottom 70.
    const float bottom = std::max(designRect.height - 1.0f, 0.0f);
    noteArea = toView({26.0f, 1.0f, 800.0f, bottom});

    const nurvo::LaneRows& own = laneRows[partIndex(lane)];
    // Without a row height from the edit view the rows share the lane evenly: 70 units over 14
    // rows gives 5 each.
    if (editView && own.rowHeight > 0.0f)
        rowHeight = own.rowHeight;
    else
        rowHeight = rows.empty() ? 7.0f : bottom / static_cast<float>(rows.size());
    // A lane with no height gives rows of height 0, which cannot be laid out; the negated test
    // also catches a value that is not a number.
    if (!(rowHeight > 0.0f) || !std::isfinite(rowHeight))
        return;

    // Maps a pitch to its row index, with -1 for a pitch that has no row. buildRows fills it, so
    // it has to run before buildNotes.
    std::array<int, 128> rowOf;
    rowOf.fill(-1);
    buildRows(bottom, rowOf);
    const BeatAxis beatAxis = axis();
    // A window that is not a number has no place for lines, ranges or notes.
    const bool windowUsable = std::isfinite(beatAxis.start) && std::isfinite(windowEnd());
    if (windowUsable)
    {
        // Faces are painted in the order they are added, so lines come after rows to lie on top of
        // them.
        buildLines(bottom);
        buildNotes(bottom, rowOf);
    }

    if (laneIsActive())
    {
        addFill(overlay, {26.0f, 1.0f, 1.0f, bottom}, argbAtAlpha(laneColours[partIndex(part)], 0.6f));
        // A time range hides the insert marker, and so does a negative marker position.
        if (insertMarker >= 0.0 && !(rangeEnd > rangeStart))
        {
            const double x = beatAxis.x(insertMarker);
            if (x >= 26.0 && x <= 826.0)
                addFill(overlay, {static_cast<float>(x), 1.0f, 1.0f, bottom},
                        argbAtAlpha(playheadWhite, 0.6f));
        }
    }

    if (editView)
    {
        // The two corners may come in any order: (300, 40) and (120, 10) give a rectangle at (120,
        // 10), 180 wide and 30 high.
        if (lane == marqueeLane)
            marqueeRect = toView({std::min(marquee[0], marquee[2]), std::min(marquee[1], marquee[3]),
                                  std::abs(marquee[2] - marquee[0]), std::abs(marquee[3] - marquee[1])});
        if (lane == readoutLane && !readoutText.empty())
        {
            // Kept in design units, unlike marqueeRect, because paint also hands it to drawText;
            // paint converts it for the box itself.
            readoutBox = {readoutX, readoutY, readoutWidth, 16.0f};
            readoutShown = readoutText;
        }
    }
}

// Adds the key column and the row backgrounds from top to bottom, and records in rowOf where each
// pitch landed.
void LaneView::buildRows(float bottom, std::array<int, 128>& rowOf)
{
    // A negative tonic means that no key is set, so nothing is highlighted.
    const bool highlight = editView && highlightScale && keyTonic >= 0;
    const nurvo::edit::Key key{keyTonic, keyMinor};
    for (std::size_t index = 0; index < rows.size(); ++index)
    {
        const float top = static_cast<float>(index) * rowHeight + 1.0f;
        // Rows from the lower edge on are neither painted nor entered in rowOf, which makes
        // buildNotes skip their notes.
        if (!(top < bottom + 1.0f))
            break;
        const int pitch = rows[index];
        // A pitch outside 0 to 127 still gets a painted row but no entry, as rowOf has just 128
        // places.
        if (pitch >= 0 && pitch <= 127)
            rowOf[static_cast<std::size_t>(pitch)] = static_cast<int>(index);
        // Cuts the last row at the lower edge: with bottom 70 and rows of 16, row 4 starts at 65
        // and keeps 6 units.
        const float height = std::min(bottom + 1.0f - top, rowHeight);
        if (isBlackKey(pitch))
        {
            addFill(background, {26.0f, top, 800.0f, height}, argb(0xff0c1019));
            addFill(background, {0.0f, top, 25.0f, height}, argb(0xff10141e));
            addFill(background, {0.0f, top, 8.0f, height}, argb(0xff313744));
            addFill(background, {0.0f, top + height / 2.0f, 8.0f, 0.5f}, argb(0xff10141e));
        }
        else
        {
            const int pitchClassOf = pitchClass(pitch);
            // Pitch classes 0 and 5 (C and F) have another white key directly below, so a
            // half-unit gap separates the two. Elsewhere a black key's row does that.
            const float gap = pitchClassOf == 0 || pitchClassOf == 5 ? 0.5f : 0.0f;
            addFill(background, {0.0f, top, 25.0f, std::max(height - gap, 0.25f)}, argb(0xff313744));
            if (pitchClassOf == 0)
                addFill(background, {26.0f, top + height - gap, 800.0f, gap}, argb(0xff1c202b));
        }
        // The tint is added after the row's own fill to lie over it, and the tonic's rows get the
        // stronger one. With tonic 9, pitch 57 is a tonic row because 57 - 9 = 48 is a multiple of
        // 12.
        if (highlight && nurvo::edit::inScale(key, pitch))
            addFill(background, {26.0f, top, 800.0f, rowHeight},
                    argbAtAlpha(0xffffffff, pitchClass(pitch - keyTonic) == 0 ? 0.05f : 0.03f));
    }
}

void LaneView::buildLines(float bottom)
{
    const BeatAxis beatAxis = axis();
    const double start = beatAxis.start;
    const double end = windowEnd();
    const double unitsPerBeat = beatAxis.pixelsPerBeat;

    // Below 6 units a beat only bar lines are drawn, so only bars are visited.
    const bool beatLines = unitsPerBeat >= 6.0;
    const double stride = beatLines ? 1.0 : 4.0;
    // The small tolerance keeps a line at the window's very start when rounding has put the start
    // just past it: 4.0000000001 still gives 4.
    double first = std::ceil(start - 1e-9);
    // Moves on to the next bar: a start of 5.2 gives 6 and then 8.
    if (!beatLines)
        first = std::ceil(first / 4.0) * 4.0;
    // The number of steps after the first line: beats 0 to 32 give 32 steps and so 33 lines. It is
    // negative when no line falls inside, as for 5.2 to 5.8, where the first candidate is 6. The
    // range is tested before the cast because converting a double too large for int64_t is
    // undefined.
    const double span = std::floor((end + 1e-9 - first) / stride);
    if (span >= 0.0 && span < static_cast<double>(mostBeatLines))
    {
        const auto count = static_cast<int64_t>(span) + 1;
        for (int64_t index = 0; index < count; ++index)
        {
            // Computed from the index and not by repeated adding, so rounding errors do not build
            // up along the window.
            const double beat = first + static_cast<double>(index) * stride;
            const auto x = static_cast<float>(beatAxis.x(beat));
            // Every fourth beat is a bar line, twice as wide as a beat line. This holds for
            // negative beats too, since a remainder of -0.0 equals 0.0.
            if (std::fmod(beat, 4.0) == 0.0)
                addFill(background, {x, 1.0f, 1.0f, bottom}, argb(0xff222734));
            else
                addFill(background, {x, 1.0f, 0.5f, bottom}, argb(0xff161b25));
        }
    }

    // A step of one beat or more adds nothing to the beat lines. At 25 units per beat a step of
    // 0.25 is 6.25 units wide and drawn; at 16 it is 4 and left out. A step of 0 fails the second
    // test, which protects the division below.
    if (editView && gridStep < 0.999999999 && gridStep * unitsPerBeat >= 5.0)
    {
        // At least 5 units apart, so at most about 160 lines fit the window.
        const double firstCell = std::ceil(start / gridStep - 1e-9);
        for (int64_t index = 0; index < 1024; ++index)
        {
            const double t = (firstCell + static_cast<double>(index)) * gridStep;
            if (!(t <= end + 1e-9))
                break;
            // Whole beats are skipped here because the loop above has handled them.
            if (std::abs(t - std::round(t)) > 1e-6)
                addFill(background, {static_cast<float>(beatAxis.x(t)), 1.0f, 0.5f, bottom},
                        argb(0xff10141e));
        }
    }

    // The range is cut to the note area, and one lying wholly outside it ends up with left not
    // below right and adds nothing.
    if (laneIsActive() && rangeStart < rangeEnd)
    {
        const double left = std::max(beatAxis.x(rangeStart), 26.0);
        const double right = std::min(beatAxis.x(rangeEnd), 826.0);
        if (left < right)
            addFill(background, {static_cast<float>(left), 1.0f, static_cast<float>(right - left), bottom},
                    argbAtAlpha(0xffffffff, 0.05f));
    }
}

// Adds a face for each note that meets the window and has a row. Relies on rowOf from buildRows
// and, in the edit view, on notes being sorted by start.
void LaneView::buildNotes(float bottom, const std::array<int, 128>& rowOf)
{
    const BeatAxis beatAxis = axis();
    const double start = beatAxis.start;
    const double end = windowEnd();
    const uint32_t laneColour = laneColours[partIndex(part)];

    auto note = notes.begin();
    if (editView)
    {
        // No note is longer than longestNote, so one starting before this beat has ended before
        // the window: with a start of 16 and a longest note of 4, the search begins at 12. A
        // longestNote that is too small would drop long notes reaching in from the left.
        const double before = start - longestNote - 1e-9;
        note = std::lower_bound(notes.begin(), notes.end(), before,
                                [](const nurvo::Note& item, double beat) { return item.start < beat; });
    }
    for (; note != notes.end(); ++note)
    {
        if (note->start > end)
        {
            // Sorted starts mean that no later note can be in the window.
            if (editView)
                break;
            continue;
        }
        if (note->start + note->length < start - 1e-9 || note->pitch < 0 || note->pitch > 127)
            continue;
        const int row = rowOf[static_cast<std::size_t>(note->pitch)];
        if (row < 0 || static_cast<float>(row) * rowHeight >= bottom)
            continue;

        // The inset keeps neighbours apart: a one-beat note at 25 units per beat is 23.5 wide from
        // x + 0.5, leaving 1.5 units before a note that follows directly.
        zvui::Rect rect{static_cast<float>(beatAxis.x(note->start)) + 0.5f,
                        static_cast<float>(row) * rowHeight + 1.6f,
                        std::max(static_cast<float>(note->length * beatAxis.pixelsPerBeat) - 1.5f, minNoteWidth),
                        std::max(rowHeight - 1.2f, minNoteHeight)};
        // A note only a few units wide or high would be all corners and outline: a ring in a tall row, a
        // speck in a short one. It keeps a body: no inset across its small side, a fill that shows inside a
        // narrow outline, corners its size allows.
        const bool narrow = rect.width < narrowNote;
        const bool flat = rect.height < flatNote;
        const float fillAlpha = narrow ? std::max(fillAlphaOf(*note), smallNoteFill) : fillAlphaOf(*note);
        NoteFace face;
        face.fill = argbAtAlpha(note->active ? laneColour : inactiveGrey, fillAlpha).value;
        // A quarter of the smaller side at most: a height of 5.8 gives 1.45, and from 6.4 upwards
        // the limit of 1.6 applies.
        face.corner = std::min(1.6f, std::min(rect.width, rect.height) / 4.0f);
        if (note->selected)
        {
            face.outline = argb(playheadWhite).value;
            face.outlineWidth = 1.5f;
        }
        else
        {
            face.outline =
                note->active ? argbAtAlpha(laneColour, 0.95f).value : argbAtAlpha(inactiveGrey, 0.6f).value;
            face.outlineWidth = 0.85f;
            rect = rect.reduced(narrow ? 0.0f : 0.4f, flat ? 0.0f : 0.25f);
        }
        // Only the rectangle is converted here. Corner and outline width stay in design units, and
        // paintRowsAndNotes multiplies them by scale.
        face.rect = toView(rect);
        noteRects.push_back(face);
    }
}

void LaneView::paint(zvui::PaintContext& context)
{
    const float height = designRect.height;
    const float bottom = std::max(height - 1.0f, 0.0f);
    const uint32_t laneColour = laneColours[partIndex(part)];
    context.fillRect(toView({0.0f, 0.0f, designRect.width, 0.8f}), argb(0xff242935));

    // Thousands of notes are drawn once per geometry into a layer; a frame blits it and draws the
    // playhead, the overlays and the texts over it.
    context.paintCached(layerId(0), layerGeneration, toView({0.0f, 0.0f, 826.0f, height}), false,
                        [this](zvui::PaintContext& layer) { paintRowsAndNotes(layer); });

    if (editView && notes.empty())
        drawText(context, "Double-click to add a note",
                 {26.0f, 1.0f + (bottom - 12.1f * textScale) / 2.0f, 800.0f, 12.1f * textScale},
                 {12.0f, 400, 0.0f, argbAtAlpha(0xffaeb6c2, 0.5f), 1, 0});

    for (const FillFace& face : overlay)
        context.fillRect(face.rect, zvui::Colour(face.colour));

    paintPlayhead(context, playhead, axis(), 1.0f, bottom);

    // Either extent is enough, so a marquee dragged along one axis still shows its outline.
    if (marqueeRect.width > 0.0f || marqueeRect.height > 0.0f)
    {
        context.fillRect(marqueeRect, argbAtAlpha(0xffecbc2a, 0.1f));
        context.strokeRect(marqueeRect, argbAtAlpha(0xffecbc2a, 0.85f), hairline(scale));
    }

    drawText(context, name, {843.0f, height / 2.0f + nameOffset - 10.0f, 141.0f, 20.0f},
             {13.0f, 600, 1.32f, argb(laneColour), 0, 0});
    // The name is drawn with alignment 0. The status shares it only when placed below the name; at
    // equal offsets, as in the defaults, it takes 2.
    const uint8_t statusAlignment = statusOffset > nameOffset ? 0 : 2;
    drawText(context, status, {843.0f, height / 2.0f + statusOffset - 9.0f, 141.0f, 18.0f},
             {12.0f, 400, 0.1025f, argb(0xffaeb6c2), statusAlignment, 1});

    // Drawn last so that nothing in the lane covers the readout.
    if (!readoutShown.empty())
    {
        context.fillRoundedRect(toView(readoutBox), 5.0f * scale, argb(0xf30d1220));
        // The outline is moved in by half a unit and its radius reduced by the same amount, so it
        // follows the rounded edge of the fill.
        context.strokeRoundedRect(toView(readoutBox.reduced(0.5f, 0.5f)), 4.5f * scale, argb(0x22ffffff),
                                  hairline(scale));
        drawText(context, readoutShown, readoutBox, {10.5f, 600, 0.0f, argb(playheadWhite), 1, 0});
    }
}

void LaneView::paintRowsAndNotes(zvui::PaintContext& context) const
{
    context.save();
    context.clipRect(toView({0.0f, 0.0f, 826.0f, designRect.height}));
    for (const FillFace& face : background)
        context.fillRect(face.rect, zvui::Colour(face.colour));
    // Narrows the first clip, so a note that began before the window cannot run over the key
    // column, which the background fills need to reach.
    context.clipRect(noteArea);
    // Set after the background is painted, so an inaudible lane dims its notes but not its rows
    // and grid.
    if (!audible)
        context.applyOpacity(0.4f);
    for (const NoteFace& face : noteRects)
    {
        context.fillRoundedRect(face.rect, face.corner * scale, zvui::Colour(face.fill));
        context.strokeRoundedRect(face.rect, face.corner * scale, zvui::Colour(face.outline),
                                  hairline(face.outlineWidth * scale));
    }
    // Undoes both clips and the opacity together.
    context.restore();
}

// Passes the raw event along with its position in design units. The result is false when no input
// is set, so the event counts as unhandled.
bool LaneView::forwardPointer(PointerPhase phase, const zvui::PointerEvent& event)
{
    return input != nullptr && input->lanePointer(lane, phase, event, toDesign(event.position));
}

// Only a press that the input accepts captures the pointer.
zvui::EventResponse LaneView::dispatchPointerDown(const zvui::PointerEvent& event)
{
    return forwardPointer(PointerPhase::Down, event) ? zvui::EventResponse::Capture
                                                     : zvui::EventResponse::Ignored;
}

bool LaneView::dispatchPointerMove(const zvui::PointerEvent& event)
{
    // A move with a button held is not a hover; drags arrive through the drag slot.
    if (event.buttons != 0)
        return false;
    return forwardPointer(PointerPhase::Hover, event);
}

bool LaneView::dispatchPointerDrag(const zvui::PointerEvent& event)
{
    return forwardPointer(PointerPhase::Drag, event);
}

bool LaneView::dispatchPointerUp(const zvui::PointerEvent& event)
{
    return forwardPointer(PointerPhase::Up, event);
}

// Like the pointer events, the wheel reports false without an input, and so do the key handlers
// below.
bool LaneView::dispatchWheel(const zvui::WheelEvent& event)
{
    return input != nullptr && input->laneWheel(lane, event, toDesign(event.position));
}

bool LaneView::dispatchKeyDown(const zvui::KeyEvent& event)
{
    return input != nullptr && input->laneKey(lane, event, true);
}

bool LaneView::dispatchKeyUp(const zvui::KeyEvent& event)
{
    return input != nullptr && input->laneKey(lane, event, false);
}

void LaneView::onFocusChanged(bool focused, zvui::FocusReason)
{
    if (input != nullptr)
        input->laneFocusChanged(lane, focused);
}

zvui::CursorKind LaneView::cursor(zvui::Point local)
{
    return input != nullptr ? input->laneCursor(lane, toDesign(local)) : zvui::CursorKind::Default;
}

} // namespace nurvo::ui
