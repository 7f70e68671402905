#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace nurvo
{

// The tuning of one tracking run; the defaults are the ones every caller uses.
struct PitchSettings
{
    float minHz = 75.0f;
    float maxHz = 1100.0f;
    float analysisRate = 12000.0f;
    float hopSeconds = 0.00267f;
    float peakThreshold = 0.88f;
    float octaveUpRatio = 0.9f;
    float halfPeriodMargin = 0.03f;
    float onsetClarity = 0.8f;
    float holdClarity = 0.6f;
    float gateDb = -55.0f;
    float jumpCents = 700.0f;
    std::int32_t jumpFrames = 4;
    float jumpKeepRatio = 0.9f;
    float fifthRatio = 0.9f;
    float fifthFloor = 0.75f;
    float residualShare = 0.1f;
    float windowFactor = 1.5f;
    float rationalMargin = 0.09f;
    float rationalValueRatio = 1.05f;
    float relativeGateDb = 34.0f;
    float gateFloorDb = -90.0f;
    float peakDb = -200.0f; // -150 or less: measured from the signal
};

struct PitchFrame
{
    std::int64_t position = 0; // input sample the frame describes; negative for the first frames
    float pitch = 0.0f;        // fractional MIDI number when voiced, else 0
    float period = 0.0f;       // input samples, of the most recent voiced frame
    float clarity = 0.0f;
    bool voiced = false;
};

struct PitchTrack
{
    double sampleRate = 0.0;
    std::int32_t hop = 0; // input samples per frame
    std::vector<PitchFrame> frames;
    float levelDb = -200.0f; // the loudest level when the gate followed the signal
};

// Streaming monophonic pitch tracker: judges each hop with the normalised square difference
// function on a decimated copy of the signal and refines the chosen period at the input rate.
// One thread; configure before the first push.
class PitchTracker
{
public:
    void configure(const PitchSettings& settings, double sampleRate);

    // Feeds the samples one by one; true when at least one frame was analysed during the block.
    bool push(const float* samples, std::int64_t count);

    float levelDb() const { return frameLevelDb; }
    float clarity() const { return frameClarity; }
    bool voiced() const { return frameVoiced; }
    std::int64_t inputSamples() const { return frameInputCount; }
    float period() const { return lastPeriod; }
    float frequency() const { return lastFrequency; }
    std::int32_t window() const { return frameWindow; }

    std::int32_t hopInputSamples() const { return hop * decimation; }
    std::int32_t decimationFactor() const { return decimation; }

private:
    struct Candidate
    {
        float lag = 0.0f;
        float value = 0.0f;
    };

    struct Biquad
    {
        float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        float z1 = 0, z2 = 0;
        float process(float x);
    };

    void analyseFrame();
    void computeNsdf(std::int32_t window);
    float nsdfAt(float position) const;
    float peakNear(float lag) const;
    bool isHalfPeriod(float lag) const;
    Candidate rationalMultiple(float lag, float value) const;
    Candidate redetectWithout(float stable, float lag);
    float refinePeriod(float lag, std::int32_t window);

    PitchSettings settings;
    double inputRate = 0.0;
    std::int32_t decimation = 1;
    double analysisRate = 0.0;
    std::int32_t hop = 1;
    std::int32_t minimumLag = 2;
    std::int32_t maximumLag = 0; // also the largest window
    std::int32_t frameLength = 0;
    float gateDb = -55.0f;

    float dcCoefficient = 0.0f;
    float previousInput = 0.0f;
    float previousOutput = 0.0f;
    Biquad lowPass[2];

    std::vector<float> fullRing;
    std::size_t fullMask = 0;
    std::vector<float> decimatedRing;
    std::size_t decimatedMask = 0;
    std::int64_t inputCount = 0;
    std::int64_t decimatedCount = 0;
    std::int32_t untilDecimated = 0;
    std::int32_t sinceFrame = 0;

    std::vector<float> frame;
    std::vector<float> energy; // energy[k] = sum of frame[0..k) squared
    std::vector<float> nsdf;
    std::vector<Candidate> candidates;
    std::vector<float> residual;
    std::vector<float> residualEnergy;
    std::vector<float> residualNsdf;
    std::vector<float> refineBuffer;

    float previousLag = 0.0f;
    std::int32_t framesSinceVoiced = 0;
    bool previousVoiced = false;
    float pendingLag = 0.0f;
    std::int32_t pendingCount = 0;
    bool pending = false;
    float stabilityLag = 0.0f;
    std::int32_t stabilityCount = 0;
    float stableLag = 0.0f;

    float frameLevelDb = -200.0f;
    float frameClarity = 0.0f;
    bool frameVoiced = false;
    std::int64_t frameInputCount = 0;
    float lastPeriod = 0.0f;
    float lastFrequency = 0.0f;
    std::int32_t frameWindow = 0;
};

// Tracks the whole signal, one frame per hop, then repairs isolated octave errors. minHz and maxHz
// override the settings (null for the defaults). A set cancel flag gives a track with no frames.
PitchTrack trackPitch(const float* samples, std::int64_t count, double sampleRate, float minHz, float maxHz,
                      const std::atomic<bool>* cancel, const PitchSettings* settings);

// The level of the loudest 40 ms of the signal in dB; -200 when there is none.
float peakLevelDb(const float* samples, std::int64_t count, double sampleRate);

} // namespace nurvo
