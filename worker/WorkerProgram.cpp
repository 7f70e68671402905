#include "worker/WorkerProgram.h"

#include "engine/analysis/Errors.h"
#include "platform/ProcessMemory.h"
#include "platform/ProcessWatch.h"
#include "worker/AnalysisWriter.h"
#include "worker/Cancellation.h"
#include "worker/CommandLine.h"
#include "worker/Engine1Flow.h"
#include "worker/FileSystemError.h"
#include "worker/HeapPages.h"
#include "worker/Input.h"
#include "worker/Output.h"
#include "worker/Pipeline.h"

#include <onnxruntime_cxx_api.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <optional>

namespace nurvo
{
namespace
{

constexpr const char* workerVersion = "0.5.1";

[[noreturn]] void failWith(const std::string& line, int code)
{
    writeLine(line);
    flushAndExit(code);
}

void releaseBuffer(std::vector<float>& buffer) { std::vector<float>().swap(buffer); }

// The model runtime reports a model file that it cannot load, or a model that does not fit the tensors it is
// given, with an exception of its own; to the worker these are model errors like the ones it finds itself.
template <typename Flow>
Analysis withModelErrors(Flow&& flow)
{
    try
    {
        return flow();
    }
    catch (const Ort::Exception& error)
    {
        throw ModelError(error.what());
    }
}

void publish(const WorkerOptions& options, const Analysis& result)
{
    const std::lock_guard<std::recursive_mutex> guard(publishLock());
    if (cancelRequested())
        exitCancelled();
    writeAnalysis(partPath, result);
    if (cancelRequested())
        exitCancelled();
    std::error_code error;
    std::filesystem::rename(partPath, options.output, error);
    if (error)
        throw FileSystemError("rename", partPath, options.output, error);
    published = true;
}

void reportOnStandardError(std::chrono::steady_clock::time_point start)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const platform::PeakMemory peak = platform::peakMemory();
    std::fprintf(stderr, "nurvo-worker: %.2f s, peak memory %.2f GB resident, %.2f GB commit\n", seconds,
                 peak.residentBytes / 1e9, peak.commitBytes / 1e9);
}

} // namespace

std::vector<std::string> utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void runWorker(const std::vector<std::string>& arguments, const Engine1Runs& engine1)
{
    // A parent that closed our output pipe must not kill the process with a signal: write errors on
    // standard output are ignored, and the run ends through its own exit code.
    std::signal(SIGPIPE, SIG_IGN);
    // ONNX Runtime's telemetry keeps a device id and an event database under ~/.cache/Microsoft; the worker
    // writes nothing but its outputs. The switch is read when the first runtime environment is made.
    ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);

    CommandLine commandLine;
    try
    {
        commandLine = parseCommandLine(std::vector<std::string>(arguments.begin() + (arguments.empty() ? 0 : 1),
                                                                arguments.end()));
    }
    catch (const std::exception& error)
    {
        failWith(std::string("error ") + error.what(), 2);
    }
    if (commandLine.versionRequested)
        failWith(workerVersion, 0);
    const WorkerOptions& options = commandLine.options;
    if (options.engine1)
        restartWithHeapTunables(arguments);
    else
        useOneHeap();

    partPath = options.output;
    partPath += ".part";

    try
    {
        // Kept open for the life of the process, so it is never destroyed. Only the low 32 bits of the id
        // decide whether a parent is watched at all; the watch itself refuses ids beyond the system's range.
        const platform::ProcessWatch* parent = nullptr;
        if ((static_cast<std::uint64_t>(options.parentId) & 0xFFFFFFFFu) != 0)
            parent = new platform::ProcessWatch(options.parentId);
        startWatchers(WatchOptions{options.cancelFile, parent, options.watchStdin});
    }
    catch (const std::exception& error)
    {
        failWith(std::string("error ") + error.what(), 1);
    }

    // A 44,100 Hz WAV file is read a stretch at a time as the flow needs it; any other input is decoded whole.
    std::optional<InputStretches> stretches;
    std::vector<float> left;
    std::vector<float> right;
    if (!options.engine1)
    {
        try
        {
            stretches = openInput(options.input);
            if (!stretches)
                loadInput(options.input, left, right);
        }
        catch (const std::exception& error)
        {
            failWith(std::string("error cannot read input: ") + error.what(), 2);
        }
    }

    const auto start = std::chrono::steady_clock::now();
    try
    {
        PipelineOptions pipeline;
        pipeline.stemModel = options.stemModel;
        pipeline.noteModel = options.noteModel;
        pipeline.threads = options.threads;
        pipeline.writeStems = !options.stemsDir.empty();
        pipeline.stemsDir = options.stemsDir;
        pipeline.single = options.single;
        pipeline.c11Provider = 0;

        Analysis result;
        for (int i = 0; i < 3; ++i)
            result.parts[i] = PartAnalysis{};

        if (options.engine1)
            result = withModelErrors([&] { return runEngine1(options, engine1); });
        else
        {
            StageProgressState stageState;
            const StageProgress progress = [&stageState](Stage stage, float fraction)
            { printStage(stageState, stage, fraction); };
            const CancelTest cancelled = [] { return cancelFlagSet(); };
            result = withModelErrors(
                [&]
                {
                    if (stretches)
                        return analyse(stretches->read, stretches->frames, pipeline, progress, cancelled);
                    // The decoded input is not read after the split: it goes before the note models run.
                    return analyse(
                        left.data(), right.data(), left.size(), pipeline, progress, cancelled,
                        [&]
                        {
                            releaseBuffer(left);
                            releaseBuffer(right);
                        });
                });
        }
        publish(options, result);
        reportOnStandardError(start);
    }
    catch (const Cancelled&)
    {
        exitCancelled();
    }
    catch (const InputError& error)
    {
        removePartFile();
        // The classic flow's refusals end as an unreadable input does; Engine 1.0's input errors, a damaged
        // file's included, are not singled out.
        if (options.engine1)
            failWith(std::string("error ") + error.what(), 1);
        failWith(std::string("error cannot read input: ") + error.what(), 2);
    }
    catch (const ModelError& error)
    {
        removePartFile();
        failWith(std::string("error ") + error.what(), 3);
    }
    catch (const std::exception& error)
    {
        removePartFile();
        if (cancelFlag.load())
            exitCancelled();
        failWith(std::string("error ") + error.what(), 1);
    }
    // Reached only with the result in place: a cancel exit that found it published returns and lets the
    // run succeed.
    writeLine("done");
    flushAndExit(0);
}

} // namespace nurvo
