// The figures of the worker's speed table on real music: a dense piano piece with chords rendered from a seed
// and peak-normalised to -1 dBFS (bench/common/PianoPiece.h), each printed against a baseline measured in the
// same run. Run one part with its name as the argument (engine1, repeated, multi, classic, cache), or all:
//  engine1:  Engine 1.0 Single through nurvo-worker on one minute, 1 and 8 threads: wall time against the
//            audio's length and against the bare work of the passes it ran (harmonic features and plain
//            runtime runs of the same models on the same tiles, same thread count); that minute 5 and 20
//            times on 8 threads: wall time against 5 and 20 times the minute's bare work, the worker's peak
//            resident memory at 1, 5 and 20 minutes and its growth per minute.
//  repeated: one pitch struck every 0.25 s for 5, 10 and 20 minutes on 8 threads, against 20 minutes of the
//            piece.
//  multi:    Multi mode with the stem export on 20 minutes of the piece, 8 threads, against 20 times the bare
//            separation and note model runs of its first minute; peak resident memory against the decoded
//            input.
//  classic:  classic Single (the trained note model) and Multi (the classic development model), 1 and 8
//            threads.
//  cache:    a cache hit through a new processor (same audio again, the disk cache) for 1 and 5 minutes,
//            against the bare work of a hit: decoding the file, its key, reading the entry, decoding lanes.
#include "bench/common/BenchTimer.h"
#include "bench/common/ChildRun.h"
#include "bench/common/PianoPiece.h"
#include "bench/engine1/Engine1Passes.h"
#include "engine/analysis/AnalysisFile.h"
#include "engine/analysis/HarmonicFeatures.h"
#include "engine1/acoustic/TensorPool.h"
#include "engine1/acoustic/Waveform.h"
#include "plugin/engine/AnalysisCache.h"
#include "plugin/engine/AnalysisStore.h"
#include "plugin/processor/NurvoProcessor.h"
#include "plugin/processor/tests/support/AnalysisBed.h"
#include "stems/Separator.h"
#include "testing/ScopedEnvironment.h"
#include "testing/ScratchFolder.h"
#include "worker/C11Model.h"
#include "worker/Pipeline.h"
#include "worker/Wav.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace nurvo;
using bench::ChildRun;

// NURVO_BENCH_WORKER names another build's worker to measure against this one's.
const std::string worker = std::getenv("NURVO_BENCH_WORKER") ? std::getenv("NURVO_BENCH_WORKER")
                                                              : std::string(NURVO_BINARY_DIR) + "/bin/nurvo-worker";
const fs::path devEngine = NURVO_DEV_ENGINE_DIR;
// Built from devEngine, so it must stay below it: globals in one source file are initialised from
// top to bottom.
const fs::path setFolder = devEngine / "engine1";
// A fixed seed gives the same piece on each run, so figures from different builds are taken on the
// same notes.
constexpr std::uint32_t pieceSeed = 27;

// The audio shared by the parts: the scratch folder and the one-minute piece from which the longer
// inputs are made.
struct Inputs
{
    fs::path folder;
    fs::path minute;

    fs::path repeated(int minutes) const
    {
        // The file name serves as the cache key. A length is written on first use and then reused,
        // so the 20 minute file is made once although three parts ask for it. For 1 the name is
        // that of the minute itself, which makeInputs has already written.
        const fs::path path = folder / ("piece-" + std::to_string(minutes) + ".wav");
        if (!fs::exists(path))
            bench::repeatWav(minute, minutes, path);
        return path;
    }
};

Inputs makeInputs(const fs::path& folder)
{
    // The name must match the pattern in repeated(), or repeated(1) would write a second copy of
    // the minute.
    Inputs inputs{folder, folder / "piece-1.wav"};
    // The piece is generated again below just to count its notes; the same length and seed are
    // passed both times.
    const std::string how = bench::renderNormalised(bench::pianoPiece(60.0, pieceSeed), 60.0, inputs.minute);
    std::printf("piece: 60 s, %zu notes, seed %u, %s piano\n", bench::pianoPiece(60.0, pieceSeed).size(), pieceSeed,
                how.c_str());
    return inputs;
}

