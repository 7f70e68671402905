#pragma once

#include "engine1/acoustic/Note.h"
#include "engine1/acoustic/Observation.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace nurvo::engine1
{

inline constexpr int cpuProvider = 0;
inline constexpr int directMlProvider = 1;

// Asked at fixed points of an analysis; true stops it with Error "analysis cancelled". May be empty.
using CancelTest = std::function<bool()>;
// Receives the fraction 0 to 1 done; called on the analysing thread only. May be empty.
using ProgressFunction = std::function<void(float)>;
// Whether a note list looks like a sequence of chords (the note decisions' chord-cluster test).
using ChordTest = std::function<bool(const std::vector<Note>&)>;

// The handle through which Engine 1.0 runs its acoustic models from one model folder ("<name>.onnx" each),
// on the CPU or, in part, on the GPU through DirectML. Sessions are opened on first use and kept.
class Acoustic
{
public:
    struct Impl;

    // Throws ModelError for a Core ML cache folder (none here; with DirectML "cannot combine DirectML and
    // Core ML", otherwise "Core ML requires Apple silicon"), and the runtime's exception when it fails.
    Acoustic(const std::filesystem::path& modelFolder, int threads, const std::filesystem::path& coremlCache,
             int provider);
    ~Acoustic();
    Acoustic(Acoustic&&) noexcept;
    Acoustic& operator=(Acoustic&&) noexcept;
    Acoustic(const Acoustic&) = delete;
    Acoustic& operator=(const Acoustic&) = delete;

    // Starts afresh on the CPU: every session, the GPU device and queue are dropped once the new CPU engine
    // has been built; if building it throws, the engine stays as it was.
    void useCpu();

    int provider() const;

    // Whether a waveform of this many 22,050 Hz samples may use the hybrid GPU mode.
    bool supportsHybrid(std::size_t sampleCount) const;

    // The acoustic models over a mono 22,050 Hz waveform: with allMaps every map, not only "ema" (and the
    // passes prepared by earlier analyses are dropped); with evidence the onsets, their features, the
    // guide vectors and, with allMaps, the block tensors. Throws Error "empty waveform" and "analysis
    // cancelled", ModelError for broken model outputs, ProviderError for a failing GPU path.
    Observation analyse(const std::vector<std::int16_t>& audio, bool allMaps, bool evidence,
                        const CancelTest& cancelled, const ProgressFunction& progress);

    // Every map and the evidence with bounded memory: block rows only where confident onsets need them and,
    // for up to 8 tiles, the four heads "focus", "joint", "rl" and "supervised" put off to resolveDeferred.
    // Progress then ends at 5/7.
    Observation analyseDeferred(const std::vector<std::int16_t>& audio, const CancelTest& cancelled,
                                const ProgressFunction& progress);

    // The "ema" maps alone, for a caller that only decodes them at these levels: kept as their decode form
    // (Observation::decodeForms, read through decodeEntry), a fraction of the maps of a long waveform. Throws
    // as analyse.
    Observation analyseForDecodes(const std::vector<std::int16_t>& audio, const DecodeLevels& levels,
                                  const CancelTest& cancelled, const ProgressFunction& progress);

    // Runs the put-off heads into observation.maps; `samples` is the analysed waveform's length. Throws Error
    // "invalid deferred tile count" before any run when the kept tiles do not fit it. Progress runs from 5/7
    // to 1. The kept tiles stay; the caller drops them.
    void resolveDeferred(Observation& observation, std::size_t samples, const CancelTest& cancelled,
                         const ProgressFunction& progress);

    // On the CPU with two or more threads, for a waveform of at most 32 tiles with a loud start: begins its
    // opening pass (openingWaveform) on the tile workers the analyses leave idle, so that the later plain
    // analysis of that audio takes over the tiles done, with the same maps. Any earlier pass ahead is
    // dropped. A no-op otherwise.
    void analyseOpeningAhead(const std::vector<std::int16_t>& waveform);

    // The chord-cluster test that decides, on the GPU, whether the first tile keeps the heads deferred. The
    // note decisions own it and install it; without one the heads always run inline there.
    void useChordTest(ChordTest test);

    Impl& impl() { return *implementation; }
    const Impl& impl() const { return *implementation; }

private:
    std::unique_ptr<Impl> implementation;
};

// The models that run on the GPU under DirectML even without the extended mode.
bool isGpuModel(std::string_view modelName);

// One more pass over the waveform with the features of some harmonics weakened: index 0 to 3 selects the
// mask 1, 84, 4 or 168 (std::out_of_range beyond). Returns its "ema" maps decoded at 0.6, sorted.
std::vector<Note> variantPass(Acoustic& acoustic, const std::vector<std::int16_t>& audio, std::size_t index,
                              const CancelTest& cancelled, const ProgressFunction& progress);

} // namespace nurvo::engine1
