// The cache key of a five-minute stereo recording, and a cache hit from the runner's start to the ready
// snapshot (goal: at most 150 ms). Each is printed against a baseline measured in the same run.
#include "bench/common/BenchTimer.h"
#include "engine/analysis/Sha256.h"
#include "plugin/engine/AnalysisCache.h"
#include "plugin/engine/AnalysisStore.h"
#include "plugin/engine/EngineFiles.h"
#include "plugin/engine/Session.h"
#include "plugin/engine/WorkerRunner.h"
#include "testing/ScratchFolder.h"
#include "worker/AnalysisWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <random>

namespace
{

// Written into the header of both WAV files. fiveMinutes and the one-minute cut in main repeat
// 44100 as a literal, so a new rate has to be entered there as well.
constexpr double sampleRate = 44100.0;
// 13,230,000 frames; as interleaved stereo floats that is 105,840,000 bytes to hash.
constexpr int fiveMinutes = 300 * 44100;
constexpr int blockFrames = 65536;

// One generator fills channel 0 and then channel 1, so the two sides differ. The fixed seed gives
// repeated runs of a build the same samples and therefore the same work.
juce::AudioBuffer<float> noise(int channels, int frames)
{
    juce::AudioBuffer<float> buffer(channels, frames);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(c, i, sample(random));
    return buffer;
}

// The key as the job feeds it: interleaved 65,536 frames at a time, never the whole recording at once.
std::string cacheKey(const juce::AudioBuffer<float>& audio)
{
    const int frames = audio.getNumSamples();
    // The hasher is told the length before it gets any sample, so the frame count has to be known
    // up front.
    auto hasher = nurvo::engine::CacheKeyHasher::start(static_cast<std::uint64_t>(frames));
    std::vector<float> block(2 * blockFrames);
    const float* left = audio.getReadPointer(0);
    // A mono buffer has its single channel used for both sides, so the loop below feeds pairs of
    // samples whatever the channel count.
    const float* right = audio.getReadPointer(audio.getNumChannels() > 1 ? 1 : 0);
    for (int start = 0; start < frames; start += blockFrames)
    {
        // The last block is usually short: 13,230,000 frames make 201 full blocks and one of
        // 57,264. Passing count to add keeps the previous block's samples, still lying in the rest
        // of the buffer, out of the key.
        const int count = std::min(blockFrames, frames - start);
        for (int i = 0; i < count; ++i)
        {
            block[2 * static_cast<std::size_t>(i)] = left[start + i];
            block[2 * static_cast<std::size_t>(i) + 1] = right[start + i];
        }
        hasher->add(block.data(), 2 * static_cast<std::size_t>(count));
    }
    // The three strings are part of the call for the stored entry and for each lookup alike.
    // Changing them in one place only would turn every hit into a miss, which is why both sides go
    // through this function.
    return hasher->finish("stems", "front", "notes");
}

// Builds the maps in memory instead of running a model. All three parts get the same notes, so the
// decoder has equal work in each lane.
nurvo::Analysis fiveMinuteAnalysis()
{
    nurvo::Analysis analysis;
    analysis.seconds = 300.0;
    // 300 * 22050 / 256 = 25,839.84, cut to 25,839 frames. With 88 pitches, 4-byte floats, two
    // maps and three parts that makes 54,571,968 bytes, the 54 MB named in the report.
    const auto frames = static_cast<std::uint32_t>(300.0 * 22050.0 / 256.0);
    std::mt19937 random(2);
    for (std::uint8_t p = 0; p < 3; ++p)
    {
        auto& part = analysis.parts[p];
        part.partId = p;
        part.frames = frames;
        part.note.assign(frames * 88u, 0.0f);
        part.onset.assign(frames * 88u, 0.0f);
        // A note every half second on a wandering pitch, so decoding has real work.
        for (std::uint32_t f = 0; f < frames; ++f)
        {
            // 43 frames of 256 samples at 22,050 Hz last 0.499 s. The pitch index climbs by one
            // per note from 20 to 59 and starts over: frame 100 lies in note 2 and gets pitch 22.
            const auto pitch = 20 + static_cast<std::uint32_t>((f / 43) % 40);
            // A note is held for 30 of its 43 frames, about 0.35 s, and the silent rest separates
            // it from the next one. The onset is set in the first frame alone.
            if (f % 43 < 30)
                part.note[f * 88u + pitch] = 0.9f;
            if (f % 43 == 0)
                part.onset[f * 88u + pitch] = 0.95f;
        }
    }
    return analysis;
}

// The runner's cache-hit path: key over the session's audio, the cached file read, lanes decoded, result.
class CacheHitRunner : public nurvo::AnalysisRunner
{
  public:
    CacheHitRunner(nurvo::Session& owner, nurvo::engine::AnalysisCache& store) : session(owner), cache(store)
    {
    }

