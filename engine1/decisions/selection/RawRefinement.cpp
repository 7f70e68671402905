/*
 * Filters the link list into two lists by checking its notes against the other decodes. Sets of
 * link positions are collected first, then one pass marks what each list loses. After a register
 * move both lists are cut straight from link; without one, raw is voted out of the already
 * filtered extra.
 */
#include "engine1/decisions/selection/RawRefinement.h"

#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/notes/SelectionHelpers.h"

#include <cstdlib>
#include <map>

namespace nurvo::engine1
{

namespace
{

constexpr std::int32_t highPitch = 84;

// With nothing to drop the list comes back as it is, without a new sort.
std::vector<Note> withoutPositions(const std::vector<Note>& notes, const IndexSet& dropped)
{
    return dropped.empty() ? notes : sorted(removeIndices(notes, dropped));
}

// Keeps the notes of extra that stream 1 confirms, that two of streams 3, 4, 2 and 1 confirm, or that lie an
// octave from a note three of them confirm, starting within 50 whole milliseconds of it.
std::vector<Note> confirmedByVotes(const std::vector<Note>& extra, const Streams& streams)
{
    // Stream 1 is enough alone and also casts a vote below, so the two-vote rule matters for notes
    // backed by streams 2, 3 and 4.
    const IndexSet fromRaw = matchedIndices(extra, streams[1], 0);
    std::vector<int> votes(extra.size(), 0);
    for (const std::size_t stream : {3u, 4u, 2u, 1u})
        for (const std::int32_t j : matchedIndices(extra, streams[stream], 0))
            ++votes[static_cast<std::size_t>(j)];

    std::map<std::int32_t, std::vector<std::int32_t>> strongOnsets; // pitch -> onsets of notes with 3+ votes
    for (std::size_t k = 0; k < extra.size(); ++k)
        if (votes[k] >= 3)
            strongOnsets[extra[k].pitch].push_back(onsetMilliseconds(extra[k]));
    // Looks for strong notes within extra itself. With a strong note of pitch 60 at 1000 ms, a
    // note of pitch 72 at 1050 ms is kept, and one at 1051 ms needs votes of its own.
    const auto nearStrongOctave = [&strongOnsets](const Note& note)
    {
        for (const std::int32_t pitch : {note.pitch - 12, note.pitch + 12})
        {
            const auto found = strongOnsets.find(pitch);
            if (found == strongOnsets.end())
                continue;
            for (const std::int32_t onset : found->second)
                if (std::abs(onset - onsetMilliseconds(note)) <= 50)
                    return true;
        }
        return false;
    };

    std::vector<Note> kept;
    for (std::size_t j = 0; j < extra.size(); ++j)
        if (fromRaw.contains(static_cast<std::int32_t>(j)) || votes[j] >= 2 || nearStrongOctave(extra[j]))
            kept.push_back(extra[j]);
    return kept;
}

} // namespace

// The link list and extra must be different vectors, since link is read again by position after
// extra has been written.
std::vector<Note> refineRaw(const std::vector<Note>& link, const std::vector<Note>& stream0,
                            const Streams& streams, std::int32_t registerShift, std::vector<Note>& extra)
{
    const IndexSet confirmed = matchedIndices(link, stream0, 0);
    const IndexSet doubled = registerShift == 12 ? matchedIndices(link, link, -12) : IndexSet{};
    const IndexSet neighboured =
        unionOf(matchedIndices(link, streams[3], 0), matchedIndices(link, streams[4], 0));

    IndexSet dropExtra, dropRaw;
    for (std::size_t i = 0; i < link.size(); ++i)
    {
        const auto position = static_cast<std::int32_t>(i);
        const bool high = link[i].pitch >= highPitch;
        const bool isDoubled = doubled.contains(position);
        // The two lists drop by different rules, so neither need contain the other. A confirmed
        // note of pitch 84 stays in extra but leaves raw, while an unconfirmed doubling below 84
        // that stream 3 or 4 backs leaves extra but stays in raw.
        if (!confirmed.contains(position) && (high || isDoubled))
            dropExtra.insert(position);
        if (high || (isDoubled && !neighboured.contains(position)))
            dropRaw.insert(position);
    }
    extra = withoutPositions(link, dropExtra);
    if (registerShift != 0)
        return withoutPositions(link, dropRaw);
    return confirmedByVotes(extra, streams);
}

} // namespace nurvo::engine1
