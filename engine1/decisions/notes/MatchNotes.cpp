#include "engine1/decisions/notes/MatchNotes.h"

#include "engine1/decisions/notes/MatchNotesImpl.h"

#include <limits>

namespace nurvo::engine1
{

MatchMap matchNotes(const std::vector<Note>& a, const std::vector<Note>& b, std::int32_t shift)
{
    // Costs reach -51 (|A| + 1) and potentials a multiple of that: 32 bits overflow on long lists with many
    // notes at one pitch. Any "infinity" above every reachable slack behaves alike; this one leaves headroom
    // for the additions of one phase.
    return detail::matchNotesIn<std::int64_t>(a, b, shift, std::numeric_limits<std::int64_t>::max() / 4, true);
}

} // namespace nurvo::engine1
