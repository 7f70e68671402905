// Whole nurvo-worker runs against baselines measured in the same run:
//  1. classic Single mode on 60 s of rendered piano with the trained note model, 1 thread: wall time against
//     the audio's length and against the bare model time of the same windows (goals 0.03 and 1.15);
//  2. peak resident memory of a 20-minute Multi-mode run with the development engine, against the size of
//     the decoded stereo input;
//  3. wall and CPU time of whole runs with 1, 2, 4 and 8 threads (classic Single on 62 s of piano with the
//     trained note model; C11 Single on 62 s and Multi mode on 60 s with the development engine), against the
//     1-thread run;
//  4. the classic and the stem sessions on their own with ONNX Runtime's intra-op spinning on and off,
//     1, 2, 4 and 8 threads: wall and CPU time of "off" against "on";
//  5. the C11 model's Single run (harmonic features and sessions, development engine) on 62 s of piano with
//     spinning on and off, 1, 2, 4 and 8 threads: wall and CPU time of "off" against "on".
// Run one part with its name as the argument: single, memory, threads, spinning, c11-spinning.
#include "bench/common/BenchTimer.h"
#include "bench/common/ChildRun.h"
#include "engine/analysis/HarmonicFeatures.h"
#include "engine/analysis/Resample.h"
#include "testing/ScratchFolder.h"
#include "worker/C11Model.h"
#include "worker/Wav.h"
#include "worker/tests/support/PianoPhrase.h"

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using nurvo::bench::ChildRun;
using nurvo::bench::runQuietly;

// CPU time of this process, all its threads.
double processCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Timing
{
    double wall = 1e300;
    double cpu = 1e300;
};

// The best wall and the best CPU time of `repeats` calls.
Timing bestOf(int repeats, const std::function<void()>& call)
{
    Timing best;
    for (int i = 0; i < repeats; ++i)
    {
        const double cpuStart = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        call();
        best.wall = std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        best.cpu = std::min(best.cpu, processCpuSeconds() - cpuStart);
    }
    return best;
}

void reportTiming(const std::string& name, const Timing& timing, const std::string& baselineName, const Timing& baseline)
{
    std::printf("%-34s wall %8.3f s  cpu %8.3f s   %-18s wall %8.3f s  cpu %8.3f s   ratio wall %.3f  cpu %.3f\n",
                name.c_str(), timing.wall, timing.cpu, baselineName.c_str(), baseline.wall, baseline.cpu,
                timing.wall / baseline.wall, timing.cpu / baseline.cpu);
}

constexpr std::array<int, 4> threadCounts{1, 2, 4, 8};

// The note model's two sessions run over the same windows as the worker, timing only the model runs.
double bareModelSeconds(const fs::path& folder, const std::vector<float>& audio)
{
    constexpr std::int64_t window = 43844, hop = 36164, leadIn = 3840, kept = 142;
    Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "bench");
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    options.SetInterOpNumThreads(1);
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    Ort::Session frontend(env, (folder / "frontend.onnx").c_str(), options);
    Ort::Session notes(env, (folder / "notes.onnx").c_str(), options);
    Ort::AllocatorWithDefaultOptions allocator;
    const std::string frontendIn = frontend.GetInputNameAllocated(0, allocator).get();
    const std::string frontendOut = frontend.GetOutputNameAllocated(0, allocator).get();
    const std::string notesIn = notes.GetInputNameAllocated(0, allocator).get();
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);

    const auto count = static_cast<std::int64_t>(audio.size());
    const auto frames = static_cast<std::int64_t>(static_cast<double>(count) / hop * kept);
    const std::int64_t windows = (count + hop + leadIn - 1) / hop;
    std::vector<float> buffer(window);
    const std::array<std::int64_t, 2> shape{1, window};
    const char* frontendInput = frontendIn.c_str();
    const char* frontendOutput = frontendOut.c_str();
    const char* notesInput = notesIn.c_str();
    const std::array<const char*, 2> notesOutputs{"note", "onset"};
    double seconds = 0.0;
    for (std::int64_t q = 0; q < windows && q * kept < frames; ++q)
    {
        for (std::int64_t i = 0; i < window; ++i)
        {
            const std::int64_t source = q * hop + i - leadIn;
            buffer[i] = source >= 0 && source < count ? audio[source] : 0.0f;
        }
        const auto start = std::chrono::steady_clock::now();
        Ort::Value input = Ort::Value::CreateTensor<float>(memory, buffer.data(), buffer.size(), shape.data(), 2);
        auto features = frontend.Run(Ort::RunOptions{nullptr}, &frontendInput, &input, 1, &frontendOutput, 1);
        auto outputs = notes.Run(Ort::RunOptions{nullptr}, &notesInput, &features[0], 1, notesOutputs.data(), 2);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return seconds;
}

