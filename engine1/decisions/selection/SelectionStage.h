#pragma once

#include "engine1/acoustic/Observation.h"
#include "engine1/acoustic/Waveform.h"
#include "engine1/decisions/notes/Selection.h"
#include "engine1/decisions/selection/OctaveCorrection.h"

#include <filesystem>
#include <map>
#include <string>

namespace nurvo::engine1
{

// The first decision stage: decodes the Observation's maps into the streams, fronts and level lists, chooses
// the level to trust and the register (tree vote, octave evidence, literal and drift heads, rebalance, the
// selector veto, the wide and audio octave checks, the octave correction), prunes and gives back single notes
// and fills the Selection record. `reanalyse` runs only inside the octave correction, at most twice; nothing
// else here touches the acoustic models or the cancel test. Keeps nothing between calls; catches nothing: a
// missing map throws std::out_of_range, and the tree tables, heads, "selectors.bin" and the re-analysis throw
// their own errors. The decodes of "ema" at the levels and the chord tree's rows are worked on by up to
// `threads` threads, with the same result as on one.
Selection selectCandidates(const Waveform& waveform, const Observation& observation,
                           const std::filesystem::path& modelFolder, const Reanalysis& reanalyse,
                           int threads = 1);

// The entries of the Observation that selectCandidates only decodes (every one of the streams but "ema",
// "raw" and "lower", whose values it also reads), with the levels of those decodes: the acoustic pass may
// keep them as decode forms.
std::map<std::string, DecodeLevels> decodedStreamEntries();
// The entries whose values selectCandidates reads besides decoding them ("raw" and "lower"), with the levels
// of their decodes. Of their maps it reads only the held, end and attack logit maps (evidenceRows): the
// acoustic pass may keep the decodes as decode forms and only those three maps whole.
std::map<std::string, DecodeLevels> evidenceStreamEntries();

} // namespace nurvo::engine1
