#include "stems/Separator.h"

#include "engine/analysis/OrderedWork.h"

#include <kiss_fftr.h>
#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <thread>

namespace zv::stems
{
namespace
{

constexpr std::size_t chunkLength = 352800;
constexpr std::size_t chunkHop = 176400;
constexpr std::size_t edgePadding = 176400;
constexpr std::size_t fadeLength = 35280;
constexpr std::size_t fftSize = 4096;
constexpr std::size_t stftHop = 1024;
constexpr std::size_t stftFrames = 348;
constexpr std::size_t bins = 2048;
constexpr std::size_t stftPaddingBefore = 3072;
constexpr std::size_t paddedChunkLength = (stftFrames - 1) * stftHop + fftSize; // 359,424
constexpr std::size_t stemCount = 4;
constexpr std::size_t planeSize = bins * stftFrames;
constexpr std::size_t inputSize = 4 * planeSize;

std::string shapeText(const std::vector<std::int64_t>& shape)
{
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

void checkTensor(const Ort::TypeInfo& info, const std::string& label, const std::vector<std::int64_t>& expected)
{
    if (info.GetONNXType() != ONNX_TYPE_TENSOR)
        throw ModelError("zv::stems: " + label + " is not a tensor");
    const auto tensor = info.GetTensorTypeAndShapeInfo();
    if (tensor.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        throw ModelError("zv::stems: " + label + " must be float32");
    const std::vector<std::int64_t> actual = tensor.GetShape();
    bool matches = actual.size() == expected.size();
    for (std::size_t i = 0; matches && i < actual.size(); ++i)
        matches = actual[i] < 0 || actual[i] == expected[i];
    if (!matches)
        throw ModelError("zv::stems: " + label + " has shape " + shapeText(actual) + ", expected "
                         + shapeText(expected));
}

bool isRegularFile(const std::filesystem::path& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// A 35,280-point linear ramp whose two ends are exact: the first half counts up from start, the second
// half counts back from end.
void fillRamp(float* out, float start, float end)
{
    const float step = (end - start) / static_cast<float>(fadeLength - 1);
    for (std::size_t i = 0; i < fadeLength; ++i)
        out[i] = i < fadeLength / 2 ? start + static_cast<float>(i) * step
                                    : end - static_cast<float>(fadeLength - 1 - i) * step;
}

// Calls work(lane, item) for every item below `items`, lane being one of `lanes` threads (the caller's the
// first); each thread takes items from a shared counter. The work must not throw.
void shareItems(std::size_t items, std::size_t lanes, const std::function<void(std::size_t, std::size_t)>& work)
{
    std::atomic<std::size_t> next{0};
    const auto serve = [&](std::size_t lane)
    {
        for (std::size_t item = next++; item < items; item = next++)
            work(lane, item);
    };
    std::vector<std::thread> helpers;
    for (std::size_t lane = 1; lane < std::min(lanes, items); ++lane)
        try
        {
            helpers.emplace_back(serve, lane);
        }
        catch (const std::system_error&)
        {
            break; // the threads already running take the items left
        }
    serve(0);
    for (std::thread& helper : helpers)
        helper.join();
}

// The signal the chunks cut, mirrored at both ends when it is padded, each chunk's span read from the source
// on its own.
struct Signal
{
    const Separator::Source& source;
    std::size_t count = 0;
    bool padded = false;

    // The source sample that the padded signal's sample i is.
    std::size_t sourceIndex(std::size_t i) const
    {
        if (!padded)
            return i;
        if (i < edgePadding)
            return edgePadding - i;
        if (i < edgePadding + count)
            return i - edgePadding;
        return count - 2 - (i - edgePadding - count);
    }

    // The source span that samples [start, start + used) come from, as its first sample and its length: the
    // mapping runs straight between the padding's edges, so the ends of the span lie at those or at the
    // chunk's ends.
    std::pair<std::size_t, std::size_t> span(std::size_t start, std::size_t used) const
    {
        std::size_t low = sourceIndex(start), high = low;
        for (const std::size_t i : {start + used - 1, edgePadding - 1, edgePadding, edgePadding + count - 1,
                                    edgePadding + count})
            if (i >= start && i < start + used)
            {
                low = std::min(low, sourceIndex(i));
                high = std::max(high, sourceIndex(i));
            }
        return {low, high - low + 1};
    }
};

} // namespace

struct Separator::Impl
{
    // The buffers and plans of one thread of a chunk's transforms.
    struct Lane
    {
        std::vector<float> frame = std::vector<float>(fftSize, 0.0f);
        std::vector<float> accumulator = std::vector<float>(paddedChunkLength, 0.0f);
        // Every frame's spectrum, frame-major: the model's tensors are bin-major, and walking them in their
        // own order while the transforms read and write here keeps both sides in cache.
        std::vector<kiss_fft_cpx> frameSpectra
            = std::vector<kiss_fft_cpx>(stftFrames * (bins + 1), kiss_fft_cpx{0.0f, 0.0f});
        kiss_fftr_cfg forward = nullptr;
        kiss_fftr_cfg inverse = nullptr;

        Lane()
        {
            forward = kiss_fftr_alloc(static_cast<int>(fftSize), 0, nullptr, nullptr);
            inverse = kiss_fftr_alloc(static_cast<int>(fftSize), 1, nullptr, nullptr);
            if (!forward || !inverse)
            {
                release();
                throw std::bad_alloc();
            }
        }
        ~Lane() { release(); }
        Lane(const Lane&) = delete;
        Lane& operator=(const Lane&) = delete;
        void release()
        {
            kiss_fftr_free(inverse);
            kiss_fftr_free(forward);
            inverse = nullptr;
            forward = nullptr;
        }
    };

    // What the work on one chunk needs from its samples to its eight outputs, but for the masks, which the
    // runtime hands over at the end of the run and which are let go of once they are multiplied in: one set
    // for every chunk in flight, handed out by the pool below. The frames of a chunk and its eight outputs
    // are independent of each other: threads left over beside the chunks in flight share them, each lane with
    // buffers and plans of its own, the first lane's spectra holding the forward transforms of all frames.
    struct ChunkBuffers
    {
        // The chunk of one channel with the transform's zeros around it: only the chunk's own span is ever
        // written, the zeros stay from construction.
        std::vector<float> paddedChunk = std::vector<float>(paddedChunkLength, 0.0f);
        // The source span of the chunk in flight, one vector a channel.
        std::array<std::vector<float>, 2> source{std::vector<float>(chunkLength + 1),
                                                 std::vector<float>(chunkLength + 1)};
        std::vector<float> modelInput = std::vector<float>(inputSize, 0.0f);
        std::vector<std::unique_ptr<Lane>> lanes;

        explicit ChunkBuffers(std::size_t laneCount)
        {
            for (std::size_t i = 0; i < laneCount; ++i)
                lanes.push_back(std::make_unique<Lane>());
        }
    };

    // The eight outputs of one chunk (four stems, two channels), waiting to be added in chunk order.
    using ChunkOutput = std::array<std::vector<float>, 8>;

    // Members in the order in which they must be released, last first.
    Ort::Env env{ORT_LOGGING_LEVEL_WARNING, "zv-stems"};
    Ort::SessionOptions sessionOptions;
    std::unique_ptr<Ort::Session> session;
    std::string inputName;
    std::string outputName;
    Ort::MemoryInfo memoryInfo = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
    std::vector<float> window = std::vector<float>(fftSize);
    std::vector<float> windowSquareSum = std::vector<float>(paddedChunkLength, 0.0f);
    // The synthesis window with the inverse transform's 1/4096 folded in (a power of two: the products are
    // the same as scaling first).
    std::vector<float> scaledWindow = std::vector<float>(fftSize);
    std::size_t chunksInFlight = 1;
    std::size_t lanesPerChunk = 1;
    // Made as chunks first need them, at most one set a chunk in flight.
    std::vector<std::unique_ptr<ChunkBuffers>> buffers;
    std::mutex poolLock;
    std::vector<ChunkBuffers*> idleBuffers;
    // Chunks that may be begun or done ahead of the one being added. Half as many again as the chunks in
    // flight: chunks take unequal times, and a thread whose chunk is done would otherwise wait for the
    // slowest one before it to be added (8 threads kept 6.4 chunks in flight on average instead of 6.7-7.1,
    // for one more output slot, 11 MB, a chunk waiting).
    std::size_t chunksWaiting = 1;
    // Chunk i's outputs go to slot i modulo the slot count: one more than the chunks that may wait, so that
    // the chunk being added is never written to. Each slot is sized by the first chunk that writes it.
    std::vector<ChunkOutput> outputs;

    explicit Impl(const Options& options);
    // Cuts chunk `start` of the signal, transforms it, runs the model and transforms the masked spectra back
    // into `output`. Touches nothing but its own buffers and output: chunks may run side by side.
    void runChunk(const Signal& signal, std::size_t start, std::size_t used, ChunkBuffers& own, ChunkOutput& output);
    // A set of buffers for a chunk about to run: an idle one, or one made on the chunk's own thread, so that
    // the threads fault their pages in side by side instead of one thread doing it for all before the first
    // chunk begins.
    ChunkBuffers& takeBuffers();
    void giveBack(ChunkBuffers& own);
    // Once every chunk of a separation has begun, the threads of the chunks that are done would sit idle
    // while the last ones end: a chunk's inverse transforms, about two fifths of its time, take the lanes
    // of the buffers no chunk holds as well. No chunk is left to begin then, so none waits for them. The
    // count falls as a chunk takes its own set, under poolLock: a chunk that has begun but not yet taken
    // its set would otherwise find none idle and make one more than the chunks in flight.
    std::size_t chunksToBegin = 0;
    std::vector<ChunkBuffers*> borrowIdleBuffers();
    void giveBackBorrowed(const std::vector<ChunkBuffers*>& borrowed);
};

// Every chunk runs its model at one intra-op thread, so the stems come out the same for every thread count;
// the threads work on chunks side by side instead, which the runtime's own split of one run matches far
// from. Each chunk in flight holds about 35 MB of buffers, the runtime's tensors of its run (about 40 MB for
// the development model) and, from the run's end until they are multiplied in, its 46 MB of masks.
constexpr std::size_t mostChunksInFlight = 8;

// The threads a separator may use: 0 stands for one a core.
std::size_t resolvedThreads(std::int32_t threads)
{
    return threads > 0 ? static_cast<std::size_t>(threads)
                       : std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

Separator::Impl::Impl(const Options& options)
{
    const std::string path = options.model.string();
    if (!isRegularFile(options.model))
        throw ModelError("zv::stems: model file not found: " + path);
    if (options.threads < 0)
        throw Error("zv::stems: threads must be >= 0");

    const double pi = std::acos(-1.0);
    for (std::size_t n = 0; n < fftSize; ++n)
        window[n] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * pi * static_cast<double>(n + 1) / 4097.0)));
    for (std::size_t n = 0; n < fftSize; ++n)
        scaledWindow[n] = window[n] * (1.0f / static_cast<float>(fftSize));
    for (std::size_t j = 0; j < stftFrames; ++j)
        for (std::size_t n = 0; n < fftSize; ++n)
            windowSquareSum[j * stftHop + n] += window[n] * window[n];
    const std::size_t threads = resolvedThreads(options.threads);
    chunksInFlight = std::clamp<std::size_t>(threads, 1, mostChunksInFlight);
    lanesPerChunk = std::clamp<std::size_t>(threads / chunksInFlight, 1, 8);
    chunksWaiting = chunksInFlight + chunksInFlight / 2;
    outputs.resize(chunksInFlight > 1 ? chunksWaiting + 1 : 1);

    try
    {
        sessionOptions.SetIntraOpNumThreads(1);
        sessionOptions.SetInterOpNumThreads(1);
        sessionOptions.SetExecutionMode(ORT_SEQUENTIAL);
        sessionOptions.DisableCpuMemArena();
        sessionOptions.DisableMemPattern();
        sessionOptions.SetGraphOptimizationLevel(ORT_ENABLE_ALL);
        if (options.prepareSession)
            options.prepareSession(env, sessionOptions);
        session = std::make_unique<Ort::Session>(env, options.model.c_str(), sessionOptions);
    }
    catch (const Ort::Exception& error)
    {
        throw ModelError("zv::stems: cannot load model " + path + ": " + error.what());
    }

    if (session->GetInputCount() != 1 || session->GetOutputCount() < 1)
        throw ModelError("zv::stems: model must have one input (spec) and a masks output");
    Ort::AllocatorWithDefaultOptions allocator;
    inputName = session->GetInputNameAllocated(0, allocator).get();
    outputName = session->GetOutputNameAllocated(0, allocator).get();
    for (std::size_t i = 0; i < session->GetOutputCount(); ++i)
        if (std::string(session->GetOutputNameAllocated(i, allocator).get()) == "masks")
        {
            outputName = "masks";
            break;
        }

    checkTensor(session->GetInputTypeInfo(0), "input '" + inputName + "'",
                {1, 4, static_cast<std::int64_t>(bins), static_cast<std::int64_t>(stftFrames)});
    for (std::size_t i = 0; i < session->GetOutputCount(); ++i)
        if (std::string(session->GetOutputNameAllocated(i, allocator).get()) == outputName)
            checkTensor(session->GetOutputTypeInfo(i), "output '" + outputName + "'",
                        {1, static_cast<std::int64_t>(stemCount), 4, static_cast<std::int64_t>(bins),
                         static_cast<std::int64_t>(stftFrames)});
}

Separator::Impl::ChunkBuffers& Separator::Impl::takeBuffers()
{
    {
        // Counted with the look at the idle sets: none is lent while this chunk may still find one idle, and
        // when none is, every set is held by a chunk under way, so the one made below stays within bounds.
        const std::lock_guard<std::mutex> guard(poolLock);
        if (chunksToBegin > 0)
            --chunksToBegin;
        if (!idleBuffers.empty())
        {
            ChunkBuffers* own = idleBuffers.back();
            idleBuffers.pop_back();
            return *own;
        }
    }
    auto made = std::make_unique<ChunkBuffers>(lanesPerChunk);
    const std::lock_guard<std::mutex> guard(poolLock);
    buffers.push_back(std::move(made));
    return *buffers.back();
}

void Separator::Impl::giveBack(ChunkBuffers& own)
{
    const std::lock_guard<std::mutex> guard(poolLock);
    idleBuffers.push_back(&own);
}

std::vector<Separator::Impl::ChunkBuffers*> Separator::Impl::borrowIdleBuffers()
{
    const std::lock_guard<std::mutex> guard(poolLock);
    if (chunksToBegin > 0)
        return {};
    return std::exchange(idleBuffers, {});
}

void Separator::Impl::giveBackBorrowed(const std::vector<ChunkBuffers*>& borrowed)
{
    const std::lock_guard<std::mutex> guard(poolLock);
    idleBuffers.insert(idleBuffers.end(), borrowed.begin(), borrowed.end());
}

void Separator::Impl::runChunk(const Signal& signal, std::size_t start, std::size_t used, ChunkBuffers& own, ChunkOutput& output)
{
    for (std::vector<float>& channel : output)
        channel.resize(chunkLength);
    const auto [first, spanLength] = signal.span(start, used);
    signal.source(first, spanLength, own.source[0].data(), own.source[1].data());
    for (std::size_t channel = 0; channel < 2; ++channel)
    {
        // A chunk cut short by the signal's end goes on mirrored, or with zeros when it is shorter than a hop.
        float* chunk = own.paddedChunk.data() + stftPaddingBefore;
        const float* source = own.source[channel].data();
        for (std::size_t l = 0; l < used; ++l)
            chunk[l] = source[signal.sourceIndex(start + l) - first];
        if (used < chunkLength)
        {
            if (used > chunkHop)
                for (std::size_t e = 0; e < chunkLength - used; ++e)
                    chunk[used + e] = chunk[used - 2 - e];
            else
                std::fill(chunk + used, chunk + chunkLength, 0.0f);
        }
        std::vector<kiss_fft_cpx>& frameSpectra = own.lanes[0]->frameSpectra;
        shareItems(stftFrames, own.lanes.size(),
                   [&](std::size_t lane, std::size_t j)
                   {
                       Lane& helper = *own.lanes[lane];
                       const float* samples = own.paddedChunk.data() + j * stftHop;
                       for (std::size_t n = 0; n < fftSize; ++n)
                           helper.frame[n] = samples[n] * window[n];
                       kiss_fftr(helper.forward, helper.frame.data(), frameSpectra.data() + j * (bins + 1));
                   });
        float* real = own.modelInput.data() + (2 * channel) * planeSize;
        float* imaginary = own.modelInput.data() + (2 * channel + 1) * planeSize;
        for (std::size_t k = 0; k < bins; ++k)
            for (std::size_t j = 0; j < stftFrames; ++j)
            {
                const kiss_fft_cpx& bin = frameSpectra[j * (bins + 1) + k];
                real[k * stftFrames + j] = bin.r;
                imaginary[k * stftFrames + j] = bin.i;
            }
    }
    const std::array<std::int64_t, 4> inputShape{1, 4, static_cast<std::int64_t>(bins),
                                                 static_cast<std::int64_t>(stftFrames)};
    const std::vector<std::int64_t> maskShape{1, static_cast<std::int64_t>(stemCount), 4,
                                              static_cast<std::int64_t>(bins), static_cast<std::int64_t>(stftFrames)};
    // The masks come from the runtime's allocation at the run's last step rather than from a buffer of the
    // chunk's own, so that they take memory only until they are multiplied in, not through the whole run.
    std::vector<Ort::Value> results;
    {
        Ort::Value inputTensor = Ort::Value::CreateTensor<float>(memoryInfo, own.modelInput.data(),
                                                                 own.modelInput.size(), inputShape.data(),
                                                                 inputShape.size());
        const char* inputNames[] = {inputName.c_str()};
        const char* outputNames[] = {outputName.c_str()};
        try
        {
            results = session->Run(Ort::RunOptions{nullptr}, inputNames, &inputTensor, 1, outputNames, 1);
        }
        catch (const Ort::Exception& error)
        {
            throw Error(std::string("zv::stems: inference failed: ") + error.what());
        }
    }
    // A model whose frames the declared shape leaves open may still give another shape.
    const auto info = results.at(0).GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || info.GetShape() != maskShape)
        throw Error("zv::stems: inference failed: output '" + outputName + "' has shape " + shapeText(info.GetShape())
                    + ", expected float32 " + shapeText(maskShape));
    const float* masks = results[0].GetTensorData<float>();

