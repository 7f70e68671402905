/*
 * Runs one Engine 1.0 analysis from input file to finished result. The provider and thread count
 * are settled first, then the input becomes one waveform that feeds the main analysis and, when it
 * starts loud, a second pass over a padded copy. Both passes use the same engine object, so a
 * switch to the CPU made after a failed opening pass holds for everything that follows. The
 * waveform is given up midway to save memory, which fixes the order of the steps around it.
 * Progress state is shared by both passes.
 */
#include "worker/Engine1Flow.h"

#include "engine/analysis/Errors.h"
#include "engine1/Engine1Run.h"
#include "engine1/acoustic/OpeningPass.h"
#include "worker/Cancellation.h"
#include "worker/HeapPages.h"
#include "worker/Input.h"
#include "worker/Output.h"
#include "worker/Wav.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>


namespace nurvo
{
namespace
{

// About 0.63, given alike to each accepted note.
constexpr float acceptedValue = 80.0f / 127.0f;

// The DirectML runs keep full single precision; without the override the provider is not trusted.
bool setPrecisionOverride()
{
    // The last argument replaces a value already present in the environment.
    return ::setenv("NVIDIA_TF32_OVERRIDE", "0", 1) == 0;
}

// Mean power in decibels relative to full scale, summed in double because squares of 16-bit
// samples soon exceed what an integer or float holds exactly.
float levelOf(const engine1::Waveform& waveform)
{
    if (waveform.empty())
        return -120.0f;
    double squares = 0.0;
    for (const std::int16_t sample : waveform)
        squares += static_cast<double>(sample) * sample;
    // 1073741824 is 32768 squared, so a constant sample of 16384 gives 0.25, about -6 dB. The
    // floor of 1e-12 below keeps log10 away from zero and puts digital silence at -120 dB, the
    // same as an empty waveform.
    const double mean = squares / static_cast<double>(waveform.size()) / 1073741824.0;
    return static_cast<float>(10.0 * std::log10(std::max(mean, 1e-12)));
}

PartAnalysis silentPart(std::uint8_t id)
{
    PartAnalysis part;
    part.partId = id;
    part.silent = true;
    part.rms = -120.0f;
    return part;
}

// A regular file of one or two channels is read a stretch at a time by the threads that resample it: 20
// minutes of float stereo never sit in memory whole (0.42 GB, and the file's bytes as much again). A file
// of more than two channels is read whole, with the same waveform and errors.
engine1::Waveform readWaveform(const WorkerOptions& options, int threads, double& seconds)
{
    if (const auto reader = openInputWav(options.input); reader->channelCount() <= 2)
    {
        const std::size_t channels = reader->channelCount();
        // Length at the file's own rate, before resampling: 441000 frames at 44100 Hz give 10
        // seconds. A rate of 0 yields 0 instead of a division by zero.
        seconds = reader->sampleRate() > 0 ? static_cast<double>(reader->frames()) / reader->sampleRate() : 0.0;
        return engine1::makeWaveform(channels, reader->frames(), reader->sampleRate(),
                                     [&](std::size_t first, std::size_t count, float* const* into)
                                     {
                                         // The reader fills a second channel from a mono file's one.
                                         std::vector<float> copy(channels == 1 ? count : 0);
                                         // For a mono file the second channel goes to a scratch
                                         // buffer local to this call, so threads reading different
                                         // stretches do not share it.
                                         reader->read(first, count, into[0], channels == 1 ? copy.data() : into[1]);
                                     },
                                     threads);
    }
    WavData input = readWav(options.input);
    // Has to come before the waveform is made, so that an overlong input is refused without that
    // work.
    checkInputLength(input, options.input);
    const std::size_t frames = input.channels.empty() ? 0 : input.channels.front().size();
    std::vector<const float*> channels;
    // These pointers refer to the buffers of input, which must stay alive and unchanged until
    // makeWaveform returns.
    for (const auto& channel : input.channels)
        channels.push_back(channel.data());
    seconds = input.sampleRate > 0 ? static_cast<double>(frames) / input.sampleRate : 0.0;
    return engine1::makeWaveform(channels, frames, input.sampleRate, threads);
}

} // namespace

Engine1Runs engine1Runs()
{
    Engine1Runs runs;
    runs.analyse = [](engine1::Acoustic& engine, const engine1::Waveform& waveform,
                      const std::filesystem::path& modelFolder, const engine1::CancelTest& cancelled,
                      const engine1::ProgressFunction& progress)
    { return engine1::analyse(engine, waveform, modelFolder, {}, cancelled, progress); };
    runs.openingPass = [](engine1::Acoustic& engine, const engine1::Waveform& padded,
                          const engine1::CancelTest& cancelled, const engine1::ProgressFunction& progress)
    { return engine.analyse(padded, false, false, cancelled, progress); };
    return runs;
}

Analysis runEngine1(const WorkerOptions& options, const Engine1Runs& runs)
{
    if (!options.single)
        throw ModelError("Engine 1.0 requires SINGLE");

    // Local copies, because a failed override changes the provider while the options stay const.
    Engine1Provider provider = options.provider;
    std::int32_t threads = options.threads;
    if (provider == Engine1Provider::directMl)
    {
        // Done before the engine is constructed. On failure the thread count stays as given, so 0
        // ends up as 1 thread rather than 8.
        if (!setPrecisionOverride())
        {
            std::fprintf(stderr, "engine1 cannot set NVIDIA precision override, using CPU\n");
            provider = Engine1Provider::cpu;
        }
        else if (threads == 0)
            threads = 8;
    }
    // Only the CPU provider is announced up front; a DirectML run may still fall back, so its line
    // waits until the end.
    if (provider == Engine1Provider::cpu)
        writeLine(options.coremlCache.empty() ? "backend engine1-cpu" : "backend engine1-coreml-hybrid");
    writeLine("stage splitting 1.00");

    mapLargeBuffersApart();
    Analysis result;
    engine1::Waveform waveform = readWaveform(options, std::max(1, threads), result.seconds);
    result.model = 1;
    // The whole input counts as music, so the parts on either side are marked silent.
    result.parts[0] = silentPart(0);
    result.parts[2] = silentPart(2);
    PartAnalysis& music = result.parts[1];
    music.partId = 1;
    music.silent = false;
    music.rms = levelOf(waveform);

    EngineProgressState progressState;
    printEngineProgress(progressState, 0.0f);

    // With a cache folder the engine gets 10 threads whatever was asked for; otherwise at least 1.
    const std::int32_t engineThreads = options.coremlCache.empty() ? std::max(1, threads) : 10;
    const bool directMl = provider == Engine1Provider::directMl;
    engine1::Acoustic engine(options.noteModel, engineThreads, options.coremlCache,
                             directMl ? engine1::directMlProvider : engine1::cpuProvider);
    // Filled in while the waveform is still held, since its size and its start decide the shape.
    EngineProgressShape shape;
    shape.provider = provider;
    shape.hybrid = engine.supportsHybrid(waveform.size());
    shape.loudHybrid = shape.hybrid && directMl && engine1::hasLoudStart(waveform);

    // The opening pass needs nothing of the analysis: on the CPU its tiles fill the analysis's idle workers.
    engine.analyseOpeningAhead(waveform);
    const engine1::CancelTest cancelled = [] { return cancelFlagSet(); };
    const engine1::ProgressFunction progress = [&](float fraction)
    { printEngineProgress(progressState, engineProgressMap(shape, fraction)); };
    engine1::Result engineResult = runs.analyse(engine, waveform, options.noteModel, cancelled, progress);

    auto evidence = std::make_shared<SingleEvidence>();
    if (engine1::hasLoudStart(waveform))
    {
        // The padded copy takes the waveform's place: only a CPU restart reads the waveform again, and it is
        // the padded copy without its lead. 20 minutes hold 53 MB less through the opening pass.
        const engine1::Waveform padded = engine1::openingWaveform(waveform);
        // Must be taken before the swap empties waveform. If 1000 samples became 1200, lead is 200
        // and a restart begins at index 200 of the padded copy.
        const std::size_t lead = padded.size() - waveform.size();
        // Swapping with a temporary frees the memory at once, where clear() would keep the
        // capacity. From here on only padded holds the audio.
        engine1::Waveform().swap(waveform);
        const engine1::ProgressFunction openingProgress = [&](float fraction)
        { printEngineProgress(progressState, openingProgressMap(fraction)); };
        // Called again after a fallback: it refers to the engine, so the second call runs on the
        // provider chosen by then.
        const auto openingPass = [&] { return runs.openingPass(engine, padded, cancelled, openingProgress); };
        try
        {
            evidence->opening = openingPass().maps.at("ema");
        }
        catch (const engine1::ProviderError& error)
        {
            // A provider failure during a cancelled run counts as the cancellation, so no long CPU
            // restart begins.
            if (cancelFlagSet())
                throw Cancelled();
            std::fprintf(stderr, "engine1 opening DirectML failed, restarting on CPU: %s\n", error.what());
            engine.useCpu();
            const engine1::Waveform unpadded(padded.begin() + static_cast<std::ptrdiff_t>(lead), padded.end());
            // The main analysis is repeated too, replacing the earlier result, so that maps, notes
            // and opening evidence all come from the CPU. The empty function means this repeat
            // reports no progress.
            engineResult = runs.analyse(engine, unpadded, options.noteModel, cancelled, {});
            evidence->opening = openingPass().maps.at("ema");
        }
    }

    // Read after a possible restart, so offset and notes belong to the result that is kept.
    evidence->registerOffset = engineResult.registerShift;
    evidence->accepted.reserve(engineResult.notes.size());
    for (const engine1::Note& note : engineResult.notes)
        evidence->accepted.push_back({note.start, note.end, note.pitch, acceptedValue});
    // Asks the engine rather than the options, because useCpu may have changed the provider on the
    // way.
    if (directMl)
        writeLine(engine.provider() == engine1::directMlProvider ? "backend engine1-directml-hybrid"
                                                                 : "backend engine1-cpu-fallback");
    // The maps are moved in before the evidence is attached; the other way round, the assignment
    // would overwrite it.
    music.c11 = std::move(engineResult.maps);
    music.c11.single = evidence;
    printEngineProgress(progressState, 1.0f);
    return result;
}

} // namespace nurvo
