#pragma once

#include "engine1/acoustic/FrameSpectrum.h"
#include "engine1/acoustic/Note.h"
#include "engine1/acoustic/Waveform.h"
#include "engine1/decisions/notes/StageResults.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace nurvo::engine1
{

// The control list plus the notes of the native, soft and floor decodes it lacks (moved by s semitones into
// its pitch space) that the "both" bank accepts, best vote first, each unless it clashes with a note already
// there. Sorted when one was added, else a copy of control. quietScores gets the bank's raw outputs (empty,
// and nothing run, without proposals). `spectrum` is the stage's FrameSpectrum(2048, 8192). Throws the
// bank's errors. The rows are built on up to `threads` threads, the caller's included.
std::vector<Note> addQuietNotes(FrameSpectrum& spectrum, const Waveform& waveform, const Modes& modes,
                                const std::vector<Note>& control, std::int32_t s,
                                const std::filesystem::path& modelFolder, std::vector<float>& quietScores,
                                int threads = 1);

// A note of one of the three decodes that the control list lacks, moved into the control list's pitch space,
// with its pitch in the decode and its support bucket (0 to 4).
struct QuietProposal
{
    Note note;
    std::int32_t sourcePitch = 0;
    std::size_t bucket = 0;
};

// The bank's row of each proposal (quietRowWidth values each), in proposal order; `reversed` is the waveform
// back to front. Shared among up to `threads` threads, the caller's included (with `spectrum`, the others
// with their own), with the same rows as on one.
std::vector<std::vector<double>> quietRows(FrameSpectrum& spectrum, const Waveform& waveform,
                                           const Waveform& reversed, const Modes& modes,
                                           const std::vector<Note>& control,
                                           const std::vector<QuietProposal>& proposals, int threads = 1);

// 189 values on a note at its decode pitch: its context in and distances to the native list, its matches in
// the soft and floor decodes and in the three reversed decodes (also an octave down and up in the reversed
// soft one), and its harmonic profile in the audio and, mirrored, in the reversed audio.
std::vector<double> openingFeatures(FrameSpectrum& spectrum, const Waveform& waveform, const Waveform& reversed,
                                    const Modes& modes, const Note& note);

inline constexpr std::size_t openingFeatureWidth = 189;
inline constexpr std::size_t quietRowWidth = 277;

} // namespace nurvo::engine1