// The best of `repeats` whole runs (wall time; the peak of the best), or none when a run fails.
std::optional<ChildRun> bestRun(int repeats, const std::vector<std::string>& arguments)
{
    std::optional<ChildRun> best;
    for (int i = 0; i < repeats; ++i)
    {
        // The runs follow one another, so they do not compete for the processor. One failure
        // discards the results so far, and the caller then drops its part.
        const ChildRun run = bench::runQuietly(arguments);
        if (run.exitCode != 0)
        {
            // Prints the input path, so callers must pass the worker first, then "--in" and the
            // file. Further options belong after these three.
            std::printf("nurvo-worker failed with exit code %d: %s\n", run.exitCode, arguments[2].c_str());
            return std::nullopt;
        }
        // The whole record is replaced, so processor time and peak memory come from the same run
        // as the best wall time. They are not minima of their own.
        if (!best || run.seconds < best->seconds)
            best = run;
    }
    return best;
}

// The command line for Engine 1.0 in Single mode on the CPU. Each run writes to the same
// out.nurvoan; only time and memory are of interest here, not the analysis.
std::vector<std::string> engine1Run(const fs::path& input, const fs::path& folder, int threads)
{
    return {worker,         "--in",      input.string(),          "--out",
            (folder / "out.nurvoan").string(), "--note-model", setFolder.string(), "--threads",
            std::to_string(threads), "--single", "--engine1", "--engine1-provider", "cpu"};
}

engine1::Waveform waveformOf(const fs::path& wav)
{
    const WavData data = readWav(wav);
    // The first and last channels serve as left and right, so a mono file supplies its only
    // channel twice. The file must have at least one channel.
    return engine1::makeWaveform({data.channels[0].data(), data.channels.back().data()}, data.channels[0].size(),
                                 data.sampleRate);
}

void reportSeconds(const char* name, double seconds, const char* baselineName, double baseline)
{
    bench::report(name, seconds, baselineName, baseline);
}