    // Every output is worked out the same way on any lane.
    std::vector<Lane*> lanes;
    for (const std::unique_ptr<Lane>& lane : own.lanes)
        lanes.push_back(lane.get());
    // Room for every lane first: nothing between borrowing and giving back may throw.
    lanes.reserve(chunksInFlight * lanesPerChunk);
    const std::vector<ChunkBuffers*> borrowed = borrowIdleBuffers();
    for (ChunkBuffers* idle : borrowed)
        for (const std::unique_ptr<Lane>& lane : idle->lanes)
            lanes.push_back(lane.get());
    shareItems(stemCount * 2, lanes.size(),
               [&](std::size_t laneIndex, std::size_t item)
               {
                   Lane& lane = *lanes[laneIndex];
                   const std::size_t stem = item / 2;
                   const std::size_t channel = item % 2;
                   const float* maskReal = masks + (stem * 4 + 2 * channel) * planeSize;
                   const float* maskImaginary = masks + (stem * 4 + 2 * channel + 1) * planeSize;
                   const float* real = own.modelInput.data() + (2 * channel) * planeSize;
                   const float* imaginary = own.modelInput.data() + (2 * channel + 1) * planeSize;
                   for (std::size_t k = 0; k < bins; ++k)
                       for (std::size_t j = 0; j < stftFrames; ++j)
                       {
                           const std::size_t at = k * stftFrames + j;
                           kiss_fft_cpx& bin = lane.frameSpectra[j * (bins + 1) + k];
                           bin.r = maskReal[at] * real[at] - maskImaginary[at] * imaginary[at];
                           bin.i = maskReal[at] * imaginary[at] + maskImaginary[at] * real[at];
                       }
                   std::fill(lane.accumulator.begin(), lane.accumulator.end(), 0.0f);
                   for (std::size_t j = 0; j < stftFrames; ++j)
                   {
                       kiss_fft_cpx* spectrum = lane.frameSpectra.data() + j * (bins + 1);
                       spectrum[bins] = kiss_fft_cpx{0.0f, 0.0f};
                       kiss_fftri(lane.inverse, spectrum, lane.frame.data());
                       float* target = lane.accumulator.data() + j * stftHop;
                       for (std::size_t n = 0; n < fftSize; ++n)
                           target[n] += lane.frame[n] * scaledWindow[n];
                   }
                   std::vector<float>& out = output[item];
                   for (std::size_t t = 0; t < chunkLength; ++t)
                       out[t] = lane.accumulator[t + stftPaddingBefore] / windowSquareSum[t + stftPaddingBefore];
               });
    giveBackBorrowed(borrowed);
}

Separator::Separator(const Options& options) : impl(std::make_unique<Impl>(options)) {}

Separator::~Separator() = default;

Stems Separator::separate(const float* left, const float* right, std::size_t count,
                          const std::function<void(float)>& progress, const std::function<bool()>& cancelled)
{
    Stems result;
    for (Stem& stem : result.stems)
    {
        stem.left.reserve(count);
        stem.right.reserve(count);
    }
    separate(
        left, right, count,
        [&](std::size_t, std::size_t frames, const std::array<const float*, 8>& channels)
        {
            for (std::size_t channel = 0; channel < 8; ++channel)
            {
                Stem& stem = result.stems[channel / 2];
                std::vector<float>& out = channel % 2 == 0 ? stem.left : stem.right;
                out.insert(out.end(), channels[channel], channels[channel] + frames);
            }
        },
        progress, cancelled);
    return result;
}

void Separator::separate(const float* left, const float* right, std::size_t count, const StemSink& sink,
                         const std::function<void(float)>& progress, const std::function<bool()>& cancelled)
{
    if (count > 0 && (!left || !right))
        throw Error("zv::stems: null input buffer");
    separate(
        [left, right](std::size_t first, std::size_t frames, float* toLeft, float* toRight)
        {
            std::copy(left + first, left + first + frames, toLeft);
            std::copy(right + first, right + first + frames, toRight);
        },
        count, sink, progress, cancelled);
}

void Separator::separate(const Source& source, std::size_t count, const StemSink& sink,
                         const std::function<void(float)>& progress, const std::function<bool()>& cancelled)
{
    if (count == 0)
    {
        if (progress)
            progress(1.0f);
        return;
    }

    const bool padded = count > chunkLength;
    const std::size_t length = padded ? count + 2 * edgePadding : count;
    const Signal signal{source, count, padded};
    // The weighted sum of the chunks over the current chunk's span, its first half already holding the
    // previous chunk's share: a chunk overlaps only its two neighbours.
    std::array<std::vector<float>, 8> sum;
    for (auto& channel : sum)
        channel.assign(chunkLength, 0.0f);
    std::vector<float> baseWeight(chunkLength, 1.0f);
    fillRamp(baseWeight.data(), 0.0f, 1.0f);
    fillRamp(baseWeight.data() + chunkLength - fadeLength, 1.0f, 0.0f);
    // The weight of the chunk starting at `start` at its sample l: full at the outer ends of the first and
    // the last chunk.
    const auto weightAt = [&](std::size_t start, std::size_t l)
    {
        if ((start == 0 && l < fadeLength) || (start + chunkHop >= length && l >= chunkLength - fadeLength))
            return 1.0f;
        return baseWeight[l];
    };

    const float largest = std::numeric_limits<float>::max();
    const std::size_t kept = padded ? edgePadding : 0;
    const std::size_t chunks = (length + chunkHop - 1) / chunkHop;
    const auto chunkStart = [](std::size_t chunk) { return chunk * chunkHop; };
    const auto chunkUsed = [&](std::size_t chunk) { return std::min(length - chunkStart(chunk), chunkLength); };
    {
        const std::lock_guard<std::mutex> guard(impl->poolLock);
        impl->chunksToBegin = chunks;
    }
    const auto runChunk = [&](std::size_t chunk)
    {
        Impl::ChunkBuffers& own = impl->takeBuffers();
        try
        {
            impl->runChunk(signal, chunkStart(chunk), chunkUsed(chunk), own,
                           impl->outputs[chunk % impl->outputs.size()]);
        }
        catch (...)
        {
            impl->giveBack(own);
            throw;
        }
        impl->giveBack(own);
    };

    if (cancelled && cancelled())
        throw Cancelled();
    // Chunks ahead of this thread are worked on side by side; this thread adds them up in chunk order.
    std::optional<nurvo::OrderedWork> ahead;
    if (impl->chunksInFlight > 1 && chunks > 1)
        ahead.emplace(static_cast<std::int64_t>(chunks), static_cast<int>(impl->chunksInFlight),
                      static_cast<std::int64_t>(impl->chunksWaiting),
                      [&](std::int64_t chunk, const std::atomic<bool>& stopping)
                      {
                          if (!stopping)
                              runChunk(static_cast<std::size_t>(chunk));
                      });
    for (std::size_t index = 0; index < chunks; ++index)
    {
        if (cancelled && cancelled())
            throw Cancelled();
        if (ahead)
            nurvo::takeUnlessCancelled<Cancelled>(*ahead, static_cast<std::int64_t>(index), cancelled);
        else
            runChunk(index);
        const std::size_t start = chunkStart(index);
        const std::size_t used = chunkUsed(index);
        const Impl::ChunkOutput& chunkOutput = impl->outputs[index % impl->outputs.size()];

        for (std::size_t channel = 0; channel < 8; ++channel)
        {
            float* out = sum[channel].data();
            const float* chunk = chunkOutput[channel].data();
            for (std::size_t l = 0; l < used; ++l)
                out[l] += chunk[l] * weightAt(start, l);
        }

        // No later chunk reaches below the next one's start: those samples are final. Each is divided by the
        // sum of its chunks' weights, added in chunk order; the ones past the padding go to the sink.
        const bool last = index + 1 == chunks;
        const std::size_t finalEnd = last ? length : start + chunkHop;
        const std::size_t firstKept = std::max(start, kept);
        const std::size_t endKept = std::min(finalEnd, kept + count);
        for (std::size_t p = firstKept; p < endKept; ++p)
        {
            float weightSum = 0.0f;
            if (start >= chunkHop && p < start - chunkHop + chunkLength)
                weightSum += weightAt(start - chunkHop, p - (start - chunkHop));
            weightSum += weightAt(start, p - start);
            for (std::size_t channel = 0; channel < 8; ++channel)
            {
                float& out = sum[channel][p - start];
                const float value = out / weightSum;
                out = std::isnan(value) ? 0.0f : std::isinf(value) ? std::copysign(largest, value) : value;
            }
        }
        if (firstKept < endKept)
        {
            std::array<const float*, 8> final;
            for (std::size_t channel = 0; channel < 8; ++channel)
                final[channel] = sum[channel].data() + (firstKept - start);
            sink(firstKept - kept, endKept - firstKept, final);
        }
        if (!last)
            for (auto& channel : sum)
            {
                std::copy(channel.begin() + static_cast<std::ptrdiff_t>(chunkHop), channel.end(),
                          channel.begin());
                std::fill(channel.begin() + static_cast<std::ptrdiff_t>(chunkLength - chunkHop),
                          channel.end(), 0.0f);
            }

        if (progress)
            progress(static_cast<float>(index + 1) / static_cast<float>(chunks));
    }
}

} // namespace zv::stems
