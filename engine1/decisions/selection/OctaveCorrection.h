#pragma once

#include "engine1/acoustic/Note.h"
#include "engine1/acoustic/Observation.h"
#include "engine1/acoustic/TreeTable.h"
#include "engine1/acoustic/Waveform.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace nurvo::engine1
{

// One more acoustic analysis over a resampled copy of the attempt's waveform. The attempt runs its acoustic
// runner with the cached passes kept, the evidence on, its own cancel test and no progress; its errors
// (cancellation, provider and model errors) leave the stage.
using Reanalysis = std::function<Observation(const Waveform& resampled)>;

// The resampling ratios p:q that raise the pitch by a whole tone and by a major third, tried in this order.
struct PitchRaise
{
    std::int32_t semitones = 0;
    std::int32_t p = 0;
    std::int32_t q = 0;
};
inline constexpr PitchRaise pitchRaises[2] = {{2, 3103, 3483}, {4, 2797, 3524}};

// Whether an upward octave taken from the register table should be taken back: either half of level 0 fails
// to vote for it, or its higher half does and so does the whole level re-analysed a whole tone or a major
// third higher (at most two re-analyses, only when enough notes survive the raise). -12 for taking it back,
// otherwise 0.
std::int32_t octaveCorrection(const TreeTable& registerTable, const Waveform& waveform,
                              const Observation& observation, const std::vector<Note>& level0,
                              const Reanalysis& reanalyse);

} // namespace nurvo::engine1
