// Note commands, undo and redo on a lane of 10,000 notes, and fillView over three lanes of 5,000 notes.
// Every figure is the best of several runs, printed beside a plain copy of the same data measured in this run.
#include "bench/common/BenchTimer.h"
#include "plugin/edit/EditSession.h"
#include "plugin/edit/NoteCommands.h"
#include "plugin/edit/SnapshotNotes.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{

using nurvo::edit::EditSession;
using nurvo::edit::Notes;
namespace cmd = nurvo::edit::cmd;

constexpr int repeats = 30;

// Starts are spread over a quarter of the count, so 10,000 notes cover 2,500 and 5,000 cover
// 1,250, and the density stays at about four notes per unit. The notes come out in the order
// drawn, not sorted by start.
std::vector<nurvo::Note> randomSnapshotNotes(std::size_t count, std::mt19937& random)
{
    std::uniform_real_distribution<double> start(0.0, count / 4.0);
    std::uniform_real_distribution<double> length(0.1, 1.0);
    std::uniform_int_distribution<int> pitch(36, 96);
    std::vector<nurvo::Note> notes(count);
    for (nurvo::Note& note : notes)
    {
        note.start = start(random);
        note.length = length(random);
        note.pitch = pitch(random);
        note.velocity = 0.7f;
        note.active = true;
    }
    return notes;
}

