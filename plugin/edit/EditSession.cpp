/*
 * Fills the editing model from a finished analysis or a stored record, and publishes its
 * persistent part for other threads. Both ways in close any open step, replace lanes and song
 * data, adjust history and view, publish a new record and then raise revision. adoptSnapshot keeps
 * edited lanes when the audio is the same, while restore takes the lanes from the record and
 * clears the whole history. The fingerprint links the two: it tells whether an analysis handed
 * over is the one already held.
 */
#include "plugin/edit/EditSession.h"

#include "plugin/edit/NoteOrder.h"
#include "plugin/edit/SnapshotNotes.h"
#include "plugin/ui/timeline/Timeline.h"

#include <algorithm>

namespace nurvo::edit
{
namespace
{

void sortNotes(Notes& notes)
{
    sortIntoNoteOrder(notes);
}

} // namespace

EditSession::EditSession()
{
    // Publishing at once gives saved() a record to return, marked invalid, before the first
    // session arrives.
    publishSaved();
}

bool EditSession::adoptSnapshot(const SessionSnapshot& snapshot)
{
    if (snapshot.status != SessionStatus::Ready)
        return false;
    const std::uint64_t newFingerprint = nurvo::edit::fingerprint(snapshot);
    if (hasSession && newFingerprint == fingerprint)
        return false;

    // Same audio as the adopted analysis: user edits survive the new decoding.
    const bool same = hasSession && snapshot.fileName == fileName && snapshot.seconds == seconds
        && snapshot.single == single;
    const double newBpm = snapshot.bpm > 0.0 ? snapshot.bpm : 120.0;
    const double newLead = std::max(snapshot.leadBeats, 0.0);
    // Beats scale with the tempo so that notes stay on the same audio. From 100 to 120 bpm the
    // ratio is 1.2; with the lead-in going from 2 to 1, beat 12 becomes (12 - 2) * 1.2 + 1 = 13,
    // still 6 seconds after the lead-in.
    const double ratio = same && bpm > 0.0 && newBpm != bpm ? newBpm / bpm : 1.0;
    const bool rescale = same && (ratio != 1.0 || newLead != leadBeats);
    const double oldLead = leadBeats;
    // Keeps a position's time in seconds across a change of tempo or lead-in.
    const auto rescaled = [&](double beat) { return std::max((beat - oldLead) * ratio + newLead, 0.0); };

    // A gesture's changes must reach the lanes' edited flags before the new notes are chosen.
    closeOpenStep();

    for (std::size_t i = 0; i < 3; ++i)
    {
        const nurvo::Lane& source = snapshot.lanes[i];
        Lane& lane = lanes[i];
        lane.model = toEditNotes(source.notes);
        lane.silent = source.status == LaneStatus::Silent;
        if (lane.silent)
            lane.model.clear();
        // The model was replaced above even for an edited lane, so Reset Lane leads to the new
        // analysis while the user's notes stay.
        if (!same || !lane.edited)
        {
            lane.notes = lane.model;
            lane.edited = false;
        }
        else if (rescale)
        {
            for (Note& note : lane.notes)
            {
                note.start = rescaled(note.start);
                note.length *= ratio;
            }
            // Clamping at 0 can give notes that started apart the same start, so their order has
            // to be settled again.
            sortNotes(lane.notes);
        }
        laneParts[i] = source.part;
    }

    fileName = snapshot.fileName;
    seconds = snapshot.seconds;
    single = snapshot.single;
    bpm = newBpm;
    leadBeats = newLead;
    fingerprint = newFingerprint;
    hasSession = true;

    // The note history refers to notes that no longer exist; parameter steps stay valid.
    const auto isNoteStep = [](const Step& step) { return step.params.empty(); };
    std::erase_if(undoStack, isNoteStep);
    std::erase_if(redoStack, isNoteStep);

    if (same)
    {
        if (rescale)
        {
            // A negative marker is unset; rescaling would clamp it to 0 or more and turn it into a
            // real position.
            for (double* marker : {&insertMarker, &rangeStart, &rangeEnd, &rangeAnchor, &rangeHead})
                if (*marker >= 0.0)
                    *marker = rescaled(*marker);
            resetTimeline();
        }
    }
    else
    {
        activeLane = -1;
        clearMarkers();
        drawMode = false;
        resetRowsAndView();
    }

    publishSaved();
    ++revision;
    return true;
}

void EditSession::restore(const Saved& record)
{
    closeOpenStep();

    lanes = record.lanes;
    for (Lane& lane : lanes)
    {
        sortNotes(lane.notes);
        sortNotes(lane.model);
        for (Note& note : lane.notes)
            note.selected = false;
    }
    grid = record.grid;
    showAllLanes = record.showAllLanes;
    fileName = record.fileName;
    seconds = record.seconds;
    single = record.single;
    bpm = record.bpm > 0.0 ? record.bpm : 120.0;
    leadBeats = std::max(record.leadBeats, 0.0);

    // The fingerprint of the analysis these lanes came from, so that the same result handed over again is ignored.
    SessionSnapshot source;
    source.status = SessionStatus::Ready;
    source.single = single;
    source.fileName = fileName;
    source.seconds = seconds;
    source.bpm = bpm;
    source.leadBeats = leadBeats;
    for (std::size_t i = 0; i < 3; ++i)
    {
        source.lanes[i].status = lanes[i].silent ? LaneStatus::Silent : LaneStatus::Done;
        // The model is used, not the edited notes, since the fingerprint must stand for what the
        // analysis gave.
        source.lanes[i].notes = toNotes(lanes[i].model);
    }
    fingerprint = nurvo::edit::fingerprint(source);
    hasSession = true;

    undoStack.clear();
    redoStack.clear();

    activeLane = -1;
    clearMarkers();
    resetRowsAndView();

    publishSaved();
    ++revision;
}

std::shared_ptr<const Saved> EditSession::saved() const
{
    const std::lock_guard lock(savedMutex);
    return savedRecord;
}

void EditSession::publishSaved()
{
    auto record = std::make_shared<Saved>();
    record->valid = hasSession;
    if (hasSession)
    {
        record->lanes = lanes;
        // Only the copy loses its selection; the live lanes keep theirs.
        for (Lane& lane : record->lanes)
            for (Note& note : lane.notes)
                note.selected = false;
    }
    record->grid = grid;
    record->showAllLanes = showAllLanes;
    record->fileName = fileName;
    record->single = single;
    record->seconds = seconds;
    record->bpm = bpm;
    record->leadBeats = leadBeats;

    // Holds the old record past the inner block, so if this was its last owner it is destroyed
    // after the mutex is released.
    std::shared_ptr<const Saved> previous;
    {
        const std::lock_guard lock(savedMutex);
        previous = std::exchange(savedRecord, std::move(record));
    }
}

void EditSession::resetTimeline()
{
    audioBeats = nurvo::edit::audioBeats(seconds, bpm);
    // Whole bars of four beats: a bar count of 9 gives a timeline of 36 beats.
    totalBeats = 4.0 * nurvo::edit::barCount(seconds, bpm, leadBeats);
    viewStart = 0.0;
    viewLength = totalBeats;
    hasSavedView = false;
}

void EditSession::resetRowsAndView()
{
    for (RowView& row : rows)
        row = RowView{};
    resetTimeline();
    for (int lane = 0; lane < 3; ++lane)
        fitRows(lane);
}

} // namespace nurvo::edit
