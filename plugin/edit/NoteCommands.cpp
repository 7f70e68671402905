/*
 * Edits a note list in place and reports whether its content changed. Commands that alter existing
 * notes run their change through mutate, which puts the list back into note order and compares it
 * with a copy; cutting goes through cutNotes, which knows the answer from the cuts it collected.
 * The selected flags choose what many commands act on, and the selection functions write those
 * flags directly, since they affect neither order nor content. Positions and lengths are in beats.
 * Commands may reorder the list, so an index held from before a call can point to another note
 * afterwards.
 */
#include "plugin/edit/NoteCommands.h"

#include "plugin/edit/NoteOrder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

namespace nurvo::edit::cmd
{
namespace
{


// Strictly inside, with the tolerance taken off both ends. A cut at an edge is refused, which
// keeps pieces of zero length out of the list.
bool insideNote(const Note& note, double at)
{
    return note.start + positionTolerance < at && at < note.start + note.length - positionTolerance;
}

// Pieces of a note cut at increasing positions that lie inside it; every field but start and length is copied.
void appendPieces(Notes& out, const Note& note, const std::vector<double>& cuts)
{
    double pieceStart = note.start;
    const double end = note.start + note.length;
    for (double cut : cuts)
    {
        Note piece = note;
        piece.start = pieceStart;
        piece.length = cut - pieceStart;
        out.push_back(piece);
        pieceStart = cut;
    }
    Note last = note;
    last.start = pieceStart;
    last.length = end - pieceStart;
    out.push_back(last);
}

// Replaces every note by its pieces at the positions that cutsOf gives (none for a note that stays whole),
// in place of the note, and sorts the pieces that overlap later notes into place. When something is cut the
// count grows, so the change is known without the copy that mutate compares against.
template <typename CutsOf>
bool cutNotes(Notes& notes, CutsOf cutsOf)
{
    // All positions first, so that the new list is allocated once.
    std::vector<double> cuts;
    // cutsEnd[i] is where the cuts of note i end in the shared list. If the first note stays
    // whole, the second gets two cuts and the third one, it holds 0, 2, 3.
    std::vector<std::size_t> cutsEnd(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        cutsOf(notes[i], cuts);
        cutsEnd[i] = cuts.size();
    }
    // Even without a cut the list is sorted, and the result then tells whether sorting changed
    // anything.
    if (cuts.empty())
        return mutate(notes, [] {});
    Notes rebuilt;
    rebuilt.reserve(notes.size() + cuts.size());
    // Runs on across notes and is not reset: the cuts of note i begin where those of the note
    // before it ended.
    std::size_t next = 0;
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const Note& note = notes[i];
        double pieceStart = note.start;
        for (; next < cutsEnd[i]; ++next)
        {
            Note& piece = rebuilt.emplace_back(note);
            piece.start = pieceStart;
            piece.length = cuts[next] - pieceStart;
            pieceStart = cuts[next];
        }
        Note& last = rebuilt.emplace_back(note);
        last.start = pieceStart;
        // The last piece ends where the whole note ended, so the pieces cover it without a gap. A
        // note without cuts passes through here alone, with its start unchanged.
        last.length = note.start + note.length - pieceStart;
    }
    notes = std::move(rebuilt);
    sortIntoNoteOrder(notes);
    return true;
}

// Cuts every selected note at the positions that cutsOf gives for it.
template <typename CutsOf>
bool cutSelected(Notes& notes, CutsOf cutsOf)
{
    return cutNotes(notes, [&cutsOf](const Note& note, std::vector<double>& cuts) {
        if (note.selected)
            cutsOf(note, cuts);
    });
}

int clampPitch(int pitch)
{
    return std::clamp(pitch, lowestPitch, highestPitch);
}

int clampVelocity(int velocity)
{
    return std::clamp(velocity, lowestVelocity, highestVelocity);
}

// Appends a copy of each selected note, moved by `move`: the copies keep the selection, the originals lose it.
template <typename Move>
void appendMovedCopies(Notes& notes, Move move)
{
    // The count is taken before the loop because the copies are appended to the same list;
    // otherwise they would be visited as well.
    const std::size_t count = notes.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        if (!notes[i].selected)
            continue;
        // Copied by value before the flag is cleared, so the copy stays selected. The push_back
        // below may move the list's storage, which is why notes are reached by index here.
        Note copied = notes[i];
        move(copied);
        notes[i].selected = false;
        notes.push_back(copied);
    }
}

} // namespace

