/*
 * Fingerprints analysis snapshots and converts their notes to the edit format and back. The
 * fingerprint runs the file name through a byte hash, then folds in the numbers one by one, with
 * velocities as whole steps. Conversion to edit notes limits the values first and sorts last,
 * because limiting can change the order; the way back copies values one for one and relies on the
 * list's order.
 */
#include "plugin/edit/SnapshotNotes.h"

#include "plugin/edit/NoteOrder.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace nurvo::edit
{
namespace
{

void combine(std::uint64_t& hash, std::uint64_t value)
{
    // The shifts of the old hash make the result depend on order, so the same values folded in
    // another order generally give another hash.
    hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
}

std::uint64_t signExtended(std::int64_t value)
{
    // Going through 64 bits first gives a negative value the same bits whether it came from a
    // 32-bit or a 64-bit type; lroundf returns long, whose width varies by platform.
    return static_cast<std::uint64_t>(value);
}

int velocityOf(float velocity)
{
    return static_cast<int>(std::lroundf(velocity * 127.0f));
}

} // namespace

std::uint64_t fingerprint(const SessionSnapshot& snapshot)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : snapshot.fileName)
        hash = (hash ^ byte) * 0x100000001b3ULL;
    combine(hash, std::bit_cast<std::uint64_t>(snapshot.seconds));
    combine(hash, std::bit_cast<std::uint64_t>(snapshot.bpm));
    combine(hash, std::bit_cast<std::uint64_t>(snapshot.leadBeats));
    combine(hash, snapshot.single ? 1U : 0U);
    for (const nurvo::Lane& lane : snapshot.lanes)
    {
        combine(hash, signExtended(static_cast<std::int32_t>(lane.status)));
        for (const nurvo::Note& note : lane.notes)
        {
            combine(hash, std::bit_cast<std::uint64_t>(note.start));
            combine(hash, std::bit_cast<std::uint64_t>(note.length));
            combine(hash, signExtended(note.pitch));
            // Rounded to a step of 127, so 0.500 and 0.503 both count as 64 and give the same
            // hash.
            combine(hash, signExtended(std::lroundf(note.velocity * 127.0f)));
        }
    }
    return hash;
}

Notes toEditNotes(const std::vector<nurvo::Note>& notes)
{
    Notes converted;
    converted.reserve(notes.size());
    for (const nurvo::Note& source : notes)
    {
        Note note;
        note.start = std::max(source.start, 0.0);
        note.length = std::max(source.length, minNoteLength);
        note.pitch = std::clamp(source.pitch, lowestPitch, highestPitch);
        note.velocity = std::clamp(velocityOf(source.velocity), lowestVelocity, highestVelocity);
        note.active = source.active;
        note.selected = false;
        converted.push_back(note);
    }
    // Needed even for sorted input: starts -1.0 (pitch 70) and -0.5 (pitch 60) both become 0, and
    // then pitch 60 must come first.
    sortIntoNoteOrder(converted);
    return converted;
}

std::vector<nurvo::Note> toNotes(const Notes& notes)
{
    std::vector<nurvo::Note> converted;
    converted.reserve(notes.size());
    for (const Note& source : notes)
    {
        nurvo::Note note;
        note.start = source.start;
        note.length = source.length;
        note.pitch = source.pitch;
        // Step 64 becomes about 0.504, which rounds to 64 again, so repeated round trips do not
        // drift.
        note.velocity = static_cast<float>(source.velocity) / 127.0f;
        note.active = source.active;
        note.selected = source.selected;
        converted.push_back(note);
    }
    return converted;
}

} // namespace nurvo::edit
