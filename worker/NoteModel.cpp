#include "worker/NoteModel.h"

#include "engine/analysis/Errors.h"
#include "engine/analysis/OperatingPoint.h"
#include "engine/analysis/OrderedWork.h"
#include "worker/ModelFiles.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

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
    const SignalProgress signalProgress = [&progress](std::size_t, float fraction)
    {
        if (progress)
            progress(fraction);
    };
    return std::move(
        runSignals({count}, {[samples](std::size_t) { return samples; }, {}, {}}, signalProgress, cancelled).front());
}

std::vector<NoteMaps> NoteModel::run(std::vector<NoteSignal> signals, const SignalProgress& progress,
                                     const std::function<bool()>& cancelled)
{
    return run(std::move(signals), progress, cancelled, startThread);
}

std::vector<NoteMaps> NoteModel::run(std::vector<NoteSignal> signals, const SignalProgress& progress,
                                     const std::function<bool()>& cancelled, const ThreadStarter& startMaker)
{
    const std::size_t n = signals.size();
    std::vector<std::int64_t> counts;
    for (const NoteSignal& signal : signals)
        counts.push_back(signal.count);
    std::vector<std::vector<float>> made(n);
    const auto make = [&](std::size_t i)
    {
        made[i] = signals[i].make();
        if (static_cast<std::int64_t>(made[i].size()) != signals[i].count)
            throw Error("nurvo::NoteModel: a signal was made with another length than its count");
    };
    const auto doneWith = [&made](std::size_t i) { std::vector<float>().swap(made[i]); };
    // Made by the thread of the signal's first window, as it comes. A failed make is kept, not tried again
    // by the signal's other windows.
    std::vector<std::once_flag> begun(n);
    std::vector<std::exception_ptr> makeFailure(n);
    const auto makeNow = [&](std::size_t i)
    {
        std::call_once(begun[i],
                       [&]
                       {
                           try
                           {
                               make(i);
                           }
                           catch (...)
                           {
                               makeFailure[i] = std::current_exception();
                           }
                       });
        if (makeFailure[i])
            std::rethrow_exception(makeFailure[i]);
        return static_cast<const float*>(made[i].data());
    };
    if (windowWorkers <= 1)
        return runSignals(counts, {makeNow, doneWith, {}}, progress, cancelled);

    // One thread makes the signals in order; a window waits for its signal.
    std::vector<std::promise<void>> promises(n);
    std::vector<std::shared_future<void>> ready;
    for (std::promise<void>& promise : promises)
        ready.push_back(promise.get_future().share());
    std::atomic<bool> stopMaking{false};
    std::thread maker;
    try
    {
        maker = startMaker(
        [&]
        {
            for (std::size_t i = 0; i < n; ++i)
                try
                {
                    if (stopMaking)
                        throw Cancelled();
                    make(i);
                    promises[i].set_value();
                }
                catch (...)
                {
                    for (std::size_t j = i; j < n; ++j)
                        promises[j].set_exception(std::current_exception());
                    return;
                }
        });
    }
    catch (const std::system_error&)
    {
        return runSignals(counts, {makeNow, doneWith, {}}, progress, cancelled);
    }
    // Joined however the windows end; once they end, no further signal is begun.
    struct JoinMaker
    {
        std::thread& thread;
        ~JoinMaker() { thread.join(); }
    } joinMaker{maker};
    const auto madeSamples = [&](std::size_t i)
    {
        ready[i].get();
        return static_cast<const float*>(made[i].data());
    };
    return runSignals(counts, {madeSamples, doneWith, [&stopMaking] { stopMaking = true; }}, progress, cancelled);
}

std::vector<NoteMaps> NoteModel::runSignals(const std::vector<std::int64_t>& counts, const SignalSamples& samples,
                                            const SignalProgress& progress, const std::function<bool()>& cancelled)
{
    const std::size_t n = counts.size();
    std::vector<NoteMaps> maps(n);
    // Signal i's windows are items firstWindow[i] up to firstWindow[i + 1] of all the signals' windows.
    std::vector<std::int64_t> firstWindow(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto frames = static_cast<std::int32_t>(static_cast<double>(counts[i]) / hopSamples * keptFrames);
        std::int64_t windows = 0;
        if (frames > 0)
        {
            windows = (counts[i] + hopSamples + leadInSamples - 1) / hopSamples;
            maps[i].frames = frames;
        }
        firstWindow[i + 1] = firstWindow[i] + windows;
    }
    // A signal's maps are made as its first window begins, so that the maps of the signals after it take no
    // memory while it and its audio do.
    std::vector<std::once_flag> mapsMade(n);
    const auto runItem = [&](std::int64_t item, std::vector<float>& window)
    {
        const auto i = static_cast<std::size_t>(
            std::upper_bound(firstWindow.begin(), firstWindow.end(), item) - firstWindow.begin() - 1);
        std::call_once(mapsMade[i],
                       [&map = maps[i]]
                       {
                           map.note.assign(static_cast<size_t>(map.frames) * pitches, 0.0f);
                           map.onset.assign(static_cast<size_t>(map.frames) * pitches, 0.0f);
                       });
        runWindow(samples.samplesOf(i), counts[i], item - firstWindow[i], window, maps[i]);
    };
    // Each window fills frames of its own: with more than one worker, windows go through the sessions side
    // by side, and this thread takes them in order, asking the cancel test before each and reporting its
    // progress.
    std::optional<OrderedWork> work;
    if (windowWorkers > 1 && firstWindow[n] > 0)
        work.emplace(firstWindow[n], windowWorkers, 2 * windowWorkers,
                     [&](std::int64_t item, const std::atomic<bool>& stopping)
                     {
                         if (stopping)
                             return;
                         std::vector<float> window(windowSamples);
                         runItem(item, window);
                     });
    // Declared after the windows' work, so that it runs before their threads are joined.
    struct Ending
    {
        const std::function<void()>& ending;
        ~Ending()
        {
            if (ending)
                ending();
        }
    } ending{samples.ending};
    std::vector<float> window(work ? 0 : windowSamples);
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::int64_t windows = firstWindow[i + 1] - firstWindow[i];
        if (windows == 0 && progress)
            progress(i, 1.0f);
        for (std::int64_t item = firstWindow[i]; item < firstWindow[i + 1]; ++item)
        {
            if (cancelled && cancelled())
                throw Cancelled();
            if (!work)
                runItem(item, window);
            // The cancel test is asked once a window, before it, as on one thread: a wait for a window ends
            // with that window, or with its part's resampling on the maker thread.
            else if (const std::exception_ptr failure = work->take(item, [] {}, std::chrono::milliseconds(40)))
                std::rethrow_exception(failure);
            if (progress)
                progress(i, static_cast<float>(item - firstWindow[i] + 1) / static_cast<float>(windows));
        }
        if (windows > 0 && samples.doneWith)
            samples.doneWith(i);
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