void singleModeOnPiano(const fs::path& work, const std::string& worker)
{
    const fs::path trained = fs::path(NURVO_SHARED_MODELS_DIR) / "basic-pitch";
    if (!fs::exists(trained / "notes.onnx"))
    {
        std::printf("skipped: the trained note model is not installed at %s\n", trained.c_str());
        return;
    }
    const double seconds = 60.0;
    const fs::path input = work / "piano.wav";
    const std::string how = nurvo::test::renderPiano(nurvo::test::pianoPhrase(seconds), seconds, input);
    const nurvo::WavData wav = nurvo::readWav(input);
    const double audioSeconds = static_cast<double>(wav.channels[0].size()) / wav.sampleRate;
    std::vector<float> mono(wav.channels[0].size());
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = wav.channels.size() > 1 ? (wav.channels[0][i] + wav.channels[1][i]) * 0.5f : wav.channels[0][i];
    const std::vector<float> halfRate = nurvo::resample(mono.data(), mono.size(), wav.sampleRate, 22050.0);

    double bare = 1e300;
    double whole = 1e300;
    for (int repeat = 0; repeat < 5; ++repeat)
    {
        bare = std::min(bare, bareModelSeconds(trained, halfRate));
        const ChildRun run = runQuietly({worker, "--in", input.string(), "--out", (work / "piano.nurvoan").string(),
                                         "--note-model", trained.string(), "--single", "--threads", "1"});
        if (run.exitCode != 0)
        {
            std::printf("worker failed with exit code %d\n", run.exitCode);
            return;
        }
        whole = std::min(whole, run.seconds);
    }
    std::printf("Single mode, %.1f s of %s piano, trained note model, 1 thread\n", audioSeconds, how.c_str());
    nurvo::bench::report("whole worker run", whole, "audio length", audioSeconds);
    nurvo::bench::report("whole worker run", whole, "bare model runs, same windows", bare);
    std::printf("goals: <= 0.030 of the audio length, <= 1.150 of the bare model time\n\n");
}

void multiModePeakMemory(const fs::path& work, const std::string& worker)
{
    const std::string engine = NURVO_DEV_ENGINE_DIR;
    const std::size_t frames = 20 * 60 * 44100;
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    // A melody in the vocal band over a bass line, so that every part is analysed.
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / 44100.0;
        const int step = static_cast<int>(t / 0.5);
        const double melody = 440.0 * std::pow(2.0, (step % 12) / 12.0);
        const double bass = 55.0 * std::pow(2.0, (step / 4 % 5) / 12.0);
        const double high = 4186.0;
        const auto value = static_cast<float>(0.2 * std::sin(2 * M_PI * melody * t) +
                                              0.2 * std::sin(2 * M_PI * bass * t) +
                                              0.05 * std::sin(2 * M_PI * high * t));
        left[i] = value;
        right[i] = value;
    }
    const fs::path input = work / "twenty-minutes.wav";
    nurvo::writeWav(input, 44100, {left.data(), right.data()}, frames);
    std::vector<float>().swap(left);
    std::vector<float>().swap(right);

    const ChildRun run = runQuietly({worker, "--in", input.string(), "--out", (work / "long.nurvoan").string(),
                                     "--stem-model", engine + "/stems.onnx", "--note-model", engine + "/note",
                                     "--threads", "1"});
    if (run.exitCode != 0)
    {
        std::printf("worker failed with exit code %d\n", run.exitCode);
        return;
    }
    const double inputBytes = static_cast<double>(frames) * 2 * 4;
    std::printf("Multi mode, 20 minutes, development engine, 1 thread: %.1f s wall\n", run.seconds);
    std::printf("%-40s %10.3f GB   %-28s %10.3f GB   ratio %.3f\n", "peak resident memory",
                run.peakResidentBytes / 1e9, "decoded stereo input", inputBytes / 1e9,
                run.peakResidentBytes / inputBytes);
}