// First finds out which passes the engine makes on the minute, then times the worker and the same
// passes run bare at 1 and 8 threads. The 8-thread bare time is kept as the baseline for the
// longer inputs, so the thread loop has to come before the length loop.
void engine1Figures(const Inputs& inputs)
{
    std::printf("\n== Engine 1.0 Single (load %s)\n", bench::loadAverage().c_str());
    const engine1::Waveform waveform = waveformOf(inputs.minute);
    const bench::Engine1Passes passes = bench::engine1Passes(setFolder, waveform);
    bench::printPasses(passes);
    double oneThread = 0.0;
    double eightThreadBare = 0.0;
    // The order matters: the speed-up printed for 8 threads divides by the time stored in the
    // round for 1.
    for (const int threads : {1, 8})
    {
        const auto run = bestRun(3, engine1Run(inputs.minute, inputs.folder, threads));
        if (!run)
            return;
        double bare = 1e300, features = 0.0;
        for (int round = 0; round < 2; ++round)
        {
            // A new chain for each round, released at the end of it, so neither round runs on the
            // sessions of the other.
            bench::BareChain chain(setFolder, threads);
            double roundFeatures = 0.0;
            const double roundBare = bench::bareEngine1Work(chain, waveform, passes, roundFeatures);
            // features is taken from the same round as the best total. Otherwise bare - features,
            // printed below as the model runs, would mix two rounds.
            if (roundBare < bare)
            {
                bare = roundBare;
                features = roundFeatures;
            }
        }
        // Real time is the wall time over the 60 s of audio: a run of 3 s prints as 0.0500x, where
        // lower is faster.
        std::printf("60 s, %d thread%s: wall %.2f s = %.4fx real time (goal %s), cpu %.1f s, peak %.2f GB\n", threads,
                    threads == 1 ? "" : "s", run->seconds, run->seconds / 60.0, threads == 1 ? "<= 0.10x" : "<= 0.025x",
                    run->cpuSeconds, run->peakResidentBytes / 1e9);
        reportSeconds("  against its bare work", run->seconds, "features + bare model runs", bare);
        std::printf("  bare work: harmonic features %.2f s, model runs %.2f s\n", features, bare - features);
        if (threads == 1)
            oneThread = run->seconds;
        else
        {
            eightThreadBare = bare;
            // With 4.8 s on one thread and 1.2 s on eight this prints 4.00x, just at the goal.
            std::printf("  8 threads are %.2fx faster than 1 (goal >= 4x)\n", oneThread / run->seconds);
        }
    }

    double peaks[3] = {};
    const int lengths[3] = {1, 5, 20};
    for (int i = 0; i < 3; ++i)
    {
        // One run per length. The 20 minute input makes these long, and peak memory is the main
        // figure wanted from them.
        const auto run = bestRun(1, engine1Run(inputs.repeated(lengths[i]), inputs.folder, 8));
        if (!run)
            return;
        peaks[i] = run->peakResidentBytes;
        // The minute was timed above with three runs, so here it supplies only its memory peak.
        if (lengths[i] == 1)
            continue;
        std::printf("%d min, 8 threads: wall %.1f s = %.4fx real time, cpu %.0f s, peak %.2f GB\n", lengths[i],
                    run->seconds, run->seconds / (60.0 * lengths[i]), run->cpuSeconds, run->peakResidentBytes / 1e9);
        // The baseline assumes that work grows in step with length: 5 minutes are held against 5
        // times the minute's bare work. A ratio that rises from 5 to 20 minutes shows cost that
        // grows faster than the audio.
        reportSeconds("  against the minute's bare work times n", run->seconds, "n x bare work of 1 min",
                      lengths[i] * eightThreadBare);
    }
    // The growth is divided by 15, the minutes between the last two lengths, and must change with
    // them. Peaks of 1.00 GB and 1.30 GB would give 300 MB over 15 minutes, or 20 MB per minute.
    // Starting from 5 minutes leaves the fixed cost of the models out of the slope.
    std::printf("worker peak: 1 min %.2f GB, 5 min %.2f GB, 20 min %.2f GB (goal <= 1.5 GB); growth %.0f MB per "
                "minute from 5 to 20 min\n",
                peaks[0] / 1e9, peaks[1] / 1e9, peaks[2] / 1e9, (peaks[2] - peaks[1]) / 15.0 / 1e6);
}

// Compares one pitch struck over and over with the piece at equal length, and with itself at 5, 10
// and 20 minutes, to show whether time still grows linearly on such input.
void repeatedPitchFigures(const Inputs& inputs)
{
    std::printf("\n== One pitch every 0.25 s, 8 threads (load %s)\n", bench::loadAverage().c_str());
    const fs::path five = inputs.folder / "repeated-5.wav";
    bench::renderNormalised(bench::repeatedPitch(300.0, 60, 0.25), 300.0, five);
    // The piece's 20 minutes are measured first; without that baseline the part has nothing to
    // compare with and ends.
    const auto chords = bestRun(1, engine1Run(inputs.repeated(20), inputs.folder, 8));
    if (!chords)
        return;
    double fiveMinutes = 0.0;
    // 5 must come first, as its time is the divisor for the other two.
    for (const int minutes : {5, 10, 20})
    {
        fs::path input = five;
        if (minutes != 5)
        {
            input = inputs.folder / ("repeated-" + std::to_string(minutes) + ".wav");
            // The longer files are whole copies of the five-minute one: 2 for 10 minutes and 4 for
            // 20. Lengths here therefore have to be multiples of 5.
            bench::repeatWav(five, minutes / 5, input);
        }
        const auto run = bestRun(1, engine1Run(input, inputs.folder, 8));
        if (!run)
            return;
        if (minutes == 5)
            fiveMinutes = run->seconds;
        // The last number is the ratio that strictly linear growth would give: 1, 2 and 4.
        std::printf("%2d min: wall %.1f s, peak %.2f GB; %.2fx the time of 5 min (linear: %d)\n", minutes,
                    run->seconds, run->peakResidentBytes / 1e9, run->seconds / fiveMinutes, minutes / 5);
        // Only the 20 minute run is set against the piece, because only there are the two lengths
        // equal.
        if (minutes == 20)
            reportSeconds("  20 min of one pitch", run->seconds, "20 min of the piece", chords->seconds);
    }
    std::printf("  goal: at most 1.5 times the piece's 20 minutes\n");
}

