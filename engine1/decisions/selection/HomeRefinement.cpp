/*
 * Extends a note list with notes from level 0 and the floor decode that have support elsewhere.
 * refineHome pools both sources, counts how many streams contain each pooled note, moves it by the
 * shift and drops it if it clashes with X. What remains must have surroundings like those of a
 * distant note of X, tested by contextsMatch. The survivors are then ranked and added one by one,
 * so their order decides which of two competing notes gets in.
 */
#include "engine1/decisions/selection/HomeRefinement.h"

#include "engine1/decisions/features/NoteContext.h"
#include "engine1/decisions/notes/MatchNotes.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/notes/SelectionHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

namespace nurvo::engine1
{

namespace
{

// The counts are stored negated so that one ascending sort puts the most votes and the most
// repeats first.
struct Candidate
{
    Note note;
    std::int32_t negativeReps = 0;
    std::int32_t origin = 0; // -1 from level 0, 0 from the floor decode
    std::int32_t negativeVotes = 0;
};

bool overlaps(const Note& x, const Note& y)
{
    // Both comparisons are strict, so notes that only touch, such as 1.0..1.5 and 1.5..2.0, do not
    // overlap.
    return x.end > y.start && y.end > x.start;
}

// The pool: level 0, then the floor notes that have no level-0 partner, in floor order.
std::vector<Note> candidatePool(const std::vector<Note>& level0, const std::vector<Note>& floor)
{
    std::vector<char> paired(floor.size(), 0);
    for (const auto& [position, partner] : matchNotes(level0, floor, 0))
        paired[static_cast<std::size_t>(partner)] = 1;
    // Level 0 must stay at the front of the pool: refineHome tells a note's origin from its index
    // alone.
    std::vector<Note> pool = level0;
    for (std::size_t i = 0; i < floor.size(); ++i)
        if (!paired[i])
            pool.push_back(floor[i]);
    return pool;
}

bool clashesWithX(const std::vector<Note>& x, const Note& candidate)
{
    return std::any_of(x.begin(), x.end(),
                       [&candidate](const Note& r)
                       {
                           // An equal pitch clashes through a near onset or any overlap, while an
                           // octave clashes only through a near onset. A held 48 therefore does
                           // not block a 60 that starts much later.
                           if (r.pitch == candidate.pitch &&
                               (onsetsWithin(candidate, r, 50) || overlaps(r, candidate)))
                               return true;
                           // Its pitch class already sounds at that onset.
                           return (r.pitch - candidate.pitch) % 12 == 0 && onsetsWithin(candidate, r, 50);
                       });
}

} // namespace

bool contextsMatch(const std::vector<Note>& a, const std::vector<Note>& b)
{
    if (a.size() < 4 || b.size() < 4)
        return false;
    // Even pairing every entry of the shorter list could not reach the share: skip the assignment.
    if (20 * std::min(a.size(), b.size()) < 7 * (a.size() + b.size()))
        return false;
    const IndexSet matched = matchedIndices(a, b, 0);
    // The share is tested in whole numbers, since 20 * m >= 7 * total means m / total >= 0.35.
    // With lists of 6 and 10 entries, 6 pairs pass (120 against 112) and 5 fail (100 against 112).
    if (matched.size() < 4 || 20 * matched.size() < 7 * (a.size() + b.size()))
        return false;
    bool before = false, after = false;
    for (const std::int32_t i : matched)
    {
        // Starts are offsets from the note itself, so an entry at exactly 0, struck together with
        // it, counts for neither side.
        before = before || a[static_cast<std::size_t>(i)].start < 0.0;
        after = after || a[static_cast<std::size_t>(i)].start > 0.0;
    }
    return before && after;
}

std::vector<Note> refineHome(const std::vector<Note>& x, const Selection& selection, std::int32_t shift,
                             const std::vector<Note>& floor, const Levels& levels)
{
    const auto& level0 = levels[0];
    const auto pool = candidatePool(level0, floor);

    // Votes are counted before the shift is applied, because the pool and the streams are compared
    // at their own pitches. Five streams can vote, and one vote is enough to stay in.
    std::vector<std::int32_t> votes(pool.size(), 0);
    for (const std::size_t stream : {3u, 4u, 1u, 2u, 7u})
        for (const std::int32_t j : matchedIndices(pool, selection.stream[stream], 0))
            ++votes[static_cast<std::size_t>(j)];

    // The surroundings of X are worked out once here, as every candidate is compared with them.
    std::vector<std::vector<Note>> contexts;
    contexts.reserve(x.size());
    for (const auto& note : x)
        contexts.push_back(neighbourOffsets(x, note));

    std::vector<Candidate> candidates;
    for (std::size_t j = 0; j < pool.size(); ++j)
    {
        // The sum is formed in 64 bits so that an extreme shift cannot overflow before the
        // keyboard test.
        const std::int64_t moved = std::int64_t{pool[j].pitch} + shift;
        if (votes[j] == 0 || !isOnKeyboard(moved))
            continue;
        const Note candidate{pool[j].start, pool[j].end, static_cast<std::int32_t>(moved)};
        if (clashesWithX(x, candidate))
            continue;
        const auto context = neighbourOffsets(x, candidate);
        if (context.size() < 4)
            continue;
        std::int32_t reps = 0;
        for (std::size_t k = 0; k < x.size(); ++k)
            if (std::abs(x[k].start - candidate.start) >= 1.5 &&
                std::abs(x[k].pitch - candidate.pitch) <= 12 && contextsMatch(context, contexts[k]))
                ++reps;
        if (reps > 0)
            candidates.push_back({candidate, -reps, j < level0.size() ? -1 : 0, -votes[j]});
    }
    // Votes come first, then level 0 before the floor, then repeats. A level-0 note with 3 votes
    // precedes a floor note with 3, and both precede any note with 2. Start, end and pitch settle
    // the remaining ties, so the result does not depend on pool order.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& p, const Candidate& q)
              {
                  return std::tie(p.negativeVotes, p.origin, p.negativeReps, p.note.start, p.note.end,
                                  p.note.pitch) < std::tie(q.negativeVotes, q.origin, q.negativeReps,
                                                           q.note.start, q.note.end, q.note.pitch);
              });

    std::vector<Note> result = x;
    for (const auto& [note, negativeReps, origin, negativeVotes] : candidates)
    {
        const Note& candidate = note; // clang before 16 cannot capture a structured binding
        // The test runs against the growing result, so a candidate accepted earlier blocks a later
        // one of the same pitch that overlaps it or starts near it.
        const bool taken = std::any_of(result.begin(), result.end(),
                                       [&candidate](const Note& other) {
                                           return other.pitch == candidate.pitch &&
                                                  (onsetsWithin(other, candidate, 50) || overlaps(other, candidate));
                                       });
        if (!taken)
            result.push_back(note);
    }
    return result.size() > x.size() ? sorted(std::move(result)) : x;
}

} // namespace nurvo::engine1
