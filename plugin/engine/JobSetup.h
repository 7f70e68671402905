#pragma once

#include "engine/analysis/NoteDecoding.h"
#include "plugin/engine/EngineFiles.h"
#include "plugin/engine/EngineOptions.h"
#include "plugin/engine/SessionRecords.h"
#include "plugin/engine/StereoBuffer.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nurvo::engine
{

// Which of the three analyses a request asks for.
enum class AnalysisMode
{
    Multi,
    Classic, // Single with the C11 model
    Engine1, // Single with Engine 1.0
};

AnalysisMode analysisModeOf(const AnalysisRequest& request);

// The checked engine and the operating point its note model is decoded with.
struct CheckedEngine
{
    EngineFiles engine;
    NoteThresholds thresholds;
};

// The engine files for the mode, or the sentence that ends the job.
std::variant<CheckedEngine, std::string> checkEngine(const EngineOptions& options, AnalysisMode mode);

// The audio as the worker will get it: at 44,100 Hz (Engine 1.0: the source rate), both channels.
struct PreparedInput
{
    std::vector<float> left;
    std::vector<float> right; // empty when the left channel serves for both
    const float* leftSamples = nullptr;
    const float* rightSamples = nullptr;
    std::uint64_t frames = 0;
    double sourceRate = 0.0;
    bool resampled = false;

    StereoBuffer buffer() const { return {leftSamples, rightSamples, frames}; }
    void release(); // the worker's input file now holds the audio
};

enum class PrepareStatus
{
    Ready,
    Cancelled,
    Unreadable,
};

// Takes the rate from the decoded audio itself. `audio` must outlive the result (it may point into it).
PrepareStatus prepareInput(const DecodedAudio* audio, double requestSeconds, AnalysisMode mode,
                           const CancelTest& cancelled, PreparedInput& input);

// The mode part of the cache key.
juce::String cacheKeyPrefix(const EngineFiles& engine, bool single, double sampleRate, bool classic);

// The analysis cache key of the prepared audio, or nothing when cancelled while hashing.
std::optional<std::string> cacheKeyOf(const PreparedInput& input, const EngineFiles& engine, AnalysisMode mode,
                                      const CancelTest& cancelled);

// The worker's thread count: the option when above 0, else half the processors, 2 to 8.
int workerThreads(int option, int processors);

// nurvo-worker's argument vector, the program's absolute path first.
juce::StringArray workerCommandLine(const EngineFiles& engine, const juce::File& inputWav,
                                    const juce::File& analysisFile, int threads, const juce::File& cancelFile,
                                    bool single, const juce::File& stemsFolder, bool classic);

} // namespace nurvo::engine