// The change must work on the same list that is passed as notes, usually through a capture by
// reference. The comparison comes after the sort and ignores the selected flags, so a change of
// selection alone returns false. A list that arrives out of order counts as changed once it is
// sorted.
bool mutate(Notes& notes, const std::function<void()>& change)
{
    const Notes before = notes;
    change();
    sortIntoNoteOrder(notes);
    return !sameContent(before, notes);
}

std::size_t insertNote(Notes& notes, Note note)
{
    // The fields are limited before the search, because start and pitch decide the place. NaN is
    // tested separately: std::max would hand it back, and a NaN start has no place in the order.
    note.pitch = clampPitch(note.pitch);
    note.start = std::isnan(note.start) ? 0.0 : std::max(note.start, 0.0);
    note.length = std::isnan(note.length) ? minNoteLength : std::max(note.length, minNoteLength);
    note.velocity = clampVelocity(note.velocity);
    // Requires a list already in note order. A note with equal start and pitch goes after those
    // already there.
    const auto at = std::upper_bound(notes.begin(), notes.end(), note, noteLess);
    const auto index = static_cast<std::size_t>(at - notes.begin());
    notes.insert(at, note);
    return index;
}

bool eraseAt(Notes& notes, std::size_t index)
{
    if (index >= notes.size())
        return false;
    notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

// Limits one shared shift for the whole selection, so that the selected notes keep their
// distances. With pitches 60 and 105, a shift of +5 becomes +3 for both, since 108 is the top.
// With the earliest start at 1.5, a shift of -2 beats becomes -1.5. Without a selection both
// shifts become 0.
void clampShift(const Notes& notes, double& beats, int& semitones)
{
    bool any = false;
    double smallestStart = std::numeric_limits<double>::max();
    int lowest = std::numeric_limits<int>::max();
    int highest = std::numeric_limits<int>::min();
    for (const Note& note : notes)
    {
        if (!note.selected)
            continue;
        any = true;
        smallestStart = std::min(smallestStart, note.start);
        lowest = std::min(lowest, note.pitch);
        highest = std::max(highest, note.pitch);
    }
    if (!any)
    {
        beats = 0.0;
        semitones = 0;
        return;
    }
    beats = std::max(beats, -smallestStart);
    const int up = highestPitch - highest;
    const int down = lowestPitch - lowest;
    if (semitones > up)
        semitones = up;
    else if (semitones < down)
        semitones = down;
}

bool addVelocity(Notes& notes, int delta)
{
    return mutate(notes, [&] {
        // Each note is limited on its own, so differences shrink at the ends of the range: 100 and
        // 120 raised by 10 become 110 and 127.
        for (Note& note : notes)
            if (note.selected)
                note.velocity = clampVelocity(note.velocity + delta);
    });
}

bool setVelocity(Notes& notes, int velocity)
{
    const int limited = clampVelocity(velocity);
    return mutate(notes, [&] {
        for (Note& note : notes)
            if (note.selected)
                note.velocity = limited;
    });
}

bool transpose(Notes& notes, int semitones)
{
    // clampShift needs a beat shift too; here it is 0 and its result is not used.
    double beats = 0.0;
    clampShift(notes, beats, semitones);
    return mutate(notes, [&] {
        for (Note& note : notes)
            if (note.selected)
                note.pitch += semitones;
    });
}

bool move(Notes& notes, double beats, int semitones)
{
    clampShift(notes, beats, semitones);
    return mutate(notes, [&] {
        for (Note& note : notes)
            if (note.selected)
            {
                note.start = std::max(note.start + beats, 0.0);
                note.pitch += semitones;
            }
    });
}

bool copyMove(Notes& notes, double beats, int semitones)
{
    clampShift(notes, beats, semitones);
    // Tested after the limits are applied: dragging a selection that starts at beat 0 to the left
    // leaves no shift, and the copies would land exactly on their originals.
    if (beats == 0.0 && semitones == 0)
        return false;
    return mutate(notes, [&] {
        appendMovedCopies(notes, [&](Note& copy) {
            copy.start = std::max(copy.start + beats, 0.0);
            copy.pitch += semitones;
        });
    });
}

// Moves the starts while the ends stay where they are. A note from 1 to 2 with delta 2 would start
// at 3, past its end, so it starts at 1.96875 and keeps the minimum length of 0.03125.
bool resizeStart(Notes& notes, double delta)
{
    return mutate(notes, [&] {
        for (Note& note : notes)
        {
            if (!note.selected)
                continue;
            const double end = note.start + note.length;
            const double shifted = note.start + delta;
            // A note shorter than the minimum (a cut piece) near beat 0 would otherwise start before 0.
            const double newStart = std::max(shifted > end - minNoteLength ? end - minNoteLength : shifted, 0.0);
            note.start = newStart;
            note.length = end - newStart;
        }
    });
}

bool resizeEnd(Notes& notes, double delta)
{
    return mutate(notes, [&] {
        for (Note& note : notes)
            if (note.selected)
                note.length = std::max(note.length + delta, minNoteLength);
    });
}

bool toggleActive(Notes& notes)
{
    // Decided once, before any flag changes. A mixed selection is switched off as a whole; it is
    // switched on when no selected note is active.
    const bool target = allSelectedInactive(notes);
    return mutate(notes, [&] {
        for (Note& note : notes)
            if (note.selected)
                note.active = target;
    });
}

bool deleteSelected(Notes& notes)
{
    return mutate(notes, [&] { std::erase_if(notes, [](const Note& note) { return note.selected; }); });
}

// Ignores the selection and looks at starts alone, so a note that merely reaches into the range
// stays. The tolerance shifts both bounds down: for 4 to 8, a start a hair below 4 is in and a
// hair below 8 is out. Adjoining ranges therefore never claim the same note.
bool deleteStartingIn(Notes& notes, double from, double to)
{
    return mutate(notes, [&] {
        std::erase_if(notes, [&](const Note& note) {
            return from - positionTolerance <= note.start && note.start < to - positionTolerance;
        });
    });
}

bool splitAt(Notes& notes, double at, bool selectedOnly)
{
    return cutNotes(notes, [&](const Note& note, std::vector<double>& cuts) {
        if (insideNote(note, at) && (!selectedOnly || note.selected))
            cuts.push_back(at);
    });
}

bool splitNote(Notes& notes, std::size_t index, double at)
{
    if (index >= notes.size() || !insideNote(notes[index], at))
        return false;
    return mutate(notes, [&] {
        // A copy is needed because the erase below removes the note from the list. The pieces are
        // appended at the end, and mutate sorts them into place.
        const Note note = notes[index];
        notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(index));
        appendPieces(notes, note, {at});
    });
}

