#pragma once

#include "engine/analysis/Analysis.h"
#include "engine1/acoustic/Acoustic.h"
#include "engine1/acoustic/Note.h"
#include "engine1/acoustic/Observation.h"
#include "engine1/acoustic/Waveform.h"
#include "engine1/decisions/heads/PhraseHeads.h"
#include "engine1/decisions/notes/Selection.h"
#include "engine1/decisions/notes/StageResults.h"
#include "engine1/decisions/openings/OpeningsStage.h"
#include "engine1/decisions/phrase/AscendStep.h"
#include "engine1/decisions/selection/OctaveCorrection.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace nurvo::engine1
{

// Engine 1.0's answer for one waveform.
struct Result
{
    std::vector<Note> notes;        // the final notes
    C11Maps maps;                   // the acoustic pass's "ema" maps, with its evidence pointer
    std::int32_t registerShift = 0; // the selection's second plus third register value
};

// Receives every named intermediate note list of an attempt, for diagnostics. May be empty.
using RecordFunction = std::function<void(const std::string& name, const std::vector<Note>& notes)>;

// The decision stages an attempt calls, in their order; decisionStages() gives the real ones. Tests replace
// one to see how the attempt treats its errors.
struct Stages
{
    std::function<Selection(const Waveform&, const Observation&, const std::filesystem::path&, const Reanalysis&)>
        select;
    std::function<Phrases(const Selection&, const C11Maps&, const std::filesystem::path&, const ExtraPasses&,
                          const HeadScorer&)>
        phrases;
    std::function<GuardResult(const std::vector<Note>&, const GuardStreams&, const std::vector<std::vector<double>>&,
                              bool, const std::filesystem::path&)>
        guard;
    std::function<OpeningResult(const Waveform&, const std::vector<Note>&, const std::vector<Note>&,
                                const GuardStreams&, Modes&, const std::filesystem::path&, const ReversePass&)>
        openings;
    std::function<IntervalResult(const Waveform&, const std::vector<Note>&, const std::filesystem::path&)> intervals;
};

// The real stages, sharing their feature rows and spectra among up to `threads` threads (the calling thread
// included); every thread count gives the same result from the same evidence. The acoustic passes' evidence
// itself can differ between thread counts in the last bits of a few map values (the runtime splits its sums
// by the thread count), so analysis files can differ; the worker's tests hold the notes equal.
Stages decisionStages(int threads = 1);

// One analysis of a mono 22,050 Hz waveform: an attempt and, when it fails on the GPU (ProviderError), one
// more on the CPU with progress that never steps back. A record function needs the CPU engine: with DirectML
// it fails with ModelError "use CPU for full diagnostic recording" before any pass runs. Throws Error
// "analysis cancelled" at any progress point once `cancelled` answers true, and every stage's errors. Without
// stages, the real ones on the engine's thread count.
Result analyse(Acoustic& engine, const Waveform& waveform, const std::filesystem::path& modelFolder,
               const RecordFunction& record, const CancelTest& cancelled, const ProgressFunction& progress);
Result analyse(Acoustic& engine, const Waveform& waveform, const std::filesystem::path& modelFolder,
               const RecordFunction& record, const CancelTest& cancelled, const ProgressFunction& progress,
               const Stages& stages);

// One attempt without restart: the acoustic pass, the five decision stages and the extra passes they ask
// for (the variant, ratio and reversed passes), recording each named list and reporting progress at fixed
// points (each first checks cancellation). Without a record function the extra passes run only when a stage
// needs them and the deferred heads only for chordal music; with one, every pass runs. Without stages, the
// real ones on the engine's thread count.
Result attempt(Acoustic& engine, const Waveform& waveform, const std::filesystem::path& modelFolder,
               const RecordFunction& record, const CancelTest& cancelled, const ProgressFunction& progress);
Result attempt(Acoustic& engine, const Waveform& waveform, const std::filesystem::path& modelFolder,
               const RecordFunction& record, const CancelTest& cancelled, const ProgressFunction& progress,
               const Stages& stages);

// The names an attempt with a record function records, in order.
const std::vector<std::string>& recordNames();

// The "ema" evidence the phrase stage reads: the first three maps with every value kept to 11 significant
// bits and no step finer than 2^-24 (zero becomes +0), the other two empty, samples 0, no evidence. The work
// is shared among up to `threads` threads.
C11Maps roundedEvidence(const C11Maps& ema, int threads = 1);
float roundedEvidenceValue(float value);

} // namespace nurvo::engine1