// Best time of fn over repeats, with prepare run untimed before each.
double bestOf(const std::function<void()>& prepare, const std::function<void()>& fn)
{
    double best = 1e300;
    for (int i = 0; i < repeats; ++i)
    {
        prepare();
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

// One row of the session table. The operation gets the session as an argument, so the rows need no
// capture.
struct SessionCase
{
    const char* name;
    std::function<void(EditSession&)> operation;
};

} // namespace

int main()
{
    std::mt19937 random(20261230);
    nurvo::SessionSnapshot snapshot;
    snapshot.status = nurvo::SessionStatus::Ready;
    snapshot.fileName = "bench.wav";
    snapshot.seconds = 1300.0;
    for (auto& lane : snapshot.lanes)
        lane.status = nurvo::LaneStatus::Done;
    snapshot.lanes[1].notes = randomSnapshotNotes(10000, random);

    // The selected lane is built once and stays const, so every command and session operation
    // starts from a copy of the same notes.
    const Notes lane = [&] {
        Notes notes = nurvo::edit::toEditNotes(snapshot.lanes[1].notes);
        cmd::selectAll(notes);
        return notes;
    }();
    const Notes clip = cmd::copySelected(Notes(lane.begin(), lane.begin() + 200));

    std::printf("Note commands on a lane of %zu notes, all selected (goal: at most 1 ms each)\n", lane.size());
    Notes work;
    // Times one assignment of the full lane into an emptied container; the result is the baseline
    // for every row up to redo.
    const double copyLane = bestOf([&] { work.clear(); }, [&] { work = lane; });
    // Each command edits the notes it is given in place. The splitNote row takes the note at index
    // 5000 and passes its midpoint, so the lane must hold more than 5,000 notes.
    const std::vector<std::pair<const char*, std::function<void(Notes&)>>> commands{
        {"addVelocity", [](Notes& n) { cmd::addVelocity(n, 5); }},
        {"setVelocity", [](Notes& n) { cmd::setVelocity(n, 90); }},
        {"transpose", [](Notes& n) { cmd::transpose(n, 2); }},
        {"move", [](Notes& n) { cmd::move(n, 0.5, 1); }},
        {"copyMove", [](Notes& n) { cmd::copyMove(n, 0.5, 1); }},
        {"resizeStart", [](Notes& n) { cmd::resizeStart(n, 0.1); }},
        {"resizeEnd", [](Notes& n) { cmd::resizeEnd(n, 0.1); }},
        {"toggleActive", [](Notes& n) { cmd::toggleActive(n); }},
        {"deleteSelected", [](Notes& n) { cmd::deleteSelected(n); }},
        {"deleteStartingIn", [](Notes& n) { cmd::deleteStartingIn(n, 100.0, 1200.0); }},
        {"splitAt", [](Notes& n) { cmd::splitAt(n, 1000.5, false); }},
        {"splitNote", [](Notes& n) { cmd::splitNote(n, 5000, n[5000].start + n[5000].length / 2); }},
        {"chopOnGrid 0.25", [](Notes& n) { cmd::chopOnGrid(n, 0.25); }},
        {"chopInParts 4", [](Notes& n) { cmd::chopInParts(n, 4); }},
        {"join", [](Notes& n) { cmd::join(n); }},
        {"fitToRange", [](Notes& n) { cmd::fitToRange(n, 0.0, 1000.0); }},
        {"quantize 0.25", [](Notes& n) { cmd::quantize(n, 0.25); }},
        {"duplicate", [](Notes& n) { cmd::duplicate(n, 4.0); }},
        {"paste 200", [&clip](Notes& n) { cmd::paste(n, clip, 500.0); }},
    };
    for (const auto& [name, command] : commands)
    {
        const auto& run = command; // clang before 16 cannot capture a structured binding
        // The lane is copied back untimed before each run; without that, a run would start from
        // the notes the run before had left behind.
        const double seconds = bestOf([&] { work = lane; }, [&] { run(work); });
        nurvo::bench::report(name, seconds, "copy of the lane", copyLane);
    }

    std::printf("\nEdit session operations, undo and redo on that lane (one undo step each)\n");
    EditSession session;
    session.adoptSnapshot(snapshot);
    session.setView(0.0, 16.0); // zoomed in so that the grid is a sixteenth
    session.clickNote(1, 0, false);
    // Puts lane 1, its edited flag, both history stacks, the range and the insert marker back
    // before each run, so that undo steps do not pile up and the runs meet the same notes. The
    // view and the clicked note are set once above and are not set again here.
    const auto resetSession = [&] {
        session.lanes[1].notes = lane;
        session.lanes[1].edited = false;
        session.undoStack.clear();
        session.redoStack.clear();
        session.setRange(100.0, 1100.0);
        session.setInsertMarker(1000.5);
    };
    const std::vector<SessionCase> operations{
        {"session addVelocity", [](EditSession& s) { s.addVelocity(5); }},
        {"session transpose", [](EditSession& s) { s.transpose(2); }},
        {"session moveStep", [](EditSession& s) { s.moveStep(1); }},
        {"session lengthStep", [](EditSession& s) { s.lengthStep(1); }},
        {"session toggleActive", [](EditSession& s) { s.toggleActive(); }},
        {"session removeSelection", [](EditSession& s) { s.removeSelection(); }},
        {"session quantize", [](EditSession& s) { s.quantize(0.25); }},
        {"session join", [](EditSession& s) { s.join(); }},
        {"session duplicate", [](EditSession& s) { s.duplicate(); }},
        {"session drag move (one update)",
         [](EditSession& s) {
             // The timed run holds the whole gesture: its start, one drag update and its end.
             s.beginGesture(1);
             s.dragMove(0.5, 1, false);
             s.endGesture();
         }},
        {"session chop (held, on the grid)", [](EditSession& s) { s.chop(); }},
    };
    for (const SessionCase& c : operations)
    {
        const double seconds = bestOf(resetSession, [&] { c.operation(session); });
        nurvo::bench::report(c.name, seconds, "copy of the lane", copyLane);
    }
    // chopParts is measured on a chop that is still held, so chop runs untimed first and no
    // endGesture comes between them.
    const double chopPartsSeconds = bestOf(
        [&] {
            resetSession();
            session.chop();
        },
        [&] { session.chopParts(4); });
    nurvo::bench::report("session chopParts 4 (held chop)", chopPartsSeconds, "copy of the lane", copyLane);
    // Both chops belong to the untimed part, so the figure is the cost of ending the gesture
    // alone.
    const double endChopSeconds = bestOf(
        [&] {
            resetSession();
            session.chop();
            session.chopParts(4);
        },
        [&] { session.endGesture(); });
    nurvo::bench::report("session end of the held chop", endChopSeconds, "copy of the lane", copyLane);
    // The reset empties the undo stack, so the transpose made after it is what undo takes back.
    const double undoSeconds = bestOf(
        [&] {
            resetSession();
            session.transpose(1);
        },
        [&] { session.undo(); });
    nurvo::bench::report("undo", undoSeconds, "copy of the lane", copyLane);
    // Redo needs a step that has been undone, so the order is reset, transpose, undo, and then the
    // timed redo.
    const double redoSeconds = bestOf(
        [&] {
            resetSession();
            session.transpose(1);
            session.undo();
        },
        [&] { session.redo(); });
    nurvo::bench::report("redo", redoSeconds, "copy of the lane", copyLane);

    std::printf("\nfillView for three lanes of 5,000 notes (goal: at most 2 ms)\n");
    // Replaces the notes in the snapshot only after the earlier session has finished its runs;
    // viewSession and the copy baseline both use these new notes.
    for (auto& target : snapshot.lanes)
        target.notes = randomSnapshotNotes(5000, random);
    EditSession viewSession;
    viewSession.adoptSnapshot(snapshot);
    viewSession.clickNote(0, 10, false);
    nurvo::SessionSnapshot view;
    // Assigning to a fresh snapshot makes the baseline include allocating memory for the notes,
    // not just copying their values.
    const double copySnapshot = bestOf([&] { view = nurvo::SessionSnapshot{}; }, [&] { view = snapshot; });
    // fillView gets a plain copy of the snapshot each time, so no run starts from a view that the
    // run before has filled.
    const double fill = bestOf([&] { view = snapshot; }, [&] { viewSession.fillView(view); });
    nurvo::bench::report("fillView", fill, "copy of the snapshot", copySnapshot);
    return 0;
}
