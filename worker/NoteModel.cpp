#include "worker/NoteModel.h"

#include "engine/analysis/Errors.h"
#include "engine/analysis/OperatingPoint.h"
#include "engine/analysis/OrderedWork.h"
#include "worker/ModelFiles.h"

#include <algorithm>
#include <array>

namespace nurvo
{
namespace
{

std::vector<std::int64_t> inputShape(const Ort::Session& session, size_t index)
{
    Ort::TypeInfo info = session.GetInputTypeInfo(index); // kept alive: the shape view points into it
    return info.GetTensorTypeAndShapeInfo().GetShape();
}

std::vector<std::int64_t> valueShape(const Ort::Value& value)
{
    return value.GetTensorTypeAndShapeInfo().GetShape();
}

std::string inputName(const Ort::Session& session, size_t index)
{
    Ort::AllocatorWithDefaultOptions allocator;
    return session.GetInputNameAllocated(index, allocator).get();
}

std::string outputName(const Ort::Session& session, size_t index)
{
    Ort::AllocatorWithDefaultOptions allocator;
    return session.GetOutputNameAllocated(index, allocator).get();
}

} // namespace

NoteModel::NoteModel(const std::filesystem::path& folder, std::int32_t threads)
    : env(ORT_LOGGING_LEVEL_WARNING, "nurvo-notes"),
      memoryInfo(Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault))
{
    thresholds = readOperatingPoint(folder);

    // With more than one thread the windows go side by side, each run at one intra-op thread: the runtime's
    // own split of a window's small run adds little and takes the cores the other windows need.
    if (threads > 0)
        sessionOptions.SetIntraOpNumThreads(1);
    windowWorkers = std::max(1, threads);
    sessionOptions.SetInterOpNumThreads(1);
    // Idle pool threads sleep instead of spinning: several times less CPU for the same wall time, which a
    // DAW playing audio beside the worker needs (bench/worker, "spinning").
    sessionOptions.AddConfigEntry("session.intra_op.allow_spinning", "0");
    sessionOptions.SetGraphOptimizationLevel(ORT_ENABLE_ALL);

    const std::filesystem::path frontendPath = folder / "frontend.onnx";
    const std::filesystem::path notesPath = folder / "notes.onnx";
    requireModelFile(frontendPath);
    requireModelFile(notesPath);

    try
    {
        frontendSession = Ort::Session(env, frontendPath.c_str(), sessionOptions);
        notesSession = Ort::Session(env, notesPath.c_str(), sessionOptions);
    }
    catch (const Ort::Exception& error)
    {
        throw ModelError(std::string("nurvo: cannot load the note model: ") + error.what());
    }

    if (frontendSession.GetInputCount() != 1 || frontendSession.GetOutputCount() != 1
        || inputShape(frontendSession, 0) != std::vector<std::int64_t>{1, windowSamples})
        throw ModelError("nurvo: frontend.onnx must take float32 [1, 43844] and give one output");

    if (notesSession.GetInputCount() != 1
        || inputShape(notesSession, 0) != std::vector<std::int64_t>{1, modelFrames, 264, 8})
        throw ModelError("nurvo: notes.onnx must take float32 [1, 172, 264, 8]");

    bool hasNote = false;
    bool hasOnset = false;
    for (size_t i = 0; i < notesSession.GetOutputCount(); ++i)
    {
        const std::string name = outputName(notesSession, i);
        hasNote = hasNote || name == "note";
        hasOnset = hasOnset || name == "onset";
    }
    if (!hasNote || !hasOnset)
        throw ModelError("nurvo: notes.onnx must have outputs \"note\" and \"onset\"");

    frontendInputName = inputName(frontendSession, 0);
    frontendOutputName = outputName(frontendSession, 0);
    notesInputName = inputName(notesSession, 0);
}