// The separator and the development note model on the first minute as the Multi flow runs them.
double bareMultiMinute(const fs::path& minute, int threads)
{
    // Read once, outside the timed body, so decoding the WAV is not part of the bare work.
    const WavData wav = readWav(minute);
    const std::size_t frames = wav.channels[0].size();
    return bench::bestSeconds(2,
                              [&]
                              {
                                  // Both models are created inside the timed body, so loading them
                                  // counts each time, as it does in a worker process. Multiplying
                                  // the result by 20 in multiFigures therefore multiplies the
                                  // loading too.
                                  zv::stems::Separator separator(stemOptions(devEngine / "stems.onnx", threads));
                                  const auto stems = separator.separate(wav.channels[0].data(),
                                                                        wav.channels.back().data(), frames, {}, {});
                                  auto model = C11Model::create(devEngine / "note", threads, C11Provider::cpu, 1, false);
                                  // The note model runs on these three stems one after another,
                                  // with the same model object.
                                  for (const int stem : {zv::stems::vocals, zv::stems::other, zv::stems::bass})
                                  {
                                      const auto& s = stems.stems[static_cast<std::size_t>(stem)];
                                      std::vector<float> mono(frames);
                                      // The mono signal is the mean of both sides, so it cannot
                                      // exceed the louder one: 0.8 and 0.4 give 0.6.
                                      for (std::size_t i = 0; i < frames; ++i)
                                          mono[i] = 0.5f * (s.left[i] + s.right[i]);
                                      // toInt16 halves the rate itself.
                                      const auto samples = toInt16(mono.data(), frames);
                                      model->run(samples.data(), static_cast<std::int64_t>(samples.size()), {}, {});
                                  }
                                  // The tensor blocks are shared and outlive the models made here.
                                  // Trimming them inside the body counts its cost and keeps one
                                  // repetition from leaving its blocks to the next.
                                  engine1::tensorBlocks().trim();
                              });
}

// Times one long run with the stem export and sets it against 20 times the bare work of the
// minute. The bare work is measured after the worker has ended, so the two do not overlap.
void multiFigures(const Inputs& inputs)
{
    std::printf("\n== Multi mode, 20 min, 8 threads (load %s)\n", bench::loadAverage().c_str());
    const fs::path input = inputs.repeated(20);
    // With the stem export, as the plug-in runs it.
    const auto run = bestRun(
        1, {worker, "--in", input.string(), "--out", (inputs.folder / "m.nurvoan").string(), "--stem-model",
            (devEngine / "stems.onnx").string(), "--note-model", (devEngine / "note").string(), "--threads",
            "8", "--stems-dir", (inputs.folder / "stems").string()});
    if (!run)
        return;
    const double bare = 20.0 * bareMultiMinute(inputs.minute, 8);
    // Bytes of the input as stereo 32-bit float: 20 * 60 * 44,100 * 2 channels * 4 bytes is
    // 423,360,000, about 0.42 GB. A peak of 0.85 GB would print as roughly 2.01x.
    const double decoded = 20.0 * 60.0 * 44100.0 * 2.0 * 4.0;
    std::printf("wall %.1f s (goal <= 45 s), cpu %.0f s, peak %.2f GB = %.2fx the decoded input (goal <= 1.2 GB)\n",
                run->seconds, run->cpuSeconds, run->peakResidentBytes / 1e9, run->peakResidentBytes / decoded);
    reportSeconds("  against its bare work", run->seconds, "20 x stems + notes of 1 min", bare);
}