// A piano recording of the given length, rendered once per run of the benchmark.
fs::path pianoFile(const fs::path& work, double seconds)
{
    const fs::path input = work / ("piano-" + std::to_string(static_cast<int>(seconds)) + ".wav");
    if (!fs::exists(input))
        nurvo::test::renderPiano(nurvo::test::pianoPhrase(seconds), seconds, input);
    return input;
}

// The best wall and CPU time of whole worker runs; none when a run fails.
std::optional<Timing> workerRuns(int repeats, const std::vector<std::string>& arguments)
{
    Timing best;
    for (int i = 0; i < repeats; ++i)
    {
        const ChildRun run = runQuietly(arguments);
        if (run.exitCode != 0)
        {
            std::printf("worker failed with exit code %d\n", run.exitCode);
            return std::nullopt;
        }
        best.wall = std::min(best.wall, run.seconds);
        best.cpu = std::min(best.cpu, run.cpuSeconds);
    }
    return best;
}

// Whole runs for each thread count, against the 1-thread run; false when a run fails.
bool reportThreadCounts(const char* title, const std::function<std::vector<std::string>(int threads)>& arguments)
{
    std::printf("%s: whole runs by thread count\n", title);
    std::optional<Timing> one;
    for (const int threads : threadCounts)
    {
        const auto timing = workerRuns(3, arguments(threads));
        if (!timing)
            return false;
        if (!one)
            one = timing;
        reportTiming(std::to_string(threads) + " threads", *timing, "1 thread", *one);
    }
    std::printf("\n");
    return true;
}

void threadCountsOfWholeRuns(const fs::path& work, const std::string& worker)
{
    const fs::path trained = fs::path(NURVO_SHARED_MODELS_DIR) / "basic-pitch";
    if (fs::exists(trained / "notes.onnx"))
    {
        const fs::path input = pianoFile(work, 62.0);
        const bool ran = reportThreadCounts("Classic Single mode, 62 s of piano, trained note model", [&](int threads) {
            return std::vector<std::string>{worker, "--in", input.string(), "--out", (work / "t.nurvoan").string(),
                                            "--note-model", trained.string(), "--single", "--threads",
                                            std::to_string(threads)};
        });
        if (!ran)
            return;
    }
    else
    {
        std::printf("skipped the classic runs: the trained note model is not installed at %s\n", trained.c_str());
    }

    const std::string engine = NURVO_DEV_ENGINE_DIR;
    const fs::path piano = pianoFile(work, 62.0);
    const bool ran = reportThreadCounts("C11 Single mode, 62 s of piano, development engine", [&](int threads) {
        return std::vector<std::string>{worker, "--in", piano.string(), "--out", (work / "c.nurvoan").string(),
                                        "--note-model", engine + "/note", "--single", "--threads",
                                        std::to_string(threads)};
    });
    if (!ran)
        return;
    const fs::path input = pianoFile(work, 60.0);
    reportThreadCounts("Multi mode, 60 s of piano, development engine (stems, then the classic note model)",
                       [&](int threads) {
                           return std::vector<std::string>{worker, "--in", input.string(), "--out",
                                                           (work / "m.nurvoan").string(), "--stem-model",
                                                           engine + "/stems.onnx", "--note-model",
                                                           engine + "/classic/note", "--threads",
                                                           std::to_string(threads)};
                       });
}

Ort::SessionOptions sessionOptions(int threads, bool spinning)
{
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(threads);
    options.SetInterOpNumThreads(1);
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    options.AddConfigEntry("session.intra_op.allow_spinning", spinning ? "1" : "0");
    return options;
}