NoteMaps NoteModel::run(const float* samples, std::int64_t count, const std::function<void(float)>& progress,
                        const std::function<bool()>& cancelled)
{
    NoteMaps maps;
    const auto frames = static_cast<std::int32_t>(static_cast<double>(count) / hopSamples * keptFrames);
    if (frames <= 0)
    {
        if (progress)
            progress(1.0f);
        return maps;
    }

    const std::int64_t windows = (count + hopSamples + leadInSamples - 1) / hopSamples;
    maps.frames = frames;
    maps.note.assign(static_cast<size_t>(frames) * pitches, 0.0f);
    maps.onset.assign(static_cast<size_t>(frames) * pitches, 0.0f);
    const auto checkCancelled = [&cancelled]
    {
        if (cancelled && cancelled())
            throw Cancelled();
    };
    const auto report = [&](std::int64_t q)
    {
        if (progress)
            progress(static_cast<float>(q + 1) / static_cast<float>(windows));
    };
    if (windowWorkers <= 1)
    {
        std::vector<float> window(windowSamples);
        for (std::int64_t q = 0; q < windows; ++q)
        {
            checkCancelled();
            runWindow(samples, count, q, window, maps);
            report(q);
        }
        return maps;
    }
    // Each window fills frames of its own: windows go through the sessions side by side, and this thread
    // takes them in order, asking the cancel test before each and reporting its progress.
    OrderedWork work(windows, windowWorkers, 2 * windowWorkers,
                     [&](std::int64_t q, const std::atomic<bool>& stopping)
                     {
                         if (stopping)
                             return;
                         std::vector<float> window(windowSamples);
                         runWindow(samples, count, q, window, maps);
                     });
    for (std::int64_t q = 0; q < windows; ++q)
    {
        checkCancelled();
        if (const std::exception_ptr failure = work.take(
                q, [] {}, std::chrono::milliseconds(40)))
            std::rethrow_exception(failure);
        report(q);
    }
    return maps;
}

void NoteModel::runWindow(const float* samples, std::int64_t count, std::int64_t q,
                          std::vector<float>& window, NoteMaps& maps)
{
    const std::int64_t firstFrame = q * keptFrames;
    if (firstFrame >= maps.frames)
        return;
    const std::int64_t first = q * hopSamples - leadInSamples;
    for (std::int64_t i = 0; i < windowSamples; ++i)
    {
        const std::int64_t source = first + i;
        window[static_cast<size_t>(i)] = source >= 0 && source < count ? samples[source] : 0.0f;
    }

    const std::array<std::int64_t, 2> windowShape{1, windowSamples};
    const std::vector<std::int64_t> featureShape{1, modelFrames, 264, 8};
    const std::vector<std::int64_t> mapShape{1, modelFrames, pitches};
    const char* frontendInput = frontendInputName.c_str();
    const char* frontendOutput = frontendOutputName.c_str();
    const char* notesInput = notesInputName.c_str();
    const std::array<const char*, 2> notesOutputs{"note", "onset"};
    Ort::Value input = Ort::Value::CreateTensor<float>(memoryInfo, window.data(), window.size(),
                                                       windowShape.data(), windowShape.size());
    std::vector<Ort::Value> features =
        frontendSession.Run(Ort::RunOptions{nullptr}, &frontendInput, &input, 1, &frontendOutput, 1);
    if (valueShape(features[0]) != featureShape)
        throw ModelError("nurvo: frontend.onnx gave an unexpected output shape");

    std::vector<Ort::Value> outputs;
    try
    {
        outputs = notesSession.Run(Ort::RunOptions{nullptr}, &notesInput, &features[0], 1,
                                   notesOutputs.data(), notesOutputs.size());
    }
    catch (const Ort::Exception& error)
    {
        throw ModelError(std::string("nurvo: note model run failed: ") + error.what());
    }
    if (valueShape(outputs[0]) != mapShape || valueShape(outputs[1]) != mapShape)
        throw ModelError("nurvo: notes.onnx gave an unexpected output shape");

    const std::int64_t kept = std::min<std::int64_t>(keptFrames, maps.frames - firstFrame);
    const size_t offset = static_cast<size_t>(firstKeptFrame * pitches);
    const size_t length = static_cast<size_t>(kept * pitches);
    const size_t target = static_cast<size_t>(firstFrame * pitches);
    const float* note = outputs[0].GetTensorData<float>() + offset;
    const float* onset = outputs[1].GetTensorData<float>() + offset;
    std::copy(note, note + length, maps.note.begin() + static_cast<std::ptrdiff_t>(target));
    std::copy(onset, onset + length, maps.onset.begin() + static_cast<std::ptrdiff_t>(target));
}

} // namespace nurvo
