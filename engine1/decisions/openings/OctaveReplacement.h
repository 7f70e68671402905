#pragma once

#include "engine1/acoustic/FrameSpectrum.h"
#include "engine1/acoustic/Note.h"
#include "engine1/acoustic/Waveform.h"
#include "engine1/decisions/notes/StageResults.h"

#include <filesystem>
#include <vector>

namespace nurvo::engine1
{

// The guard list with some notes replaced by the note an octave above that the dry pairing added, where the
// "replace" bank votes for it (highest vote first, each lower note replaced at most once). replaceScores gets
// the bank's raw outputs (empty, and nothing run, when the dry pairing added nothing). `spectrum` is the
// stage's FrameSpectrum(2048, 8192). Throws "lost attacks" when drypair lacks a native note, and the bank's
// errors.
std::vector<Note> replaceByDrypair(FrameSpectrum& spectrum, const Waveform& waveform, const Modes& modes,
                                   const std::vector<Note>& guard, const std::filesystem::path& modelFolder,
                                   std::vector<float>& replaceScores);

} // namespace nurvo::engine1