void classicFigures(const Inputs& inputs)
{
    std::printf("\n== Classic Single and Multi, 1 and 8 threads (load %s)\n", bench::loadAverage().c_str());
    const fs::path trained = fs::path(NURVO_SHARED_MODELS_DIR) / "basic-pitch";
    // Runs one command at 1 and then 8 threads. The caller leaves out the thread option, which is
    // added here. A failed run ends only this title, so the next call still takes place.
    const auto classic = [&](const char* title, const std::vector<std::string>& arguments)
    {
        std::optional<ChildRun> one;
        for (const int threads : {1, 8})
        {
            std::vector<std::string> withThreads = arguments;
            // Appended at the end, so the input path keeps the position that bestRun prints from.
            withThreads.insert(withThreads.end(), {"--threads", std::to_string(threads)});
            const auto run = bestRun(3, withThreads);
            if (!run)
                return;
            // Set by the first, single-threaded run and kept for the comparison at 8 threads.
            if (!one)
                one = run;
            std::printf("%s, %d thread%s: wall %.2f s, cpu %.2f s\n", title, threads, threads == 1 ? "" : "s",
                        run->seconds, run->cpuSeconds);
            if (threads == 8)
                std::printf("  8 threads are %.2fx faster than 1 (goal >= 3.5x)\n", one->seconds / run->seconds);
        }
    };
    const std::string out = (inputs.folder / "c.nurvoan").string();
    // The trained model is optional: without it this case is skipped with a note, and the Multi
    // case below still runs.
    if (fs::exists(trained / "notes.onnx"))
        classic("classic Single, trained note model", {worker, "--in", inputs.minute.string(), "--out", out,
                                                       "--note-model", trained.string(), "--single"});
    else
        std::printf("classic Single skipped: the trained note model is not at %s\n", trained.c_str());
    // Unlike multiFigures, this run passes no stem folder, so exporting stems is not part of its
    // time.
    classic("Multi, classic development note model",
            {worker, "--in", inputs.minute.string(), "--out", out, "--stem-model", (devEngine / "stems.onnx").string(),
             "--note-model", (devEngine / "classic" / "note").string()});
}

// What a hit must do at least: decode the file, key its audio, read the entry and decode the lanes.
double bareHit(const juce::File& wav, const juce::File& cacheFolder)
{
    // The reader, key and lanes are made anew in each of the three repetitions, so no decoded
    // result is carried over. cacheFolder must already hold the entry; with an empty folder the
    // last loop would do nothing and the baseline would be too low.
    return bench::bestSeconds(3,
                              [&]
                              {
                                  juce::AudioFormatManager formats;
                                  formats.registerBasicFormats();
                                  std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(wav));
                                  const int length = static_cast<int>(reader->lengthInSamples);
                                  juce::AudioBuffer<float> audio(2, length);
                                  reader->read(&audio, 0, length, 0, true, true);
                                  auto hasher = engine::CacheKeyHasher::start(static_cast<std::uint64_t>(length));
                                  // Room for 65,536 stereo frames, interleaved left and right,
                                  // used again for each block.
                                  std::vector<float> block(2 * 65536);
                                  for (int start = 0; start < length; start += 65536)
                                  {
                                      // The last block is usually shorter. 2,646,000 frames make
                                      // 40 full blocks and one of 24,560, and only the filled part
                                      // is given to the hasher.
                                      const int count = std::min(65536, length - start);
                                      for (int i = 0; i < count; ++i)
                                      {
                                          block[2 * static_cast<std::size_t>(i)] = audio.getSample(0, start + i);
                                          block[2 * static_cast<std::size_t>(i) + 1] = audio.getSample(1, start + i);
                                      }
                                      hasher->add(block.data(), 2 * static_cast<std::size_t>(count));
                                  }
                                  (void)hasher->finish("single", "front", "notes");
                                  // Reads each entry found below the folder. cacheFigures uses a
                                  // separate folder for each length, so the entries of the other
                                  // length are not counted.
                                  for (const auto& entry : cacheFolder.findChildFiles(juce::File::findFiles, true,
                                                                                      "*.nurvoan"))
                                  {
                                      const Analysis analysis =
                                          loadAnalysis(entry.getFullPathName().toStdString());
                                      (void)engine::decodeLanes(analysis, engine::LaneSettings{}, {}, nullptr, true,
                                                                false);
                                  }
                              });
}

