/*
 * Pairs stream 0 with another decode in two passes, first at the same pitch and then, for the
 * notes left over, at a shift. The resulting sets of stream-0 positions are then tested for size
 * and for spread over time or pitch, so a cluster in one passage does not pass as support for the
 * whole piece.
 */
#include "engine1/decisions/selection/OctaveEvidence.h"

#include "engine1/decisions/notes/MatchNotes.h"
#include "engine1/decisions/notes/NoteIndex.h"

#include <algorithm>
#include <iterator>

namespace nurvo::engine1
{

OctaveEvidence octaveEvidence(const Streams& streams, const std::vector<Note>& list, std::int32_t shift)
{
    const auto& reference = streams[0];
    OctaveEvidence evidence;
    evidence.direct = matchNotes(reference, list, 0);

    std::vector<char> isTarget(list.size(), 0);
    for (const auto& [position, partner] : evidence.direct)
        isTarget[static_cast<std::size_t>(partner)] = 1;
    const PitchIndex referenceStarts(reference);
    // A repeat of a stream-0 note that lost its partner to another list note is still a same-pitch
    // note, so it must not enter the shifted pass as octave evidence.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!isTarget[i] && !referenceStarts.startsWithin(list[i].pitch, list[i].start, sameOnsetSeconds))
            evidence.unmatched.push_back(list[i]);

    evidence.shifted = matchNotes(reference, evidence.unmatched, shift);
    const PitchIndex listStarts(list);
    for (const auto& [position, partner] : evidence.shifted)
    {
        evidence.shiftedRefs.insert(evidence.shiftedRefs.end(), position);
        const Note& note = reference[static_cast<std::size_t>(position)];
        if (!evidence.direct.contains(position) &&
            !listStarts.startsWithin(note.pitch, note.start, sameOnsetSeconds))
            evidence.exclusive.insert(evidence.exclusive.end(), position);
    }
    return evidence;
}

bool isSupported(const Streams& streams, const IndexSet& positions)
{
    // 40 notes need 10 positions; 10 notes need 4, because a quarter would be just 2.5.
    const double needed = std::max(0.25 * static_cast<double>(streams[0].size()), 4.0);
    return static_cast<double>(positions.size()) >= needed && isSpread(streams, positions, false);
}

bool isSpread(const Streams& streams, const IndexSet& positions, bool byPitch)
{
    const auto& reference = streams[0];
    // The earliest and latest notes and the median pitch below are dereferenced, so there must be
    // at least one note.
    if (reference.empty())
        return false;
    const auto [earliest, latest] = std::minmax_element(
        reference.begin(), reference.end(), [](const Note& x, const Note& y) { return x.start < y.start; });
    const double middle = (earliest->start + latest->start) / 2.0;
    // Each pitch counts once, however often it is played: for 60, 64, 67 and 72 the median is 67,
    // which itself belongs to the upper group.
    const PitchSet pitches = pitchSet(reference);
    const std::int32_t medianPitch =
        *std::next(pitches.begin(), static_cast<std::ptrdiff_t>(pitches.size() / 2));

    std::size_t notes[2] = {0, 0}, members[2] = {0, 0};
    for (std::size_t i = 0; i < reference.size(); ++i)
    {
        const bool first = byPitch ? reference[i].pitch < medianPitch : reference[i].start < middle;
        const int group = first ? 0 : 1;
        ++notes[group];
        if (positions.contains(static_cast<std::int32_t>(i)))
            ++members[group];
    }
    // An empty group fails the test, as when all notes start together or, by pitch, share one
    // pitch. A group of 10 notes needs 3 members, one of 3 notes needs 1.
    for (int group = 0; group < 2; ++group)
        if (notes[group] == 0 ||
            static_cast<double>(members[group]) < std::max(0.25 * static_cast<double>(notes[group]), 1.0))
            return false;
    return true;
}

} // namespace nurvo::engine1
