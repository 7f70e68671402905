#pragma once

#include "engine1/acoustic/Observation.h"

#include <onnxruntime_cxx_api.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace nurvo::engine1
{

struct AnalysisRun;

// What a tile pass hands over besides its maps: the main chain's evidence tensors.
struct TileEvidence
{
    Ort::Value hidden{nullptr};
    Ort::Value guide{nullptr};
    std::array<Ort::Value, 3> blocks{Ort::Value{nullptr}, Ort::Value{nullptr}, Ort::Value{nullptr}};
};

// The steps of one tile's passes in their order: cancel checks, progress ticks, model outputs to blend, the
// evidence and the deferred heads' inputs. Applied to the run as they come on the analysis thread; on a
// tile worker they are recorded instead and applied later, in tile order, on the analysis thread, which
// gives the maps, the evidence, the progress and the cancel checks of the analysis made one tile after the
// other.
class TileSteps
{
  public:
    // Applies each step to the run at once.
    explicit TileSteps(AnalysisRun& run);
    // Records the steps; once `stop` is set a recorded check ends the tile with TileSteps::Stopped.
    TileSteps(AnalysisRun& run, const std::atomic<bool>& stop);
    // Records the steps of a part of the parent's tile that runs beside it, to follow its steps later.
    explicit TileSteps(TileSteps& parent);

    struct Stopped
    {
    };

    bool recording() const { return stop != nullptr; }

    void check();
    void tick();
    void blend(const std::string& name, std::vector<Ort::Value> outputs);
    void blendSecondary(const std::string& name, std::vector<Ort::Value> outputs);
    void handOver(TileEvidence evidence);
    void defer(DeferredTile tile);

    // The recorded steps, applied to the run for its current tile.
    void replay();
    // The recorded steps after those of the parent: recorded there too, or applied to the parent's run when
    // it applies its own (a tile worked on ahead hands its steps to the analysis that takes it over).
    void appendTo(TileSteps& parent);

  private:
    enum class Kind
    {
        check,
        tick,
        blend,
        blendSecondary,
        handOver,
        defer
    };
    // A float tensor as the bits of which values are not zero and those values, in order: the "hidden"
    // evidence of a tile in flight is mostly zeros, and its tile may wait for several others.
    struct PackedTensor
    {
        std::vector<std::int64_t> shape;
        std::vector<std::uint64_t> nonzero;
        std::vector<float> values;
    };
    struct Step
    {
        Kind kind;
        std::string name;
        std::vector<Ort::Value> outputs;
        TileEvidence evidence;
        DeferredTile deferred;
        PackedTensor packedHidden;
    };

    static PackedTensor pack(const Ort::Value& tensor);
    static Ort::Value unpack(const PackedTensor& packed);

    void take(Step step);
    void apply(Step& step);

    AnalysisRun& run;
    const std::atomic<bool>* stop = nullptr;
    std::vector<Step> steps;
};

} // namespace nurvo::engine1
