/*
 * Runs the models over one tile of features and turns their outputs into steps of a TileSteps,
 * which applies them to the AnalysisRun at once or records them for later. tilePass runs the start
 * part and then one shiftChain per register shift; with allMaps set, the unshifted "ema" chain
 * goes on to the heads. The steps come back through blendInto, handOverEvidence, check and tick.
 * Tiles must arrive there in order, because evidence is appended and each tile is cross-faded with
 * the one before.
 */
#include "engine/analysis/Errors.h"
#include "engine1/acoustic/AnalysisRun.h"
#include "engine1/acoustic/MapDecoding.h"
#include "engine1/acoustic/TileGeometry.h"
#include "engine1/acoustic/TileMaps.h"

#include <algorithm>
#include <array>

namespace nurvo::engine1
{
namespace
{

using namespace std::chrono_literals;

const std::array<const char*, 8> headNames{"focus",    "joint",    "rl",       "supervised",
                                           "risk2048", "risk3072", "risk4096", "transfer"};

bool onlyOutsideTheDeferredMode(const std::string& head)
{
    return head == "risk2048" || head == "risk3072" || head == "transfer";
}

// The gain of the chain for a shift of the register: 0.5 over the band that the shift moves.
void setGain(std::vector<float>& gain, int shift)
{
    // Entries 288 to 359 are halved for -12 and 720 to 791 for +12, so the vector must hold at
    // least 792 values.
    std::fill(gain.begin(), gain.end(), 1.0f);
    if (shift == -12)
        std::fill(gain.begin() + 288, gain.begin() + 360, 0.5f);
    else if (shift == 12)
        std::fill(gain.begin() + 720, gain.begin() + 792, 0.5f);
}

std::vector<float> copyOf(const Ort::Value& tensor, std::int64_t count)
{
    const float* data = tensorData(tensor, static_cast<std::size_t>(count));
    return {data, data + count};
}

} // namespace

// Adds the steps of a part run beside the tile after the parent's own. If the part failed, the
// steps it made before that are still passed on first; a cancel check among them may throw in
// place of the failure.
void joinBeside(JoinedTask& task, TileSteps& beside, TileSteps& steps)
{
    try
    {
        task.finish();
    }
    catch (...)
    {
        beside.appendTo(steps);
        throw;
    }
    beside.appendTo(steps);
}

// A name with a form builder gives its outputs to that builder, and is blended into maps here only
// if evidenceMaps has it too, then with just the held, end and attack logit maps.
void AnalysisRun::blendInto(std::map<std::string, C11Maps>& maps, const std::string& name,
                            const std::vector<Ort::Value>& outputs)
{
    const auto builder = formBuilders.find(name);
    if (builder == formBuilders.end())
    {
        blendTile(maps[name], outputs, t, T, F);
        return;
    }
    builder->second.blend(outputs, t);
    if (impl.evidenceMaps.contains(name))
        blendTile(maps[name], outputs, t, T, F, MapSet::evidence);
}

void AnalysisRun::shareZeros(std::vector<Ort::Value>& outputs) const
{
    if (!tilesAhead || impl.extended)
        return;
    for (Ort::Value& output : outputs)
        if (output.IsTensor() &&
            output.GetTensorTypeAndShapeInfo().GetElementCount() > static_cast<std::size_t>(tiles::mapValues))
            shareIfZero(output);
}

void AnalysisRun::check() const
{
    if (cancelled && cancelled())
        throw Error("analysis cancelled");
}

// The share done is the whole tiles plus part of the current one: 2 ticks of 8 with t = 1, T = 4
// and a scale of 1 give (0.25 + 1) / 4 = 0.3125. Steps count even when no progress is reported.
void AnalysisRun::tick()
{
    ++ticks;
    if (progress && (allMaps || !evidence))
        progress((static_cast<float>(ticks) / static_cast<float>(stepsPerTile) + static_cast<float>(t))
                 * progressScale / static_cast<float>(T));
}

void AnalysisRun::tilePass(std::span<float> features, const std::string& name, TileSteps& steps,
                           const std::function<void()>& featuresRead)
{
    steps.check();
    // The tensor is a view of features, so the span must hold 27 x 690 x 264 = 4,918,320 floats
    // and stay unchanged until the models have read it.
    Ort::Value spec = wrapTensor(impl.cpuMemory, features.data(), features.size(), {1, 27, 690, 264});
    if (impl.provider == directMlProvider && !allMaps && !evidence)
    {
        std::vector<Ort::Value> outputs = impl.runFused(spec,
                                                        [&steps]
                                                        {
                                                            steps.tick();
                                                            steps.check();
                                                        });
        steps.blend(name, std::move(outputs));
        steps.tick();
        return;
    }

    const bool mainChain = name == "ema";
    std::vector<Ort::Value> start = impl.runStart(spec, evidence && mainChain, deferHeads);
    // The parts that follow take only the start outputs, so nothing below reads spec again.
    if (featuresRead)
        featuresRead();
    shareZeros(start);
    steps.tick();
    if (!(allMaps && mainChain))
    {
        shiftChain(start, 0, name, steps, true);
        return;
    }
    if (!besideInTile)
    {
        // Only the +12 chain, the last, releases start[0]; the two before it leave it for the
        // next.
        for (const int shift : {0, -12, 12})
            shiftChain(start, shift, name, steps, shift == 12);
        return;
    }
    // The shifted chains read only the start outputs: on the CPU they run beside the unshifted one, and their
    // steps follow its steps as when they run after it.
    TileSteps lower(steps), upper(steps);
    // Declared after the step lists, so that if the unshifted chain throws, the tasks are
    // destroyed before the lists they write to. No chain releases start[0] here, since another may
    // still be reading it.
    JoinedTask lowerTask, upperTask;
    lowerTask.start([&] { shiftChain(start, -12, name, lower, false); });
    upperTask.start([&] { shiftChain(start, 12, name, upper, false); });
    shiftChain(start, 0, name, steps, false);
    joinBeside(lowerTask, lower, steps);
    joinBeside(upperTask, upper, steps);
}

// Runs the middle and "ema" parts for one shift. Shift 0 keeps the pass's name, while -12 and +12
// store under "lower" and "upper", so only an unshifted "ema" pass can yield evidence and go on to
// the heads. lastOnX4 tells that no other chain needs start[0].
void AnalysisRun::shiftChain(std::vector<Ort::Value>& start, int shift, const std::string& name,
                             TileSteps& steps, bool lastOnX4)
{
    std::vector<float> gainValues(static_cast<std::size_t>(tiles::gainValues));
    Ort::Value gain = wrapTensor(impl.cpuMemory, gainValues.data(), gainValues.size(), {tiles::gainValues});
    steps.check();
    setGain(gainValues, shift);
    const std::string storeName = shift == 0 ? name : shift < 0 ? "lower" : "upper";
    const bool seven = evidence && storeName == "ema";
    std::vector<Ort::Value> middle = impl.runMiddle(start[0], gain, seven, deferred && shift == 0);
    // Its memory serves the tensors "ema" makes.
    if (lastOnX4)
        start[0] = Ort::Value{nullptr};
    shareZeros(middle);
    steps.tick();
    std::vector<Ort::Value> ema =
        impl.runEma(middle[0], start[1], gain, seven ? sevenOutputs() : fourOutputs());
    // The test can clear deferHeads before runHeads is reached below, so tile 0 itself then runs
    // its heads inline. It must read the maps before they are moved into the blend.
    if (impl.provider == directMlProvider && t == 0 && seven && deferHeads)
        firstTileTest(ema);
    TileEvidence handed;
    if (seven)
    {
        shareZeros(ema);
        // Outputs 0 to 3 are the maps, 4 the hidden evidence, 5 the third block and 6 the guide;
        // the cut to four leaves just the maps for the blend.
        handed.hidden = std::move(ema[4]);
        handed.blocks = {std::move(start[2]), std::move(middle[1]), std::move(ema[5])};
        handed.guide = std::move(ema[6]);
        ema.resize(4);
    }
    steps.blend(storeName, std::move(ema));
    steps.tick();
    // This follows the blend because handOverEvidence may look up localMaps.at("ema"), which
    // throws if no blend has made that entry.
    if (seven)
        steps.handOver(std::move(handed));
    if (allMaps && storeName == "ema")
    {
        // The queued passes use the GPU sessions while this thread runs the heads on the CPU ones; in the
        // extended mode the heads are on the GPU too, so the passes go first on this thread. Beside the heads
        // a pass computes its features on one thread, so the engine stays within its thread count.
        JoinedTask preparation;
        if (impl.extended)
            for (auto& pass : queued)
                impl.prepare(pass, impl.featureThreads);
        else if (!queued.empty())
            preparation.start(
                [this]
                {
                    for (auto& pass : queued)
                        impl.prepare(pass, 1);
                });
        runHeads(middle[0], start[1], steps);
        if (preparation.running())
        {
            preparation.finish([this] { check(); }, 40ms);
            check();
        }
    }
}

// With neither flag eight heads run, with deferred alone five, and with deferHeads only risk4096,
// after which copies of x8 and fine are kept as the inputs of the deferred heads.
void AnalysisRun::runHeads(Ort::Value& x8, Ort::Value& fine, TileSteps& steps)
{
    for (const std::string head : headNames)
    {
        if (deferred && onlyOutsideTheDeferredMode(head))
            continue;
        if (deferHeads && head != "risk4096")
            continue;
        steps.check();
        steps.blend(head, impl.runNamedHead(head, x8, fine, fourOutputs()));
        steps.tick();
    }
    if (deferHeads)
        steps.defer({copyOf(x8, tiles::coarseValues), copyOf(fine, tiles::fineValues)});
}

void AnalysisRun::handOverEvidence(TileEvidence handed)
{
    const float* guide = tensorData(handed.guide, static_cast<std::size_t>(tiles::guideValues));
    observation.guide.insert(observation.guide.end(), guide, guide + tiles::guideValues);
    (void)tensorData(handed.hidden, static_cast<std::size_t>(tiles::fineValues));
    for (const auto& block : handed.blocks)
        (void)tensorData(block, static_cast<std::size_t>(tiles::coarseValues));

    if (deferred)
    {
        std::vector<Ort::Value> current;
        current.push_back(std::move(handed.hidden));
        for (auto& block : handed.blocks)
            current.push_back(std::move(block));
        collectTileEvidence(tileEvidence, observation, localMaps.at("ema"), std::move(current), t, T);
        return;
    }
    keptHidden.push_back(std::move(handed.hidden));
    if (allMaps)
        for (std::size_t j = 0; j < handed.blocks.size(); ++j)
        {
            const float* data = tensorData(handed.blocks[j], static_cast<std::size_t>(tiles::coarseValues));
            observation.blocks[j].insert(observation.blocks[j].end(), data, data + tiles::coarseValues);
        }
}

// Decodes tile 0 on its own, as tile 0 of 1, into maps apart from the run's, and gives up deferral
// when either chord test says yes. In a deferred run that means five heads instead of risk4096
// alone, hence four more steps.
void AnalysisRun::firstTileTest(const std::vector<Ort::Value>& ema)
{
    C11Maps blended;
    blendTile(blended, ema, 0, 1, std::min(F, tiles::frames));
    C11Maps firstTile;
    finishMaps(blended, firstTile, std::min<std::int64_t>(static_cast<std::int64_t>(audio.size()), tiles::samples));
    const std::vector<Note> notes = decodeMaps(firstTile, 0.6, 0.5);
    // Without the note decisions' test nothing says the music is not chordal: run the heads inline.
    const bool chordal = !impl.chordTest || impl.chordTest(notes);
    if (chordal || lateChordTest(audio))
    {
        deferHeads = false;
        progressScale = 1.0f;
        stepsPerTile += 4;
    }
}

// In hybrid mode these two models neither check for cancelling nor tick, so they leave the
// progress as it is.
void AnalysisRun::secondaryPass(std::span<float> features, TileSteps& steps)
{
    for (const char* model : {"raw", "wide"})
    {
        if (!hybrid)
            steps.check();
        const Ort::Value spec = wrapTensor(impl.cpuMemory, features.data(), features.size(), {1, 27, 690, 264});
        steps.blendSecondary(model, impl.run(model, {"spec"}, &spec, fourOutputs()));
        if (!hybrid)
            steps.tick();
    }
}

} // namespace nurvo::engine1