bool chopOnGrid(Notes& notes, double grid)
{
    if (!(grid > 0.0))
        return false;
    return cutSelected(notes, [grid](const Note& note, std::vector<double>& cuts) {
        const double end = note.start + note.length;
        // Each line is the previous plus grid, so that long notes see the same lines as the grid drawn.
        for (double line = (std::floor(note.start / grid + 1e-9) + 1.0) * grid; line < end - positionTolerance;
             line += grid)
            if (line > note.start + positionTolerance)
                cuts.push_back(line);
    });
}

// Each cut is computed from the note's start, so rounding does not add up from part to part. A
// note at 2 with length 1 in 4 parts is cut at 2.25, 2.5 and 2.75. The minimum length is not
// applied to the parts.
bool chopInParts(Notes& notes, int parts)
{
    parts = std::clamp(parts, 2, 64);
    return cutSelected(notes, [parts](const Note& note, std::vector<double>& cuts) {
        for (int i = 1; i < parts; ++i)
            cuts.push_back((static_cast<double>(i) * note.length) / static_cast<double>(parts) + note.start);
    });
}

// Merges the selected notes of each pitch into one note that also spans the gaps between them.
// Notes of 0 to 1 and 3 to 4 become 0 to 4.
bool join(Notes& notes)
{
    std::map<int, std::vector<std::size_t>> byPitch;
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (notes[i].selected)
            byPitch[notes[i].pitch].push_back(i);
    if (std::none_of(byPitch.begin(), byPitch.end(), [](const auto& group) { return group.second.size() >= 2; }))
        return false;
    return mutate(notes, [&] {
        std::vector<bool> removed(notes.size(), false);
        Notes merged;
        for (const auto& [pitch, group] : byPitch)
        {
            if (group.size() < 2)
                continue;
            // The indices were collected in list order, so the front one is the earliest note as
            // long as the list is in note order. The joined note takes its velocity and active
            // flag from it.
            Note joined = notes[group.front()];
            double end = joined.start + joined.length;
            for (std::size_t index : group)
            {
                // The last note to start need not be the last to end: 0 to 4 followed by 1 to 2
                // must still end at 4.
                end = std::max(end, notes[index].start + notes[index].length);
                removed[index] = true;
            }
            joined.length = end - joined.start;
            joined.selected = true;
            merged.push_back(joined);
        }
        Notes rebuilt;
        rebuilt.reserve(notes.size());
        // The indices in the groups refer to the list as it was, so nothing is erased from it
        // until the new list is complete.
        for (std::size_t i = 0; i < notes.size(); ++i)
            if (!removed[i])
                rebuilt.push_back(notes[i]);
        rebuilt.insert(rebuilt.end(), merged.begin(), merged.end());
        notes = std::move(rebuilt);
    });
}