    // Runs the whole path on the calling thread and reports through done before it returns. The
    // request and the progress callback are left unused.
    void start(const nurvo::AnalysisRequest&, Progress, Done done) override
    {
        // Taken before anything else, so fetching the session's audio and computing the key count
        // towards the hit.
        startedAt = std::chrono::steady_clock::now();
        const auto audio = session.audio();
        const auto key = cacheKey(audio->buffer);
        auto analysis = cache.load(key);
        nurvo::engine::LaneSettings settings;
        auto lanes = nurvo::engine::decodeLanes(*analysis, settings, {}, nullptr, false, false);
        done(std::move(lanes), analysis ? "" : "missing");
    }
    // Nothing is left to stop once start has returned, since the result has been delivered by
    // then.
    void cancel() override {}
    void restored(const nurvo::AnalysisRequest&) override {}

    // Overwritten by each start, so main reads it after waitUntilIdle in the same round.
    std::chrono::steady_clock::time_point startedAt;

  private:
    // Both are borrowed. The session takes ownership of this runner, and main declares the cache
    // before the session so that it is destroyed after it.
    nurvo::Session& session;
    nurvo::engine::AnalysisCache& cache;
};

} // namespace

int main()
{
    const auto audio = noise(2, fiveMinutes);

    // Baseline: SHA-256 over the same bytes lying ready in memory.
    std::vector<float> interleaved(2 * static_cast<std::size_t>(fiveMinutes));
    // Interleaving happens outside the timing. The baseline is thus the bare hash, and the ratio
    // shows what cacheKey adds by interleaving and feeding blocks.
    for (int i = 0; i < fiveMinutes; ++i)
    {
        interleaved[2 * static_cast<std::size_t>(i)] = audio.getSample(0, i);
        interleaved[2 * static_cast<std::size_t>(i) + 1] = audio.getSample(1, i);
    }
    const double plainHash =
        nurvo::bench::bestSeconds(5,
                                  [&]
                                  {
                                      nurvo::Sha256 hash;
                                      hash.update(interleaved.data(), interleaved.size() * sizeof(float));
                                      (void)hash.finish();
                                  });
    std::string key;
    const double keySeconds = nurvo::bench::bestSeconds(5, [&] { key = cacheKey(audio); });
    nurvo::bench::report("cache key, 5 min stereo (all samples)", keySeconds, "SHA-256 of the same bytes",
                         plainHash);

    // A cache hit through to the ready snapshot.
    const juce::File folder(nurvo::testing::createScratchFolder("nurvo-cache-bench-").string());
    // The inner scope destroys the writer, which owns the stream, before the session opens the
    // file; until then the header and the last data may not be on disk.
    const auto wav = folder.getChildFile("take.wav");
    {
        juce::WavAudioFormat format;
        auto* stream = new juce::FileOutputStream(wav);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(stream, sampleRate, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer(audio, 0, fiveMinutes);
    }
    nurvo::engine::AnalysisCache cache(folder.getChildFile("cache"));
    const auto analysisFile = folder.getChildFile("result.nurvoan");
    const auto analysis = fiveMinuteAnalysis();
    nurvo::writeAnalysis(analysisFile.getFullPathName().toStdString(), analysis);

    nurvo::Session session;
    auto runner = std::make_unique<CacheHitRunner>(session, cache);
    // The plain pointer has to be taken before the move. It stays valid as long as the session
    // keeps this runner, and main sets no other one on it.
    auto* hitRunner = runner.get();
    session.setRunner(std::move(runner));

    // Read the file once so the session has its audio, then store the entry under the key of that audio.
    session.analyseFile(wav, 120.0, false, false, false, {});
    session.waitUntilIdle();
    // The key comes from the audio the session read back, not from the generated buffer: the WAV
    // file holds 16 bits per sample, so the floats differ and the buffer's own key would not
    // match.
    cache.store(cacheKey(session.audio()->buffer), analysisFile);

    const auto storedKey = cacheKey(session.audio()->buffer);
    const double loadOnly = nurvo::bench::bestSeconds(5, [&] { (void)cache.load(storedKey); });
    // Decodes the analysis already in memory, so this figure holds no file reading and can be
    // added to the load time below.
    const double decodeOnly =
        nurvo::bench::bestSeconds(5,
                                  [&] {
                                      (void)nurvo::engine::decodeLanes(
                                          analysis, nurvo::engine::LaneSettings{}, {}, nullptr, false, false);
                                  });
    nurvo::bench::report("cache entry read (54 MB analysis)", loadOnly, "cache key, 5 min stereo",
                         keySeconds);
    nurvo::bench::report("decode three lanes of 5 min", decodeOnly, "cache key, 5 min stereo", keySeconds);
    // Larger than any real duration, so the first round replaces it.
    double bestHit = 1e300;
    double bestWhole = 1e300;
    for (int i = 0; i < 5; ++i)
    {
        const auto opened = std::chrono::steady_clock::now();
        nurvo::TempoHints hints;
        hints.seconds = 300.0; // a reopened file: the tempo is known
        session.analyseFile(wav, 120.0, false, false, false, hints);
        session.waitUntilIdle();
        // The clock is read as soon as the session is idle, before the status check, to keep the
        // check out of both figures.
        const auto ready = std::chrono::steady_clock::now();
        if (session.snapshot()->status != nurvo::SessionStatus::Ready)
        {
            std::printf("cache hit did not reach Ready: %s\n", session.snapshot()->error.c_str());
            return 1;
        }
        // Two spans end at the same moment: this one begins when the runner starts, bestWhole when
        // the file is opened. Their difference is what the session spends before it calls the
        // runner.
        bestHit = std::min(bestHit, std::chrono::duration<double>(ready - hitRunner->startedAt).count());
        bestWhole = std::min(bestWhole, std::chrono::duration<double>(ready - opened).count());
    }
    // The baseline adds up the parts measured alone, so a ratio above 1 is the session's own
    // share, such as publishing the snapshot.
    nurvo::bench::report("cache hit: runner start to Ready", bestHit, "key + read + decode, summed",
                         keySeconds + loadOnly + decodeOnly);
    nurvo::bench::report("reopen 5 min file to Ready (decode incl.)", bestWhole,
                         "cache hit: runner start to Ready", bestHit);
    // The goal is printed and does not affect the exit code: 0.120 s prints "met", 0.180 s prints
    // "NOT met", and both end with 0.
    std::printf("goal for the cache hit (stand-in runner): <= 150 ms: %s\n",
                bestHit <= 0.150 ? "met" : "NOT met");

    // The same through the real worker runner: a first analysis by nurvo-worker with the development
    // engine fills the cache, later openings of the file are served from it.
    const juce::File devEngine(NURVO_DEV_ENGINE_DIR);
    // Without a readable development engine this section is skipped with a message and the program
    // still ends with 0.
    if (nurvo::engine::readEngine(devEngine))
    {
        // One minute keeps the first, uncached analysis short; the hit scales with the analysis file size.
        const auto take = folder.getChildFile("minute.wav");
        {
            juce::WavAudioFormat format;
            auto* stream = new juce::FileOutputStream(take);
            std::unique_ptr<juce::AudioFormatWriter> writer(
                format.createWriterFor(stream, sampleRate, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer(audio, 0, 60 * 44100);
        }
        nurvo::engine::EngineOptions options;
        options.engineFolder = devEngine;
        // A new folder apart from the first section's "cache", so the first analysis below cannot
        // be served from an earlier entry.
        options.cacheFolder = folder.getChildFile("runner-cache");
        options.modelPlaces = nurvo::engine::ModelPlaces{{}, {}, folder.getChildFile("user-models")};
        nurvo::Session real;
        auto store = std::make_shared<nurvo::engine::AnalysisStore>();
        real.setRunner(std::make_unique<nurvo::engine::WorkerRunner>(
            &real, store, [] { return nurvo::engine::LaneSettings{}; }, options));
        // Covers opening the file as well as the analysis, while the hits below are counted from
        // the snapshot's analysisStart.
        const auto first = std::chrono::steady_clock::now();
        real.analyseFile(take, 120.0, false, false, false, {});
        real.waitUntilIdle();
        const double firstSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
        if (real.snapshot()->status != nurvo::SessionStatus::Ready)
        {
            std::printf("worker analysis failed: %s\n", real.snapshot()->error.c_str());
            folder.deleteRecursively();
            return 1;
        }
        double bestRealHit = 1e300;
        for (int i = 0; i < 5; ++i)
        {
            // Passes on the tempo found by the previous round, the first time by the uncached
            // analysis, as a reopened file would.
            nurvo::TempoHints known;
            known.seconds = real.snapshot()->seconds;
            known.detectedBpm = real.snapshot()->detectedBpm;
            known.downbeatSeconds = real.snapshot()->downbeatSeconds;
            real.analyseFile(take, 120.0, false, false, false, known);
            const auto analysing = real.waitForChange(real.snapshot());
            (void)analysing;
            real.waitUntilIdle();
            const auto ready = real.snapshot();
            // Brought to whole nanoseconds of the steady clock, the unit analysisStart is
            // subtracted in. A difference of 90,000,000 becomes 0.09 s.
            const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
            if (ready->status != nurvo::SessionStatus::Ready)
            {
                std::printf("cache hit through the worker runner failed: %s\n", ready->error.c_str());
                break;
            }
            bestRealHit = std::min(bestRealHit, static_cast<double>(now - ready->analysisStart) / 1e9);
        }
        nurvo::bench::report("worker runner, 1 min: cache hit to Ready", bestRealHit,
                             "first analysis by nurvo-worker", firstSeconds);
        std::printf("goal for the cache hit (worker runner): <= 150 ms: %s\n",
                    bestRealHit <= 0.150 ? "met" : "NOT met");
    }
    else
        std::printf("worker runner section skipped: build nurvo-worker and the development engine first\n");
    // Takes the WAV files, the stored analysis and both caches with it, as they all lie under this
    // folder.
    folder.deleteRecursively();
    return 0;
}
