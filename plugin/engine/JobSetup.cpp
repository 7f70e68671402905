/*
 * Does the groundwork for an analysis job: picks the mode from the request, checks that the engine
 * files support it, brings the decoded audio to the form that mode needs and builds the worker's
 * command line. The mode decides which models are required, whether the audio is resampled and how
 * its cache key begins. Problems with the engine or the input are returned as a sentence or a
 * status.
 */
#include "plugin/engine/JobSetup.h"

#include "engine/analysis/OperatingPoint.h"
#include "engine/analysis/Resample.h"
#include "plugin/engine/WorkerSentences.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace nurvo::engine
{

// The classic flag counts only together with single; a Multi request ignores it.
AnalysisMode analysisModeOf(const AnalysisRequest& request)
{
    if (!request.single)
        return AnalysisMode::Multi;
    return request.classic ? AnalysisMode::Classic : AnalysisMode::Engine1;
}

std::variant<CheckedEngine, std::string> checkEngine(const EngineOptions& options, AnalysisMode mode)
{
    // A configured folder is the only one tried; the search runs just when none is set.
    const auto engine = options.engineFolder != juce::File() ? readEngine(options.engineFolder) : findEngine();
    if (!engine || (mode == AnalysisMode::Engine1 && engine->singleSet.empty())
        || (mode == AnalysisMode::Classic && !engine->hasC11))
        return std::string(sentences::engineMissing);
    CheckedEngine checked{*engine, {}};
    if (!engine->hasC11)
    {
        try
        {
            checked.thresholds = readOperatingPoint(engine->noteFolder.getFullPathName().toStdString());
        }
        catch (const std::exception&)
        {
            return std::string(sentences::modelsUnloadable);
        }
    }
    return checked;
}

// Drops the samples, but frames, sourceRate and resampled keep their values.
void PreparedInput::release()
{
    left = {};
    right = {};
    leftSamples = rightSamples = nullptr;
}

// Without resampling, input points straight into audio, which must then outlive its use.
PrepareStatus prepareInput(const DecodedAudio* audio, double requestSeconds, AnalysisMode mode,
                           const CancelTest& cancelled, PreparedInput& input)
{
    // The rate test is written as a negation so that NaN is refused too.
    if (audio == nullptr || audio->buffer.getNumSamples() <= 0 || audio->buffer.getNumChannels() <= 0
        || requestSeconds <= 0.0 || !(audio->sampleRate > 0.0))
        return PrepareStatus::Unreadable;

    // The rate is the decoded audio's own: a duration restored from a saved state is rounded and
    // would give a slightly wrong rate, and with it a slightly wrong pitch.
    double rate = audio->sampleRate;
    // Lets the exact comparison with 44100 below succeed: 44100.0004 becomes 44100, while 44100.01
    // stays as it is.
    if (std::abs(rate - std::round(rate)) < 0.001)
        rate = std::round(rate);
    input.sourceRate = rate;

    const auto frames = static_cast<std::size_t>(audio->buffer.getNumSamples());
    const float* left = audio->buffer.getReadPointer(0);
    // Mono audio uses the one channel for both sides; the equal pointers later spare a second
    // resampling.
    const float* right = audio->buffer.getNumChannels() >= 2 ? audio->buffer.getReadPointer(1) : left;

    // Engine1 takes the audio at its own rate; the other modes need 44100 Hz.
    if (rate == 44100.0 || mode == AnalysisMode::Engine1)
    {
        input.leftSamples = left;
        input.rightSamples = right;
        input.frames = frames;
        return cancelled && cancelled() ? PrepareStatus::Cancelled : PrepareStatus::Ready;
    }

    input.left = resample(left, frames, rate, 44100.0);
    if (cancelled && cancelled())
        return PrepareStatus::Cancelled;
    if (right != left)
        input.right = resample(right, frames, rate, 44100.0);
    input.leftSamples = input.left.data();
    input.rightSamples = right != left ? input.right.data() : input.left.data();
    // The count after resampling: one second at 48000 Hz shrinks to about 44100 frames.
    input.frames = input.left.size();
    input.resampled = true;
    return cancelled && cancelled() ? PrepareStatus::Cancelled : PrepareStatus::Ready;
}

juce::String cacheKeyPrefix(const EngineFiles& engine, bool single, double sampleRate, bool classic)
{
    if (!single)
        return juce::String(engine.stemsHash);
    if (classic)
        return "single";
    // Engine1 input is not resampled, so the rate is part of its key: equal samples at 44100 and
    // 48000 Hz must not share a result.
    return "opening-v1-rc1-" + juce::String(engine.singleSet) + "-"
           + juce::String(static_cast<juce::int64>(std::llround(sampleRate)));
}

int workerThreads(int option, int processors)
{
    if (option > 0)
        return option;
    // Half the processors, held between 2 and 8: 2 give 2, 12 give 6 and 32 give 8.
    return std::clamp(processors / 2, 2, 8);
}

juce::StringArray workerCommandLine(const EngineFiles& engine, const juce::File& inputWav,
                                    const juce::File& analysisFile, int threads, const juce::File& cancelFile,
                                    bool single, const juce::File& stemsFolder, bool classic)
{
    juce::StringArray arguments;
    // Name and value go in as separate arguments, so paths with spaces need no quoting.
    const auto option = [&arguments](const char* name, const juce::String& value) {
        arguments.add(name);
        arguments.add(value);
    };
    arguments.add(engine.worker.getFullPathName());
    option("--in", inputWav.getFullPathName());
    option("--out", analysisFile.getFullPathName());
    option("--stem-model", engine.stemsModel.getFullPathName());
    option("--note-model", engine.noteFolder.getFullPathName());
    option("--threads", juce::String(threads));
    option("--cancel-file", cancelFile.getFullPathName());
    option("--parent-pid", juce::String(static_cast<juce::int64>(::getpid())));
    if (single)
    {
        arguments.add("--single");
        if (!classic)
            arguments.add("--engine1");
    }
    else
    {
        option("--stems-dir", stemsFolder.getFullPathName());
    }
    return arguments;
}

} // namespace nurvo::engine