// The classic note model's two sessions over 62 s of piano, as the worker runs them.
std::function<void()> classicPass(Ort::Env& env, const fs::path& folder, const std::vector<float>& audio, int threads,
                                  bool spinning, std::vector<std::unique_ptr<Ort::Session>>& keep)
{
    const auto options = sessionOptions(threads, spinning);
    keep.push_back(std::make_unique<Ort::Session>(env, (folder / "frontend.onnx").c_str(), options));
    Ort::Session* frontend = keep.back().get();
    keep.push_back(std::make_unique<Ort::Session>(env, (folder / "notes.onnx").c_str(), options));
    Ort::Session* notes = keep.back().get();
    return [frontend, notes, &audio]
    {
        constexpr std::int64_t window = 43844, hop = 36164, leadIn = 3840;
        Ort::AllocatorWithDefaultOptions allocator;
        const std::string frontendIn = frontend->GetInputNameAllocated(0, allocator).get();
        const std::string frontendOut = frontend->GetOutputNameAllocated(0, allocator).get();
        const std::string notesIn = notes->GetInputNameAllocated(0, allocator).get();
        const char* frontendInput = frontendIn.c_str();
        const char* frontendOutput = frontendOut.c_str();
        const char* notesInput = notesIn.c_str();
        const std::array<const char*, 2> notesOutputs{"note", "onset"};
        const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        const std::array<std::int64_t, 2> shape{1, window};
        std::vector<float> buffer(window);
        const auto count = static_cast<std::int64_t>(audio.size());
        for (std::int64_t q = 0; q * hop < count; ++q)
        {
            for (std::int64_t i = 0; i < window; ++i)
            {
                const std::int64_t source = q * hop + i - leadIn;
                buffer[i] = source >= 0 && source < count ? audio[source] : 0.0f;
            }
            Ort::Value input = Ort::Value::CreateTensor<float>(memory, buffer.data(), buffer.size(), shape.data(), 2);
            auto features = frontend->Run(Ort::RunOptions{nullptr}, &frontendInput, &input, 1, &frontendOutput, 1);
            notes->Run(Ort::RunOptions{nullptr}, &notesInput, &features[0], 1, notesOutputs.data(), 2);
        }
    };
}

// The stem model over eight chunks of a spectrogram (about 64 s of audio), as the separator feeds it.
std::function<void()> stemPass(Ort::Env& env, const fs::path& model, int threads, bool spinning,
                               std::vector<std::unique_ptr<Ort::Session>>& keep)
{
    auto options = sessionOptions(threads, spinning);
    options.SetExecutionMode(ORT_SEQUENTIAL);
    options.DisableCpuMemArena();
    options.DisableMemPattern();
    keep.push_back(std::make_unique<Ort::Session>(env, model.c_str(), options));
    Ort::Session* session = keep.back().get();
    return [session]
    {
        constexpr std::int64_t bins = 2048, frames = 348, stems = 4;
        std::vector<float> input(static_cast<std::size_t>(4 * bins * frames));
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i)));
        std::vector<float> masks(static_cast<std::size_t>(stems * 4 * bins * frames));
        const std::array<std::int64_t, 4> inputShape{1, 4, bins, frames};
        const std::array<std::int64_t, 5> maskShape{1, stems, 4, bins, frames};
        const auto memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
        Ort::AllocatorWithDefaultOptions allocator;
        const std::string inputName = session->GetInputNameAllocated(0, allocator).get();
        const std::string outputName = session->GetOutputNameAllocated(0, allocator).get();
        const char* inputNames[] = {inputName.c_str()};
        const char* outputNames[] = {outputName.c_str()};
        for (int chunk = 0; chunk < 8; ++chunk)
        {
            Ort::Value inputTensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(),
                                                                     inputShape.data(), inputShape.size());
            Ort::Value maskTensor = Ort::Value::CreateTensor<float>(memory, masks.data(), masks.size(),
                                                                    maskShape.data(), maskShape.size());
            session->Run(Ort::RunOptions{nullptr}, inputNames, &inputTensor, 1, outputNames, &maskTensor, 1);
        }
    };
}