// Maps the span of the selection linearly onto the range. A selection from 2 to 6 fitted to 0 to 2
// has scale 0.5, so a note at 4 with length 1 moves to 1 with length 0.5.
bool fitToRange(Notes& notes, double from, double to)
{
    if (!(from < to))
        return false;
    double lo = 0.0;
    double hi = 0.0;
    // An empty span would mean a division by zero in the scale.
    if (!selectionExtent(notes, lo, hi) || !(lo < hi))
        return false;
    const double scale = (to - from) / (hi - lo);
    return mutate(notes, [&] {
        for (Note& note : notes)
        {
            if (!note.selected)
                continue;
            const double newStart = (note.start - lo) * scale + from;
            const double newEnd = (note.start + note.length - lo) * scale + from;
            note.start = newStart;
            // The minimum length wins over the range, so a short note at the end may reach past
            // it.
            note.length = std::max(newEnd - newStart, minNoteLength);
        }
    });
}

// Snaps the starts, then resolves the clashes this causes between notes of the same pitch. Without
// a selection all notes snap. The work runs in three steps: snap and sort, group by pitch, then
// walk each group and compare neighbours.
bool quantize(Notes& notes, double grid)
{
    if (!(grid > 0.0))
        return false;
    return mutate(notes, [&] {
        const bool all = !anySelected(notes);
        // The flag travels with its note through the sort, because the walk below must still know
        // which notes were snapped.
        std::vector<std::pair<Note, bool>> marked; // note, snapped
        marked.reserve(notes.size());
        for (const Note& note : notes)
        {
            Note snapped = note;
            const bool snaps = all || note.selected;
            if (snaps)
                snapped.start = std::max(std::round(note.start / grid) * grid, 0.0);
            marked.emplace_back(snapped, snaps);
        }
        sortIntoNoteOrder(marked, [](const std::pair<Note, bool>& element) -> const Note& { return element.first; });

        // Group by pitch (a counting sort keeps each group in note order).
        std::vector<std::size_t> order(marked.size());
        // The counting sort uses the pitch as an array index, so one pitch outside the range sends
        // the whole list to the stable sort instead. Both paths give the same order.
        const bool pitchesInRange = std::all_of(marked.begin(), marked.end(), [](const auto& element) {
            return element.first.pitch >= lowestPitch && element.first.pitch <= highestPitch;
        });
        if (!pitchesInRange)
        {
            for (std::size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return marked[a].first.pitch < marked[b].first.pitch;
            });
        }
        else
        {
            // Counts are stored one bucket up, so after the running sum counts[p] is the first
            // slot of pitch p. For pitches 60, 62, 60 the slots start at 0 and 2, and the order
            // becomes 0, 2, 1.
            std::array<std::size_t, highestPitch - lowestPitch + 2> counts{};
            for (const auto& element : marked)
                ++counts[static_cast<std::size_t>(element.first.pitch - lowestPitch) + 1];
            for (std::size_t bucket = 1; bucket < counts.size(); ++bucket)
                counts[bucket] += counts[bucket - 1];
            for (std::size_t i = 0; i < marked.size(); ++i)
                order[counts[static_cast<std::size_t>(marked[i].first.pitch - lowestPitch)]++] = i;
        }

        std::vector<bool> removed(marked.size(), false);
        constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
        // The last surviving note of the current pitch; it is reset when the pitch changes, so
        // notes of different pitch are never compared.
        std::size_t previous = none;
        for (std::size_t k = 0; k < order.size(); ++k)
        {
            const std::size_t current = order[k];
            if (k > 0 && marked[order[k - 1]].first.pitch != marked[current].first.pitch)
                previous = none;
            if (previous == none)
            {
                previous = current;
                continue;
            }
            Note& prior = marked[previous].first;
            const Note& note = marked[current].first;
            // Two notes that did not snap are left as they are, even if they overlap.
            if (!marked[previous].second && !marked[current].second)
            {
                previous = current;
            }
            else if (std::abs(note.start - prior.start) < positionTolerance)
            {
                // The quieter one goes; on a tie the later one in note order.
                if (prior.velocity < note.velocity)
                {
                    removed[previous] = true;
                    previous = current;
                }
                else
                {
                    removed[current] = true;
                }
            }
            else
            {
                // The earlier note is cut off where the later one begins. With grid 1, a note from
                // 0 to 1.5 followed by one snapped from 1.1 to 1 is shortened to length 1.
                if (prior.start + prior.length > note.start + positionTolerance)
                    prior.length = note.start - prior.start;
                previous = current;
            }
        }

        Notes rebuilt;
        rebuilt.reserve(marked.size());
        // Read in the order of marked, not grouped by pitch, so the result is already in note
        // order.
        for (std::size_t i = 0; i < marked.size(); ++i)
            if (!removed[i])
                rebuilt.push_back(marked[i].first);
        notes = std::move(rebuilt);
    });
}

