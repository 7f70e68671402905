// What the worker runner adds to a worker run: request to Ready through the session and the runner,
// against the bare nurvo-worker run on the same input in the same run; and the cache-hit path.
//
// runner_bench [basic-pitch folder]   (default: the shared models folder's "basic-pitch")
#include "plugin/engine/EngineLink.h"
#include "plugin/engine/ModelStore.h"
#include "plugin/engine/Session.h"
#include "platform/ChildProcess.h"
#include "platform/PrivateFolders.h"

#include "bench/common/BenchTimer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// 60 s of a sine melody, a new note every 250 ms, in both channels at 44,100 Hz.
juce::File writeMelody(const juce::File& folder)
{
    constexpr double rate = 44100.0;
    const int frames = static_cast<int>(60.0 * rate);
    juce::AudioBuffer<float> buffer(2, frames);
    const int pitches[] = {60, 62, 64, 65, 67, 69, 71, 72, 48, 55, 52, 57};
    for (int i = 0; i < frames; ++i)
    {
        // At 44,100 Hz a 250 ms note is 11,025 frames, so the 2,646,000 frames hold 240 notes and
        // the twelve pitches repeat 20 times. Frame 22,050 is the first of note 2, pitch 64.
        const int note = i / 11025;
        const double t = (i % 11025) / rate;
        // Equal temperament around pitch 69 at 440 Hz: pitch 60 gives 440 * 2^(-9/12), about 261.6
        // Hz.
        const double frequency = 440.0 * std::pow(2.0, (pitches[note % 12] - 69) / 12.0);
        // t restarts at 0 with each note, so the sine starts from zero and the decay begins again
        // from 0.3. By the end of a note the envelope is down to 0.3 * exp(-0.75), about 0.14.
        const auto value = static_cast<float>(0.3 * std::exp(-3.0 * t) * std::sin(2.0 * M_PI * frequency * t));
        buffer.setSample(0, i, value);
        buffer.setSample(1, i, value);
    }
    const auto file = folder.getChildFile("melody.wav");
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
    // The writer owns the stream once it has been created, so the unique_ptr must let go of it or
    // it would be deleted twice. The writer itself is destroyed on return, which completes the WAV
    // header before the caller uses the file.
    stream.release();
    writer->writeFromAudioSampleBuffer(buffer, 0, frames);
    return file;
}

// Builds one JSON object for the engine manifest from the size and hash of the file as it is on
// disk now, so the file or its link must already be in place. The path goes in unescaped and must
// therefore hold no quotes or backslashes.
juce::String manifestEntry(const juce::File& file, const char* path)
{
    return "{\"path\":\"" + juce::String(path) + "\",\"size\":" + juce::String(file.getSize()) + ",\"sha256\":\""
           + juce::String(nurvo::engine::sha256OfFile(file, {})) + "\"}";
}

// A classic engine folder: the development stem model and the given note-model folder.
juce::File classicEngine(const juce::File& folder, const juce::File& noteModels)
{
    const juce::File dev(NURVO_DEV_ENGINE_DIR "/classic");
    const auto engine = folder.getChildFile("engine");
    // The note folder has to exist before links can be made inside it.
    engine.getChildFile("note").createDirectory();
    for (const char* name : {"frontend.onnx", "notes.onnx", "operating.json"})
        noteModels.getChildFile(name).createSymbolicLink(engine.getChildFile("note").getChildFile(name), true);
    dev.getChildFile("stems.onnx").createSymbolicLink(engine.getChildFile("stems.onnx"), true);
    juce::File(NURVO_BINARY_DIR "/bin/nurvo-worker").createSymbolicLink(engine.getChildFile("nurvo-worker"), true);
    // Written last because the sizes and hashes are read through the links made above. Only the
    // three model files are listed; operating.json and the worker are linked but have no entry.
    engine.getChildFile("engine.json")
        .replaceWithText("{\"version\":\"bench\",\"files\":["
                         + manifestEntry(engine.getChildFile("stems.onnx"), "stems.onnx") + ","
                         + manifestEntry(engine.getChildFile("note/frontend.onnx"), "note/frontend.onnx") + ","
                         + manifestEntry(engine.getChildFile("note/notes.onnx"), "note/notes.onnx") + "]}");
    return engine;
}