void spinningOnAndOff(const fs::path& work)
{
    Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "bench");
    std::vector<std::unique_ptr<Ort::Session>> keep;
    const fs::path trained = fs::path(NURVO_SHARED_MODELS_DIR) / "basic-pitch";
    if (fs::exists(trained / "notes.onnx"))
    {
        const nurvo::WavData wav = nurvo::readWav(pianoFile(work, 62.0));
        std::vector<float> mono(wav.channels[0].size());
        for (std::size_t i = 0; i < mono.size(); ++i)
            mono[i] = (wav.channels[0][i] + wav.channels.back()[i]) * 0.5f;
        const std::vector<float> audio = nurvo::resample(mono.data(), mono.size(), wav.sampleRate, 22050.0);
        std::printf("Classic note model sessions, 62 s of piano: intra-op spinning off against on\n");
        for (const int threads : threadCounts)
        {
            const Timing on = bestOf(3, classicPass(env, trained, audio, threads, true, keep));
            const Timing off = bestOf(3, classicPass(env, trained, audio, threads, false, keep));
            reportTiming(std::to_string(threads) + " threads, spinning off", off, "spinning on", on);
            keep.clear();
        }
        std::printf("\n");
    }
    const fs::path stems = fs::path(NURVO_DEV_ENGINE_DIR) / "stems.onnx";
    std::printf("Stem model session (development engine), 8 chunks: intra-op spinning off against on\n");
    for (const int threads : threadCounts)
    {
        const Timing on = bestOf(3, stemPass(env, stems, threads, true, keep));
        const Timing off = bestOf(3, stemPass(env, stems, threads, false, keep));
        reportTiming(std::to_string(threads) + " threads, spinning off", off, "spinning on", on);
        keep.clear();
    }
    std::printf("\n");
}

// The C11 model's run over a whole part, as the worker's Single mode makes and runs it.
void c11SpinningOnAndOff(const fs::path& work)
{
    const fs::path folder = fs::path(NURVO_DEV_ENGINE_DIR) / "note";
    const nurvo::WavData wav = nurvo::readWav(pianoFile(work, 62.0));
    std::vector<float> mono(wav.channels[0].size());
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = (wav.channels[0][i] + wav.channels.back()[i]) * 0.5f;
    const std::vector<float> audio = nurvo::resample(mono.data(), mono.size(), wav.sampleRate, 22050.0);
    const std::vector<std::int16_t> samples = nurvo::toInt16(audio.data(), audio.size());
    const auto pass = [&](int threads, bool spinning)
    {
        std::shared_ptr<nurvo::C11Model> model =
            nurvo::C11Model::create(folder, threads, nurvo::C11Provider::cpu, 4, spinning);
        return [model, &samples]
        { model->run(samples.data(), static_cast<std::int64_t>(samples.size()), {}, {}); };
    };
    std::printf("C11 Single run (development engine), 62 s of piano: intra-op spinning off against on\n");
    for (const int threads : threadCounts)
    {
        const Timing on = bestOf(3, pass(threads, true));
        const Timing off = bestOf(3, pass(threads, false));
        reportTiming(std::to_string(threads) + " threads, spinning off", off, "spinning on", on);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("ORT_DISABLE_TELEMETRY", "1", 1); // as the worker: nothing written under ~/.cache/Microsoft
    const std::string worker = std::string(NURVO_BINARY_DIR) + "/bin/nurvo-worker";
    const fs::path work = nurvo::testing::createScratchFolder("nurvo-worker-bench-");
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "single")
        singleModeOnPiano(work, worker);
    if (only.empty() || only == "memory")
        multiModePeakMemory(work, worker);
    if (only.empty() || only == "threads")
        threadCountsOfWholeRuns(work, worker);
    if (only.empty() || only == "spinning")
        spinningOnAndOff(work);
    if (only.empty() || only == "c11-spinning")
        c11SpinningOnAndOff(work);
    fs::remove_all(work);
    return 0;
}
