/*
 * Gets two independent proposals from the same risk-reverse list, octave moves and echo notes, and
 * merges them. The proposals arrive as whole lists, so the merge recovers the individual edits by
 * comparing lists and checks the moves before applying them. Moves are applied first and echoes
 * are then tested against the moved notes, so the order of these steps affects the result.
 */
#include "engine1/decisions/interval/IntervalStage.h"

#include "engine1/decisions/interval/IntervalModels.h"
#include "engine1/decisions/interval/SoloLine.h"
#include "engine1/decisions/notes/IntervalNotes.h"
#include "engine1/decisions/notes/NoteLists.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace nurvo::engine1
{

IntervalResult decideIntervals(const Waveform& waveform, const std::vector<Note>& riskReverse,
                               const std::filesystem::path& modelFolder, int threads)
{
    IntervalResult result;
    result.down = intervalModels(riskReverse, waveform, modelFolder, result.scores, threads);
    // Works from riskReverse rather than result.down, because the merge measures both proposals
    // against that one list.
    result.solo = soloLine(waveform, riskReverse, threads);
    result.notes = mergeIntervals(riskReverse, result.down, result.solo);
    return result;
}

std::vector<Note> mergeIntervals(const std::vector<Note>& riskReverse, const std::vector<Note>& down,
                                 const std::vector<Note>& solo)
{
    const auto removed = noteDifference(riskReverse, down);
    const auto added = noteDifference(solo, riskReverse);
    const double cutoff = openingCutoff(riskReverse);

    std::set<std::int32_t> moved, shared;
    std::vector<Note> expected;
    for (const Note& n : removed)
    {
        // The same lower limit as in octaveTooHigh; the lowest pitch that may move, 33, lands on
        // 21.
        if (n.start <= cutoff || n.pitch < 33)
            throw std::invalid_argument("invalid interval proposal");
        moved.insert(n.pitch);
        const bool overlapsOther = std::any_of(riskReverse.begin(), riskReverse.end(),
                                               [&n](const Note& x)
                                               {
                                                   // Strict, so a note ending at 2.0 does not overlap
                                                   // one starting at 2.0.
                                                   return x.pitch != n.pitch
                                                          && std::min(x.end, n.end) > std::max(x.start, n.start);
                                               });
        if (overlapsOther)
            shared.insert(n.pitch);
        expected.push_back({n.start, n.end, n.pitch - 12});
    }
    // Vectors compare element by element, so the lists checked below must be in the same order.
    expected = sorted(std::move(expected));

    // Everything that should have moved if each moved pitch went as a whole. With two 64s after
    // the cutoff and only one lowered, this holds two notes and removed holds one, so the proposal
    // is refused.
    std::vector<Note> collected;
    for (const Note& x : riskReverse)
        if (moved.count(x.pitch) != 0 && x.start > cutoff)
            collected.push_back(x);
    collected = sorted(std::move(collected));

    if (collected != removed || expected != noteDifference(down, riskReverse)
        || !noteDifference(riskReverse, solo).empty())
        throw std::invalid_argument("incomplete interval or invalid echo");

    auto result = riskReverse;
    bool changed = false;
    // Pitches in shared pass the checks above but stay where they are.
    for (Note& x : result)
        if (x.start > cutoff && moved.count(x.pitch) != 0 && shared.count(x.pitch) == 0)
        {
            x.pitch -= 12;
            changed = true;
        }
    for (const Note& echo : added)
    {
        if (echo.start <= cutoff)
            throw std::invalid_argument("opening echo");
        // The result grows as echoes join it, so each echo is tested against the moved notes and
        // the echoes accepted before it.
        if (!collides(result, echo))
        {
            result.push_back(echo);
            changed = true;
        }
    }
    return changed ? sorted(std::move(result)) : result;
}

} // namespace nurvo::engine1
