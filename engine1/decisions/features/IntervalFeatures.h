#pragma once

#include "engine1/acoustic/FrameSpectrum.h"
#include "engine1/acoustic/Note.h"
#include "engine1/acoustic/Waveform.h"

#include <cstdint>
#include <vector>

namespace nurvo::engine1
{

// The interval models' input: candidate pairs (r, G) of a pitch that may be an octave error and the nearest
// pitch of each other pitch class within three octaves, each with three rows of 44 features for the
// hypotheses that r is an octave low, right, or an octave high.
struct IntervalCandidates
{
    std::vector<std::int32_t> pitches; // r of each candidate, in candidate order
    std::vector<float> features;       // 132 per candidate: rows for the shifts -12, 0, +12
};

inline constexpr std::size_t intervalRowWidth = 44;
inline constexpr std::size_t onsetProfileBins = 208; // half-semitone bins from MIDI 21
inline constexpr std::size_t onsetProfileWidth = 6 * onsetProfileBins;

// Empty for fewer than four distinct pitches. The onset spectra are shared among up to `threads` threads, the
// caller's included, with the same result as on one.
IntervalCandidates intervalFeatures(const Waveform& waveform, const std::vector<Note>& notes,
                                    int threads = 1);

// Six unit-length blocks of 208 half-semitone bins around the onset at `seconds`: the rise after the onset,
// the level after it, the late rise, and their square roots. `spectrum` must be a FrameSpectrum(3072, 16384).
std::vector<double> onsetSpectrum(FrameSpectrum& spectrum, const Waveform& waveform, double seconds);

// The six blocks of 208 values, each with values that are not positive set to 0 and scaled to unit length.
std::vector<std::vector<double>> splitBlocks(const std::vector<double>& profile);

// X with (C + 0.25 I) X = P by Gauss-Jordan elimination without pivoting (C is K x K, P is K rows of any
// width; both taken by value).
std::vector<std::vector<double>> unmixProfiles(std::vector<std::vector<double>> c,
                                               std::vector<std::vector<double>> p);

} // namespace nurvo::engine1