// The copies take over the selection, so repeated calls continue the row: a note at 0 with offset
// 4 gives 4, then 8.
bool duplicate(Notes& notes, double offset)
{
    if (!anySelected(notes))
        return false;
    return mutate(notes, [&] { appendMovedCopies(notes, [&](Note& copy) { copy.start = copy.start + offset; }); });
}

bool paste(Notes& notes, const Notes& clip, double at)
{
    if (clip.empty())
        return false;
    // A NaN position means that the clip keeps its own positions. Otherwise the earliest note
    // lands on at and the rest keep their distance: starts 2 and 3.5 pasted at 8 become 8 and 9.5.
    double offset = 0.0;
    if (!std::isnan(at))
    {
        double earliest = std::numeric_limits<double>::max();
        for (const Note& note : clip)
            earliest = std::min(earliest, note.start);
        offset = at - earliest;
    }
    return mutate(notes, [&] {
        deselectAll(notes);
        for (const Note& source : clip)
        {
            Note pasted = source;
            pasted.start = std::max(source.start + offset, 0.0);
            pasted.pitch = clampPitch(source.pitch);
            pasted.selected = true;
            notes.push_back(pasted);
        }
    });
}

bool anySelected(const Notes& notes)
{
    return std::any_of(notes.begin(), notes.end(), [](const Note& note) { return note.selected; });
}

