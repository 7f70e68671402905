#include "engine1/acoustic/TileSteps.h"

#include "engine1/acoustic/AnalysisRun.h"
#include "engine1/acoustic/TileMaps.h"

#include <utility>

namespace nurvo::engine1
{

TileSteps::TileSteps(AnalysisRun& run) : run(run) {}

TileSteps::TileSteps(AnalysisRun& run, const std::atomic<bool>& stop) : run(run), stop(&stop) {}

namespace
{
const std::atomic<bool> neverStopped{false};
}

TileSteps::TileSteps(TileSteps& parent) : run(parent.run), stop(parent.stop ? parent.stop : &neverStopped) {}

void TileSteps::check()
{
    if (stop && stop->load())
        throw Stopped{};
    take({Kind::check, {}, {}, {}, {}});
}

void TileSteps::tick()
{
    take({Kind::tick, {}, {}, {}, {}});
}

void TileSteps::blend(const std::string& name, std::vector<Ort::Value> outputs)
{
    take({Kind::blend, name, std::move(outputs), {}, {}});
}

void TileSteps::blendSecondary(const std::string& name, std::vector<Ort::Value> outputs)
{
    take({Kind::blendSecondary, name, std::move(outputs), {}, {}});
}

void TileSteps::handOver(TileEvidence evidence)
{
    take({Kind::handOver, {}, {}, std::move(evidence), {}});
}

void TileSteps::defer(DeferredTile tile)
{
    take({Kind::defer, {}, {}, {}, std::move(tile)});
}

void TileSteps::take(Step step)
{
    if (recording())
        steps.push_back(std::move(step));
    else
        apply(step);
}

void TileSteps::replay()
{
    for (Step& step : steps)
        apply(step);
    steps.clear();
}

void TileSteps::appendTo(TileSteps& parent)
{
    if (!parent.recording())
    {
        replay();
        return;
    }
    for (Step& step : steps)
        parent.steps.push_back(std::move(step));
    steps.clear();
}

void TileSteps::apply(Step& step)
{
    switch (step.kind)
    {
    case Kind::check:
        run.check();
        break;
    case Kind::tick:
        run.tick();
        break;
    case Kind::blend:
        run.blendInto(run.localMaps, step.name, step.outputs);
        step.outputs.clear();
        break;
    case Kind::blendSecondary:
        run.blendInto(run.secondaryMaps, step.name, step.outputs);
        step.outputs.clear();
        break;
    case Kind::handOver:
        run.handOverEvidence(std::move(step.evidence));
        break;
    case Kind::defer:
        run.observation.deferred.push_back(std::move(step.deferred));
        break;
    }
}

} // namespace nurvo::engine1