// One bare worker run on the runner's kind of input file; seconds.
double bareWorker(const juce::File& engine, const juce::File& wav, const juce::File& work, bool single)
{
    // The runner hands the worker a 32-bit float stereo WAV at 44,100 Hz, which is what melody.wav is.
    std::vector<std::string> arguments = {
        engine.getChildFile("nurvo-worker").getFullPathName().toStdString(),
        "--in", wav.getFullPathName().toStdString(),
        "--out", work.getChildFile("bare.nurvoan").getFullPathName().toStdString(),
        "--stem-model", engine.getChildFile("stems.onnx").getFullPathName().toStdString(),
        "--note-model", engine.getChildFile("note").getFullPathName().toStdString(),
        "--threads", std::to_string(std::clamp(juce::SystemStats::getNumCpus() / 2, 2, 8)),
        "--cancel-file", work.getChildFile("bare.cancel").getFullPathName().toStdString(),
        "--parent-pid", std::to_string(::getpid())};
    // Single mode writes no stems. Multi mode gets a stem folder, so the cost of the stem export
    // is part of the baseline too.
    if (single)
        arguments.push_back("--single");
    else
    {
        work.getChildFile("bare-stems").createDirectory();
        arguments.push_back("--stems-dir");
        arguments.push_back(work.getChildFile("bare-stems").getFullPathName().toStdString());
    }
    // The clock starts before the process does, so process start-up and model loading count as
    // part of the bare run.
    const auto start = Clock::now();
    nurvo::platform::ChildProcess worker;
    if (!worker.start(arguments))
        return -1.0;
    char buffer[4096];
    // The output is read to its end and thrown away. Without this a worker that writes a lot could
    // block on a full pipe and never exit.
    while (worker.readOutput(buffer, sizeof buffer) > 0)
    {
    }
    worker.waitForExit(-1);
    // Taken before the clean-up below, so deleting the results does not count. The deletions also
    // let the next round start without old output.
    const double seconds = secondsSince(start);
    work.getChildFile("bare.nurvoan").deleteFile();
    work.getChildFile("bare-stems").deleteRecursively();
    // A negative time stands for failure, both here and when the process could not start; runCase
    // tests for it.
    return worker.exitCode() == 0 ? seconds : -1.0;
}

// Times in seconds, with -1.0 for "not measured". A negative request means that the analysis
// failed and error holds the reason; runner and worker can stay negative in a successful run.
struct Timings
{
    double request = -1.0; // analyseFile to Ready
    double runner = -1.0;  // the runner's part: first Analysing snapshot to Ready
    double worker = -1.0;  // the worker's own life inside that run, from its start to its end
    std::string error;
};

// A process counts as ended when its stat file can no longer be read, or when its state is Z: it
// has exited but its parent has not collected it yet. Testing for Z keeps the parent's delay in
// collecting it out of the measured life.
bool processEnded(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return true;
    // The process name stands in brackets and may itself contain spaces or brackets, so the search
    // is for the last one. In "812 (worker) S 1" the state letter is two places after it.
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}