// False for an empty selection as well, so a true result means that there is something to switch
// on.
bool allSelectedInactive(const Notes& notes)
{
    bool any = false;
    for (const Note& note : notes)
    {
        if (!note.selected)
            continue;
        if (note.active)
            return false;
        any = true;
    }
    return any;
}

// On false, start and end hold the extreme values set here and must not be used. The end begins at
// -max because min() of a double is the smallest positive normal value, not the most negative one.
bool selectionExtent(const Notes& notes, double& start, double& end)
{
    start = std::numeric_limits<double>::max();
    end = -std::numeric_limits<double>::max();
    bool any = false;
    for (const Note& note : notes)
    {
        if (!note.selected)
            continue;
        any = true;
        start = std::min(start, note.start);
        end = std::max(end, note.start + note.length);
    }
    return any;
}

Notes copySelected(const Notes& notes)
{
    Notes copied;
    for (const Note& note : notes)
        if (note.selected)
        {
            copied.push_back(note);
            // The copies leave without the flag; paste sets it again on what it inserts.
            copied.back().selected = false;
        }
    return copied;
}

void deselectAll(Notes& notes)
{
    for (Note& note : notes)
        note.selected = false;
}

void selectAll(Notes& notes)
{
    for (Note& note : notes)
        note.selected = true;
}

void invertSelection(Notes& notes)
{
    for (Note& note : notes)
        note.selected = !note.selected;
}

// An index past the end matches no note and so clears the selection.
void selectOnly(Notes& notes, std::size_t index)
{
    for (std::size_t i = 0; i < notes.size(); ++i)
        notes[i].selected = i == index;
}

void toggleSelected(Notes& notes, std::size_t index)
{
    if (index < notes.size())
        notes[index].selected = !notes[index].selected;
}

// Without toggle the selection is replaced by this pitch. With toggle other pitches keep their
// flags, and this one is deselected only if all its notes were selected; a partly selected pitch
// becomes fully selected.
void selectPitch(Notes& notes, int pitch, bool toggle)
{
    if (!toggle)
    {
        for (Note& note : notes)
            note.selected = note.pitch == pitch;
        return;
    }
    bool any = false;
    bool allSelected = true;
    for (const Note& note : notes)
        if (note.pitch == pitch)
        {
            any = true;
            allSelected = allSelected && note.selected;
        }
    const bool target = !(any && allSelected);
    for (Note& note : notes)
        if (note.pitch == pitch)
            note.selected = target;
}

// Replaces the selection, using the same bounds as deleteStartingIn, so both pick the same notes
// for a range.
void selectStartingIn(Notes& notes, double from, double to)
{
    for (Note& note : notes)
        note.selected = from - positionTolerance <= note.start && note.start < to - positionTolerance;
}

// The corners may come in any order, and a note that merely touches the edge counts as inside.
// base holds one flag per note index and keeps those notes selected; notes beyond its end are
// treated as not kept. Flags are computed afresh on each call, so a note that the rectangle no
// longer covers is released unless base keeps it.
void selectInRect(Notes& notes, double beatA, double beatB, int pitchA, int pitchB, const std::vector<bool>* base)
{
    const double loBeat = std::min(beatA, beatB);
    const double hiBeat = std::max(beatA, beatB);
    const int loPitch = std::min(pitchA, pitchB);
    const int hiPitch = std::max(pitchA, pitchB);
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        Note& note = notes[i];
        const bool kept = base != nullptr && i < base->size() && (*base)[i];
        const bool inside = note.start <= hiBeat && note.start + note.length >= loBeat && loPitch <= note.pitch
            && note.pitch <= hiPitch;
        note.selected = kept || inside;
    }
}

} // namespace nurvo::edit::cmd