// For each length, one processor fills the disk cache, then three new ones load the same file from
// it. The bare work is measured last, on the entry that the first processor left.
void cacheFigures(const Inputs& inputs)
{
    std::printf("\n== Cache hit through a new processor (load %s)\n", bench::loadAverage().c_str());
    // These three are declared before the first processor and destroyed after the last, so the
    // private folders, the model path and JUCE's message handling stay in place for as long as a
    // processor lives.
    test::PrivateUserFolders folders;
    testing::ScopedEnvironment models{"NURVO_MODELS_DIR", (devEngine / "models").c_str()};
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    for (const int minutes : {1, 5})
    {
        const juce::File wav((minutes == 1 ? inputs.minute : inputs.repeated(minutes)).string());
        engine::EngineOptions options;
        options.engineFolder = juce::File(devEngine.string());
        // A separate cache for each length, shared by the first processor and the later ones
        // through the same options.
        options.cacheFolder = folders.temp / (minutes == 1 ? "analyses-1" : "analyses-5");
        // Points at this machine itself, so a model download through it does not reach an outside
        // server.
        options.modelBaseUrl = "http://127.0.0.1:9/nurvo-models";
        {
            // The inner scope destroys this processor before the timing starts. What the later
            // ones find must therefore come from disk and not from its memory.
            NurvoProcessor first;
            first.connectEngine(options);
            // The serial is read before the load, so that waitForResult can tell the new result
            // from the state the processor started with.
            const auto before = first.session.snapshot()->serial;
            first.loadFile(wav, true);
            const auto result = test::waitForResult(first, before);
            if (result->status != SessionStatus::Ready)
            {
                std::printf("the first analysis failed: %s\n", result->error.c_str());
                return;
            }
        }
        double best = 1e300;
        for (int i = 0; i < 3; ++i)
        {
            NurvoProcessor again;
            again.connectEngine(options);
            const auto before = again.session.snapshot()->serial;
            // The clock starts after the processor has been built and connected, so the figure
            // covers only the load up to its result.
            const auto start = std::chrono::steady_clock::now();
            again.loadFile(wav, true);
            const auto result = test::waitForResult(again, before);
            // The time is read before the status check to keep the check out of it. A failed load
            // returns below, so its time never reaches the report.
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (result->status != SessionStatus::Ready)
            {
                std::printf("the cache hit failed: %s\n", result->error.c_str());
                return;
            }
        }
        char name[64];
        std::snprintf(name, sizeof name, "%d min: load to Ready (goal %s)", minutes,
                      minutes == 1 ? "<= 150 ms" : "<= 400 ms");
        reportSeconds(name, best, "decode + key + read + lanes", bareHit(wav, options.cacheFolder));
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
    // Declared before the inputs that live in it, and so destroyed last.
    const testing::ScratchFolder work("nurvo-speed-table-");
    const Inputs inputs = makeInputs(work.path());
    // With no argument all parts run, in the order below. A name that matches none runs nothing
    // further, though the piece has been rendered by then.
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "engine1")
        engine1Figures(inputs);
    if (only.empty() || only == "repeated")
        repeatedPitchFigures(inputs);
    if (only.empty() || only == "multi")
        multiFigures(inputs);
    if (only.empty() || only == "classic")
        classicFigures(inputs);
    if (only.empty() || only == "cache")
        cacheFigures(inputs);
    return 0;
}
