/*
 * Runs the c11.onnx network over a whole recording and blends its outputs into five maps of frames
 * by pitches. create sets the session options, opens the session and checks the model's inputs and
 * outputs, which run then relies on. run cuts the samples into overlapping tiles, computes their
 * features, and sends them through the network in batches, on batch workers where there are
 * several. The calling thread takes the outputs in batch order, adds them weighted into a sliding
 * window of sums, and divides by the weights once a frame is final.
 */
#include "worker/C11Model.h"

#include "engine/analysis/Errors.h"
#include "engine/analysis/HarmonicFeatures.h"
#include "engine/analysis/OrderedWork.h"
#include "worker/ModelFiles.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace nurvo
{
namespace
{

// The runtime returns outputs in the order they are asked for, so this order is what lets run read
// outputs[0] as the attack logit and outputs[3] as the offset, however the model file lists them.
constexpr std::array<const char*, 4> outputNames{"attack_logit", "held_logit", "end_logit", "offset"};
// Each batch in flight holds its tiles' features (about 20 MB a tile) and the runtime's tensors of its run
// (about 75 MB a tile with the note network): batches of one tile, six in flight, hold less than four of four
// and take half their time; eight held 100 MB more on 20 minutes and were not faster on a loaded machine.
constexpr std::int32_t mostBatchesInFlight = 6;

// An unset variable and an empty one give the same result.
std::string environmentText(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Empty when the link cannot be read; a name appended to it is then relative to the working
// directory.
std::filesystem::path runningProgramFolder()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

// Buffers that batches have finished with, for the next batches; thread-safe.
class SpareBuffers
{
  public:
    // Gives an empty buffer when none is spare, otherwise one with its old size and values, so the
    // taker must resize it and overwrite all of it.
    std::vector<float> take()
    {
        std::lock_guard guard(lock);
        if (buffers.empty())
            return {};
        std::vector<float> buffer = std::move(buffers.back());
        buffers.pop_back();
        return buffer;
    }

    void giveBack(std::vector<float> buffer)
    {
        std::lock_guard guard(lock);
        buffers.push_back(std::move(buffer));
    }

  private:
    std::mutex lock;
    std::vector<std::vector<float>> buffers;
};

float sigmoid(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

} // namespace

// Looks at the file without opening the model, so create may still throw after a true here.
bool hasC11Model(const std::filesystem::path& noteModelFolder)
{
    return isRegularModelFile(noteModelFolder / "c11.onnx");
}

// Reads "a=1;b=2" as a to 1 and b to 2. The first '=' splits a piece, so a value may hold more of
// them; a piece without one is dropped, a repeated key keeps its last value, and spaces are not
// trimmed.
std::unordered_map<std::string, std::string> parseWebGpuOptions(const std::string& text)
{
    std::unordered_map<std::string, std::string> pairs;
    std::size_t start = 0;
    // Each turn moves start past a separator, and the last piece moves it to size + 1, which ends
    // the loop. Empty text takes one turn and gives no pairs.
    while (start <= text.size())
    {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string piece = text.substr(start, end - start);
        const std::size_t equals = piece.find('=');
        if (equals != std::string::npos)
            pairs[piece.substr(0, equals)] = piece.substr(equals + 1);
        start = end + 1;
    }
    return pairs;
}

void appendWebGpuProvider(Ort::SessionOptions& sessionOptions,
                          const std::unordered_map<std::string, std::string>& options)
{
    sessionOptions.AppendExecutionProvider("WebGPU", options);
}

// memoryInfo describes plain CPU memory; run uses it to wrap its own feature buffer as the input
// tensor.
C11Model::C11Model()
    : env(ORT_LOGGING_LEVEL_WARNING, "nurvo-c11"),
      memoryInfo(Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault))
{
}

C11Model::~C11Model() = default;

std::unique_ptr<C11Model> C11Model::create(const std::filesystem::path& noteModelFolder, std::int32_t threads,
                                           C11Provider provider, std::int32_t requestedBatch, bool intraOpSpinning)
{
    std::unique_ptr<C11Model> model(new C11Model());
    // A request of 0 becomes 1 and one of 40 becomes 16. A model with a fixed batch dimension
    // overrides this further down.
    model->batchSize = std::clamp(requestedBatch, 1, 16);
    model->fixedBatch = 0;
    model->setFeatureThreads(threads);

    Ort::SessionOptions& options = model->sessionOptions;
    // On the CPU the batches go side by side, each run at one intra-op thread: the runtime's own split of a
    // run scales far less, and the maps then come out the same for every thread count.
    if (provider == C11Provider::cpu)
    {
        // 8 threads give 6 workers, and 0 or less gives one, which makes run work through the
        // batches on the calling thread.
        model->batchWorkers = std::clamp(threads, 1, mostBatchesInFlight);
        options.SetIntraOpNumThreads(1);
    }
    else if (threads >= 1)
        options.SetIntraOpNumThreads(threads);
    options.SetInterOpNumThreads(1);
    options.SetGraphOptimizationLevel(ORT_ENABLE_ALL);
    options.AddConfigEntry("session.intra_op.allow_spinning", intraOpSpinning ? "1" : "0");
    // "off" turns off both the arena and the memory pattern, "arena" leaves both on, and anything
    // else, unset included, keeps the arena without the pattern.
    const std::string memory = environmentText("NURVO_C11_MEM");
    if (memory == "off")
        options.DisableCpuMemArena();
    if (memory != "arena")
        options.DisableMemPattern();

    const std::filesystem::path path = noteModelFolder / "c11.onnx";
    requireModelFile(path);

    if (provider == C11Provider::coreMl)
        throw ModelError("nurvo: Core ML exists on macOS only");
    // The provider is added to the session options, so this has to come before the session is
    // built from them.
    if (provider == C11Provider::webGpu)
        model->useWebGpu();

    model->session = Ort::Session(model->env, path.c_str(), options);
    Ort::Session& session = model->session;

    if (session.GetInputCount() != 1 || session.GetOutputCount() != 4)
        throw ModelError("nurvo: c11.onnx must take one input and give four outputs");

    Ort::TypeInfo inputInfo = session.GetInputTypeInfo(0);
    const std::vector<std::int64_t> shape = inputInfo.GetTensorTypeAndShapeInfo().GetShape();
    if (shape.size() != 4 || shape[1] != harmonic::channels || shape[2] != harmonic::frames
        || shape[3] != harmonic::bins)
        throw ModelError("nurvo: c11.onnx must take float32 [B, 27, 690, 264]");
    // A free batch dimension is reported as -1 and leaves the requested size in force. A fixed
    // one, say 4, sets the batch size and makes run pad a shorter last batch up to 4.
    if (shape[0] > 0)
    {
        model->batchSize = static_cast<std::int32_t>(shape[0]);
        model->fixedBatch = static_cast<std::int32_t>(shape[0]);
    }

    Ort::AllocatorWithDefaultOptions allocator;
    model->inputName = session.GetInputNameAllocated(0, allocator).get();
    // Only the names are checked, not their order, because run asks for the outputs by name.
    for (std::size_t i = 0; i < 4; ++i)
    {
        const std::string name = session.GetOutputNameAllocated(i, allocator).get();
        if (std::find(outputNames.begin(), outputNames.end(), name) == outputNames.end())
            throw ModelError("nurvo: c11.onnx has an unexpected output " + name);
    }
    return model;
}

void C11Model::useWebGpu()
{
    std::filesystem::path library = environmentText("NURVO_C11_WEBGPU_DLL");
    if (library.empty())
        library = runningProgramFolder() / "onnxruntime_providers_webgpu.dll";
    if (!isRegularModelFile(library))
        throw ModelError("nurvo: no WebGPU execution provider library");
    // Callers then see a runtime without this provider as a ModelError, like the other failures
    // here.
    try
    {
        appendWebGpuProvider(sessionOptions, parseWebGpuOptions(environmentText("NURVO_C11_WEBGPU_OPTIONS")));
    }
    catch (const Ort::Exception& error)
    {
        throw ModelError(std::string("nurvo: WebGPU: ") + error.what());
    }
}

C11Maps C11Model::run(const std::int16_t* samples, std::int64_t count, const std::function<void(float)>& progress,
                      const std::function<bool()>& cancelled)
{
    using namespace harmonic;
    C11Maps maps;
    maps.samples = count;
    // Without samples the network is not run: the maps stay empty and progress goes straight to
    // its end.
    if (count <= 0)
    {
        if (progress)
            progress(1.0f);
        return maps;
    }

    const std::int64_t frameCount = (count + 127) / frameHop + 1;
    // Rounds up the hops needed beyond the part two neighbouring tiles share. tileSamples + 1
    // samples give 1 + tileHop / tileHop = 2 tiles, and the third starts at tileSamples + tileHop
    // + 1 samples.
    const std::int64_t tiles = count <= tileSamples ? 1 : 1 + (count - (tileSamples - tileHop) - 1) / tileHop;
    // Rounded up: 5 tiles in batches of 2 make 3 batches.
    const std::int64_t batches = (tiles + batchSize - 1) / batchSize;

    const std::size_t mapSize = static_cast<std::size_t>(frameCount * pitches);
    // The running sums cover the frames of one batch's tiles, from `base` on: a frame that no later tile
    // reaches is final and goes into the maps, and the sums of the rest move down for the next batch.
    const std::int64_t windowFrames = (batchSize - 1) * tileHopFrames + frames;
    const std::size_t windowSize = static_cast<std::size_t>(windowFrames * pitches);
    std::array<std::vector<double>, 5> sums;
    for (auto& sum : sums)
        sum.assign(windowSize, 0.0);
    // One weight per frame, shared by its pitches and all five maps. Unlike the sums it spans the
    // whole recording and is indexed by absolute frame, so it never slides.
    std::vector<double> weights(static_cast<std::size_t>(frameCount), 0.0);
    maps.frames = static_cast<std::uint32_t>(frameCount);
    // The order must match the indices of sums: the last loop divides sums[m] into targets[m].
    const std::array<std::vector<float>*, 5> targets{&maps.attack, &maps.held, &maps.end, &maps.offset,
                                                     &maps.attackLogit};
    for (std::vector<float>* map : targets)
        map->resize(mapSize);
    const std::int64_t tileOutput = frames * pitches;

    SpareBuffers spareInputs;
    // The features and the run of one batch; on a batch worker its features take one thread.
    const auto runBatch = [&](std::int64_t batch, std::int32_t threads)
    {
        const std::int64_t firstTile = batch * batchSize;
        const std::int64_t endTile = std::min<std::int64_t>(firstTile + batchSize, tiles);
        // The batch dimension of the tensor, which can exceed the tiles at hand: with a fixed
        // batch of 4, a fifth tile goes alone into a batch of depth 4.
        const std::int64_t depth = fixedBatch > 0 ? fixedBatch : endTile - firstTile;
        std::vector<std::int16_t> tile(static_cast<std::size_t>(tileSamples), 0);
        const auto tileOf = [&](std::int64_t t)
        {
            // The buffer serves all tiles of the batch, so the previous one is cleared first; a
            // last tile that runs past the recording then ends in silence. The returned pointer is
            // good until the next call.
            std::fill(tile.begin(), tile.end(), std::int16_t{0});
            const std::int64_t start = t * tileHop;
            const std::int64_t length = std::min(count - start, tileSamples);
            std::copy(samples + start, samples + start + length, tile.begin());
            return tile.data();
        };
        // Each tile's features are written straight into its place in a buffer of an earlier batch: a new
        // 20 MB buffer per tile, or a second one and its copy, would be pages the system zeroes each time.
        std::vector<float> input = spareInputs.take();
        input.resize(static_cast<std::size_t>(depth * tileFeatures));
        for (std::int64_t t = firstTile; t < endTile; ++t)
            harmonicFeaturesInto(input.data() + (t - firstTile) * tileFeatures, tileOf(t), threads);
        // The slots of a fixed batch beyond the last tile hold zeros; their outputs are not read.
        std::fill(input.begin() + static_cast<std::ptrdiff_t>((endTile - firstTile) * tileFeatures),
                  input.end(), 0.0f);

        const std::array<std::int64_t, 4> inputShape{depth, channels, frames, bins};
        // The tensor borrows the buffer instead of copying it, so the buffer may go back to the
        // spares only after the run, when another batch may overwrite it.
        Ort::Value inputTensor = Ort::Value::CreateTensor<float>(memoryInfo, input.data(), input.size(),
                                                                 inputShape.data(), inputShape.size());
        const char* inputNames[] = {inputName.c_str()};
        try
        {
            std::vector<Ort::Value> outputs = session.Run(Ort::RunOptions{nullptr}, inputNames, &inputTensor, 1,
                                                          outputNames.data(), outputNames.size());
            spareInputs.giveBack(std::move(input));
            return outputs;
        }
        catch (const Ort::Exception& error)
        {
            throw ModelError(std::string("nurvo: C11 model run failed: ") + error.what());
        }
    };
    // Batches ahead of this thread are worked on by batch workers, their outputs taken in batch order.
    std::vector<std::vector<Ort::Value>> ahead;
    // Declared after the buffers, runBatch and ahead, which its jobs use. Locals are destroyed in
    // reverse order, so the workers go first when an exception leaves this function.
    std::optional<OrderedWork> workers;
    if (batchWorkers > 1 && batches > 1)
    {
        // Sized before any job starts, so the vector never moves while workers write, and each job
        // touches its own slot alone.
        ahead.resize(static_cast<std::size_t>(batches));
        workers.emplace(batches, batchWorkers, batchWorkers,
                        [&](std::int64_t batch, const std::atomic<bool>& stopping)
                        {
                            // Once stopping is set, a job leaves its slot empty.
                            if (!stopping)
                                ahead[static_cast<std::size_t>(batch)] = runBatch(batch, 1);
                        });
    }

    for (std::int64_t batch = 0; batch < batches; ++batch)
    {
        if (cancelled && cancelled())
            throw Cancelled();

        const std::int64_t firstTile = batch * batchSize;
        const std::int64_t endTile = std::min<std::int64_t>(firstTile + batchSize, tiles);
        const std::int64_t depth = fixedBatch > 0 ? fixedBatch : endTile - firstTile;
        std::vector<Ort::Value> outputs;
        if (workers)
        {
            takeUnlessCancelled<Cancelled>(*workers, batch, cancelled);
            // Moved out so that the batch's tensors are freed with this turn of the loop, not at
            // the end of the run.
            outputs = std::move(ahead[static_cast<std::size_t>(batch)]);
        }
        else
            outputs = runBatch(batch, featureThreads);
        // The loops below index raw pointers by these dimensions, so a differing shape must be
        // refused before the first read.
        const std::vector<std::int64_t> expected{depth, frames, pitches};
        for (const Ort::Value& output : outputs)
            if (output.GetTensorTypeAndShapeInfo().GetShape() != expected)
                throw ModelError("nurvo: c11.onnx gave an unexpected output shape");

        const float* attackLogit = outputs[0].GetTensorData<float>();
        const float* heldLogit = outputs[1].GetTensorData<float>();
        const float* endLogit = outputs[2].GetTensorData<float>();
        const float* offset = outputs[3].GetTensorData<float>();
        const std::int64_t base = firstTile * tileHopFrames;
        for (std::int64_t t = firstTile; t < endTile; ++t)
        {
            const std::int64_t firstFrame = t * tileHopFrames;
            // The last tile may reach beyond the recording's last frame; what lies past it is
            // dropped.
            const std::int64_t covered = std::min(frameCount - firstFrame, frames);
            const std::int64_t slot = (t - firstTile) * tileOutput;
            for (std::int64_t k = 0; k < covered; ++k)
            {
                // Tiles fade into each other over the overlap. If it were 4 frames, a later tile
                // would start with weights 0.25, 0.5, 0.75, 1 and an earlier one end with 1, 0.75,
                // 0.5, 0.25. The first tile has no rise and the last no fall, as nothing overlaps
                // them there. The weights stay above zero but need not add up to one, hence the
                // division later.
                const double rise = t > 0 ? std::min(static_cast<double>(k + 1) / overlapFrames, 1.0) : 1.0;
                const double w
                    = t < tiles - 1 ? std::min(rise, static_cast<double>(frames - k) / overlapFrames) : rise;
                const std::int64_t frame = firstFrame + k;
                weights[static_cast<std::size_t>(frame)] += w;
                const std::int64_t source = slot + k * pitches;
                // The sums are indexed from the window's first frame, the weights from the
                // recording's.
                const std::size_t target = static_cast<std::size_t>((frame - base) * pitches);
                for (std::int64_t p = 0; p < pitches; ++p)
                {
                    const std::int64_t s = source + p;
                    const std::size_t d = target + static_cast<std::size_t>(p);
                    // The sigmoid comes before the averaging, so attack, held and end are means of
                    // values between 0 and 1. The fifth map averages the raw attack logit, which
                    // cannot be had back from the first.
                    sums[0][d] += static_cast<double>(sigmoid(attackLogit[s])) * w;
                    sums[1][d] += static_cast<double>(sigmoid(heldLogit[s])) * w;
                    sums[2][d] += static_cast<double>(sigmoid(endLogit[s])) * w;
                    sums[3][d] += static_cast<double>(offset[s]) * w;
                    sums[4][d] += static_cast<double>(attackLogit[s]) * w;
                }
            }
        }
        // Frees the output tensors as soon as they have been added up.
        outputs.clear();

        // The next batch's first tile starts at endTile * tileHopFrames, so frames before that get
        // no more contributions; after the last tile all remaining frames are final.
        const std::int64_t finalEnd = endTile == tiles ? frameCount : endTile * tileHopFrames;
        const std::size_t finalSize = static_cast<std::size_t>((finalEnd - base) * pitches);
        for (std::size_t m = 0; m < 5; ++m)
        {
            float* map = targets[m]->data() + static_cast<std::size_t>(base * pitches);
            std::vector<double>& sum = sums[m];
            // i / pitches is the frame within the window, and adding base makes it the recording's
            // frame.
            for (std::size_t i = 0; i < finalSize; ++i)
                map[i] = static_cast<float>(sum[i] / weights[static_cast<std::size_t>(base) + i / pitches]);
            // The target lies before the source, so a forward copy is right even where the two
            // overlap. The freed tail is zeroed afterwards, since the next batch adds to it.
            std::copy(sum.begin() + static_cast<std::ptrdiff_t>(finalSize), sum.end(), sum.begin());
            std::fill(sum.end() - static_cast<std::ptrdiff_t>(finalSize), sum.end(), 0.0);
        }
        // Called on the thread that called run, once a batch, ending at exactly 1.
        if (progress)
            progress(static_cast<float>(batch + 1) / static_cast<float>(batches));
    }
    return maps;
}

} // namespace nurvo
