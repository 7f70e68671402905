#pragma once

#include "engine/analysis/Analysis.h"
#include "engine1/acoustic/Note.h"

#include <vector>

namespace nurvo::engine1
{

// 40 values per candidate: 22 of local context (its evidence in the "ema" map, the notes starting with it or
// sounding across its onset, its neighbours in time), then the 18 of pulseGridFeatures.
using PulseRow = std::vector<double>;

// One row per note of `notes`, the "ema" map decoded at `threshold` (hold 0.5) and sorted, so in ascending
// order of starts; the frame-indexed decoding of the same map must list the same notes in the same order
// (std::out_of_range when it has fewer).
std::vector<PulseRow> pulseFeatures(const C11Maps& ema, const std::vector<Note>& notes, double threshold);

// How well each onset fits a periodic grid of the other onset clusters, in the period bands 0.095-0.24 s,
// 0.24-0.56 s and 0.56-1.8 s: per band the best coherence, its period, the phase against the others and three
// distances to the grid. 18 values per note (shared by the notes of one cluster); all zeros with fewer than
// five clusters.
std::vector<std::vector<double>> pulseGridFeatures(const std::vector<Note>& notes);

} // namespace nurvo::engine1
