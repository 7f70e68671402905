/*
 * Builds notes and snapshots for tests and checks note lists, reporting failures in readable text.
 * The two checks return gtest assertion results, so a test wraps them in EXPECT_TRUE or
 * ASSERT_TRUE and gets their message on failure. One compares a list with an expected one, the
 * other tests rules that need no expected list. Two note types are in play: the edit namespace's
 * own Note, with whole-number velocities, and nurvo::Note, with float velocities, which fills the
 * snapshots.
 */
#pragma once

#include "plugin/edit/Note.h"
#include "plugin/engine/SessionRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace nurvo::edit::testing
{

// The flags come here as selected, then active, but the record takes active first, so the return
// line swaps them. Both are bool, so a mix-up would compile.
inline Note note(double start, double length, int pitch, int velocity = 100, bool selected = false,
                 bool active = true)
{
    return Note{start, length, pitch, velocity, active, selected};
}

inline Note selectedNote(double start, double length, int pitch, int velocity = 100)
{
    return note(start, length, pitch, velocity, true);
}

inline std::string describe(const Notes& notes)
{
    std::ostringstream out;
    for (const Note& n : notes)
        out << "[" << n.start << "+" << n.length << " p" << n.pitch << " v" << n.velocity << (n.active ? "" : " off")
            << (n.selected ? " sel" : "") << "] ";
    return out.str();
}

// Compares position by position, so the same notes in another order differ. The size test comes
// first and keeps expected[i] in range. Starts and lengths may differ by less than 1e-9; a NaN in
// either makes the lists unequal.
inline ::testing::AssertionResult sameNotes(const Notes& actual, const Notes& expected)
{
    bool equal = actual.size() == expected.size();
    for (std::size_t i = 0; equal && i < actual.size(); ++i)
    {
        const Note& a = actual[i];
        const Note& e = expected[i];
        equal = std::abs(a.start - e.start) < 1e-9 && std::abs(a.length - e.length) < 1e-9 && a.pitch == e.pitch
            && a.velocity == e.velocity && a.active == e.active && a.selected == e.selected;
    }
    if (equal)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\n  actual:   " << describe(actual) << "\n  expected: "
                                         << describe(expected);
}

// Sorted, pitches and velocities in range, starts not negative; lengths at least minLength.
inline ::testing::AssertionResult keepsInvariants(const Notes& notes, double minLength)
{
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const Note& n = notes[i];
        if (i > 0 && noteLess(n, notes[i - 1]))
            return ::testing::AssertionFailure() << "out of order at " << i << ": " << describe(notes);
        if (n.pitch < lowestPitch || n.pitch > highestPitch)
            return ::testing::AssertionFailure() << "pitch " << n.pitch << " at " << i;
        if (n.velocity < lowestVelocity || n.velocity > highestVelocity)
            return ::testing::AssertionFailure() << "velocity " << n.velocity << " at " << i;
        // Written as a negated comparison so that a NaN fails too; n.start < 0.0 would let it
        // pass. The length test below does the same.
        if (!(n.start >= 0.0))
            return ::testing::AssertionFailure() << "start " << n.start << " at " << i;
        if (!(n.length >= minLength))
            return ::testing::AssertionFailure() << "length " << n.length << " at " << i;
    }
    return ::testing::AssertionSuccess();
}

inline nurvo::Note snapshotNote(double start, double length, int pitch, float velocity = 0.8f,
                                bool active = true)
{
    nurvo::Note n;
    n.start = start;
    n.length = length;
    n.pitch = pitch;
    n.velocity = velocity;
    n.active = active;
    return n;
}

// A ready analysis of one file with a few notes per lane.
inline SessionSnapshot readySnapshot(const std::string& fileName = "take.wav", double seconds = 8.0,
                                     double bpm = 120.0)
{
    SessionSnapshot snapshot;
    snapshot.status = SessionStatus::Ready;
    snapshot.fileName = fileName;
    snapshot.seconds = seconds;
    snapshot.bpm = bpm;
    for (int lane = 0; lane < 3; ++lane)
    {
        auto& target = snapshot.lanes[static_cast<std::size_t>(lane)];
        target.status = LaneStatus::Done;
        // Lane 1, i = 2 gives pitch 48 + 12 + 2 = 62 at start 4.0. The last note ends at 7.0,
        // whatever seconds and bpm the caller passes.
        for (int i = 0; i < 4; ++i)
            target.notes.push_back(snapshotNote(2.0 * i, 1.0, 48 + 12 * lane + i));
    }
    return snapshot;
}

} // namespace nurvo::edit::testing