// Watches this process's children on its own thread and measures the life of the first one.
class WorkerWatch
{
public:
    // The thread starts in the constructor and has two phases: until a child is found it scans for
    // one, then it polls that child until it has ended. Both ends are seen by polling with a 200
    // microsecond sleep, so the result is slightly coarse.
    WorkerWatch()
        : thread([this] {
              pid_t pid = 0;
              Clock::time_point started;
              while (!stop)
              {
                  if (pid == 0)
                  {
                      // Linux lists children under the thread that started them, and the worker
                      // may be started by a thread other than this one, so the tasks of the whole
                      // process are searched.
                      for (const auto& task :
                           juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
                      {
                          const auto children = task.getChildFile("children").loadFileAsString().trim();
                          if (children.isNotEmpty())
                          {
                              started = Clock::now();
                              // The list is separated by spaces; the first number is taken and
                              // later children are ignored.
                              pid = children.upToFirstOccurrenceOf(" ", false, false).getIntValue();
                              break;
                          }
                      }
                  }
                  else if (processEnded(pid))
                  {
                      seconds = std::chrono::duration<double>(Clock::now() - started).count();
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          })
    {
    }
    ~WorkerWatch() { finish(); }
    // Stops the polling and joins, so reading the plain double afterwards is free of a race. It
    // can be called again, as the destructor does. The result is -1.0 when no child was seen, or
    // when its end had not been noticed before the stop.
    double finish()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        return seconds;
    }

private:
    std::atomic<bool> stop{false};
    double seconds = -1.0;
    // Must stay the last member: members are initialised in order of declaration, and the thread
    // uses stop and seconds as soon as it runs.
    std::thread thread;
};

// Runs one request through the session and blocks until it is Ready or Failed. The times are taken
// from the snapshots as this thread receives them.
Timings analyse(nurvo::Session& session, const juce::File& wav, bool single, bool classic, bool fresh,
                const nurvo::TempoHints& hints)
{
    Timings timings;
    auto seen = session.snapshot();
    // The session is reused between rounds and may still show the Ready of the round before. Only
    // a snapshot with a higher serial can end the wait below.
    const auto before = seen->serial;
    const auto start = Clock::now();
    Clock::time_point analysing{};
    std::optional<WorkerWatch> watch;
    // The watch has to be running before the request, or the start of the worker could be missed
    // and its life measured too short.
    watch.emplace();
    session.analyseFile(wav, 120.0, single, classic, fresh, hints);
    for (;;)
    {
        seen = session.waitForChange(seen);
        // Only the first Analysing snapshot sets the time; later ones, such as progress updates,
        // leave it alone. If none is seen, runner stays at -1.0.
        if (seen->status == nurvo::SessionStatus::Analysing && analysing == Clock::time_point{})
            analysing = Clock::now();
        if (seen->serial > before
            && (seen->status == nurvo::SessionStatus::Ready || seen->status == nurvo::SessionStatus::Failed))
            break;
    }
    // Read before finish(), so joining the watch thread is not counted.
    const auto end = Clock::now();
    timings.worker = watch->finish();
    watch.reset();
    if (seen->status == nurvo::SessionStatus::Failed)
    {
        timings.error = seen->error;
        return timings;
    }
    timings.request = std::chrono::duration<double>(end - start).count();
    if (analysing != Clock::time_point{})
        timings.runner = std::chrono::duration<double>(end - analysing).count();
    return timings;
}

void runCase(const char* name, const juce::File& engine, const juce::File& wav, const juce::File& temp, bool single,
             bool classic)
{
    // Where the runner's own time goes after the worker: the hooks mark the vocals stem hand-over
    // (after the analysis file was read and cached) and the end of decoding.
    auto vocalStemAt = std::make_shared<std::atomic<std::int64_t>>(0);
    auto decodedAt = std::make_shared<std::atomic<std::int64_t>>(0);
    // Raw steady clock ticks fit into an atomic integer. The hooks and the wait share the two
    // atomics through shared_ptr copies, so the hooks stay valid for as long as the options are
    // held.
    const auto now = [] { return Clock::now().time_since_epoch().count(); };
    nurvo::engine::EngineOptions options;
    options.onVocalStem = [vocalStemAt, now](const juce::File&) { *vocalStemAt = now(); };
    options.onDecoded = [decodedAt, now] { *decodedAt = now(); };
    options.engineFolder = engine;
    options.cacheFolder = temp.getChildFile(juce::String("cache-") + name);
    options.modelPlaces = nurvo::engine::ModelPlaces{{}, {}, temp.getChildFile("models")};
    nurvo::Session session;
    // Declared after the session it refers to, so it is destroyed first.
    nurvo::engine::EngineLink link(session, [] { return nurvo::engine::LaneSettings{}; }, options);

    // Worker alone and through the runner, alternately, best of three each.
    double bare = 1e300, request = 1e300, runner = 1e300, tracking = 1e300, overhead = 1e300, inRun = 0.0;
    for (int round = 0; round < 3; ++round)
    {
        // A failure in either run ends the case without a report, because a best time from fewer
        // rounds would not be comparable.
        const double worker = bareWorker(engine, wav, temp, single);
        if (worker < 0)
        {
            std::printf("%s: the bare worker run failed\n", name);
            return;
        }
        bare = std::min(bare, worker);
        options.cacheFolder.deleteRecursively(); // a Multi run is a cache hit once its companion file is in
        const auto timings = analyse(session, wav, single, classic, true, {});
        if (timings.request < 0)
        {
            std::printf("%s: %s\n", name, timings.error.c_str());
            return;
        }
        request = std::min(request, timings.request);
        runner = std::min(runner, timings.runner);
        // Runner and worker times are paired within one round, since bests from different rounds
        // would not belong together. With a runner part of 10.4 s and a worker life of 10.1 s,
        // overhead is 0.3 and inRun 10.1, so the report compares 10.4 with 10.1. Rounds in which
        // the worker was not timed are left out.
        if (timings.worker > 0 && timings.runner - timings.worker < overhead)
        {
            overhead = timings.runner - timings.worker;
            inRun = timings.worker;
        }
        // Zero means that the vocal stem hook has not fired. tracking then keeps its 1e300 start
        // value and its report is skipped.
        if (*vocalStemAt != 0)
            tracking = std::min(tracking,
                                std::chrono::duration<double>(Clock::duration(*decodedAt - *vocalStemAt)).count());
    }
    nurvo::bench::report((std::string(name) + ": runner start to Ready").c_str(), inRun + overhead,
                         "its own worker run", inRun);
    nurvo::bench::report((std::string(name) + ": runner start to Ready (best)").c_str(), runner, "bare nurvo-worker",
                         bare);
    nurvo::bench::report((std::string(name) + ": request to Ready").c_str(), request, "bare nurvo-worker", bare);
    if (tracking < 1e300)
        nurvo::bench::report((std::string(name) + ": vocal tracking + decoding").c_str(), tracking,
                             "bare nurvo-worker", bare);

    if (single)
    {
        // The cache-hit path: the same audio again, with the tempo already known.
        const auto snapshot = session.snapshot();
        // The hints cover the file from 0 to its full length with the tempo and downbeat that the
        // last round found.
        const nurvo::TempoHints hints{0.0, snapshot->seconds, snapshot->detectedBpm, snapshot->downbeatSeconds};
        double hit = 1e300, hitRunner = 1e300;
        for (int round = 0; round < 5; ++round)
        {
            // The count of started processes is compared before and after, because a hit must be
            // served without a worker. A difference is printed but does not stop the bench.
            const auto processes = nurvo::platform::ChildProcess::startedCount();
            const auto timings = analyse(session, wav, single, classic, false, hints);
            if (nurvo::platform::ChildProcess::startedCount() != processes)
                std::printf("%s: the cache-hit path started a process\n", name);
            hit = std::min(hit, timings.request);
            hitRunner = std::min(hitRunner, timings.runner);
        }
        nurvo::bench::report((std::string(name) + ": cache hit, request").c_str(), hit, "goal", 0.150);
        nurvo::bench::report((std::string(name) + ": cache hit, runner part").c_str(), hitRunner, "goal", 0.150);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const juce::File basicPitch(argc > 1 ? juce::String(argv[1]) : juce::String(NURVO_SHARED_MODELS_DIR "/basic-pitch"));
    const auto temp = nurvo::platform::createUniquePrivateFolder("nurvo-runner-bench-");
    ::setenv("XDG_DATA_HOME", temp.getChildFile("data").getFullPathName().toRawUTF8(), 1);
    const auto wav = writeMelody(temp);
    std::printf("60 s of audio, %d logical processors\n", juce::SystemStats::getNumCpus());

    runCase("Single classic C11 (development engine)", juce::File(NURVO_DEV_ENGINE_DIR), wav, temp, true, true);
    // classicEngine is called only when the note model is there, since it hashes that file for the
    // manifest.
    if (basicPitch.getChildFile("notes.onnx").existsAsFile())
        runCase("Multi, basic-pitch note model", classicEngine(temp, basicPitch), wav, temp, false, false);
    else
        std::printf("basic-pitch not found in %s: its case is skipped\n", basicPitch.getFullPathName().toRawUTF8());
    // By now both cases have returned and their sessions are gone, so nothing here still uses the
    // folder. JUCE does not follow symbolic links when deleting unless asked to, so the linked
    // models stay where they are.
    temp.deleteRecursively();
    return 0;
}
