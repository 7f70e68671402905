/*
 * Follows the pitch of a whole recording by feeding a streaming tracker one hop at a time and
 * storing a frame for each push that yields one. Beforehand it may measure the loudest stretch of
 * the signal to decide whether a gate relative to that level applies; afterwards a pass over the
 * finished frames corrects octave jumps, which needs frames on both sides.
 */
#include "engine/analysis/PitchTracker.h"

#include <algorithm>
#include <cmath>

namespace nurvo
{

namespace
{

// Moves isolated octave errors back to the median of their voiced neighbours, or unvoices them.
void repairOctaves(std::vector<PitchFrame>& frames)
{
    // Medians are taken from this untouched copy, so one repair cannot influence the next.
    const std::vector<PitchFrame> original = frames;
    const auto count = static_cast<std::int64_t>(original.size());
    std::vector<float> neighbours;
    neighbours.reserve(9);
    for (std::int64_t i = 0; i < count; ++i)
    {
        const PitchFrame& current = original[static_cast<std::size_t>(i)];
        if (!current.voiced)
            continue;
        neighbours.clear();
        for (std::int64_t j = std::max<std::int64_t>(i - 4, 0); j <= std::min(i + 4, count - 1); ++j)
            if (original[static_cast<std::size_t>(j)].voiced)
                neighbours.push_back(original[static_cast<std::size_t>(j)].pitch);
        std::sort(neighbours.begin(), neighbours.end());
        // The frame itself is in the list, so it is never empty and a voiced frame without voiced
        // neighbours stays as it is. With an even number of entries this is the upper of the two
        // middle ones.
        const float median = neighbours[neighbours.size() / 2];
        if (!(std::fabs(current.pitch - median) > 6.0f))
            continue;
        // Shifts by whole octaves only. Pitch 72 against a median of 60 moves to 60 and its period
        // doubles; 67.5 would move to 55.5, still 4.5 semitones off, so that frame is unvoiced
        // instead.
        const float moved = current.pitch + 12.0f * std::round((median - current.pitch) / 12.0f);
        PitchFrame& repaired = frames[static_cast<std::size_t>(i)];
        if (std::fabs(moved - median) < 1.0f)
        {
            repaired.pitch = moved;
            repaired.period = current.period * std::exp2((current.pitch - moved) / 12.0f);
        }
        else
        {
            repaired.voiced = false;
            repaired.pitch = 0.0f;
        }
    }
}

} // namespace

float peakLevelDb(const float* samples, std::int64_t count, double sampleRate)
{
    // Blocks last 10 ms, 441 samples at 44100 Hz, and never fewer than 4 samples.
    const auto block = std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc(sampleRate * 0.01)), 4);
    if (samples == nullptr || count < block)
        return -200.0f;
    const std::int64_t blocks = count / block;
    std::vector<double> sums(static_cast<std::size_t>(blocks));
    std::vector<double> squares(static_cast<std::size_t>(blocks));
    for (std::int64_t b = 0; b < blocks; ++b)
    {
        double sum = 0.0, square = 0.0;
        for (std::int64_t i = b * block; i < (b + 1) * block; ++i)
        {
            const double value = samples[i];
            sum += value;
            square += value * value;
        }
        sums[static_cast<std::size_t>(b)] = sum;
        squares[static_cast<std::size_t>(b)] = square;
    }
    // Slides a window of four blocks, about 40 ms, one block at a time, reusing the block sums.
    // Samples after the last whole block are ignored, and with fewer than four blocks the result
    // stays at -200.
    double largest = 0.0;
    const auto span = static_cast<double>(4 * block);
    for (std::int64_t b = 0; b + 4 <= blocks; ++b)
    {
        double sum = 0.0, square = 0.0;
        for (std::int64_t k = b; k < b + 4; ++k)
        {
            sum += sums[static_cast<std::size_t>(k)];
            square += squares[static_cast<std::size_t>(k)];
        }
        // Mean square minus squared mean is the variance, so a constant offset adds no level. A
        // full-scale sine gives 0.5, about -3 dB.
        const double mean = sum / span;
        largest = std::max(largest, square / span - mean * mean);
    }
    return largest > 1e-20 ? static_cast<float>(10.0 * std::log10(largest)) : -200.0f;
}

PitchTrack trackPitch(const float* samples, std::int64_t count, double sampleRate, float minHz, float maxHz,
                      const std::atomic<bool>* cancel, const PitchSettings* settings)
{
    PitchTrack track;
    track.sampleRate = sampleRate;
    if (samples == nullptr || count <= 0 || !(sampleRate > 0.0))
        return track;

    PitchSettings tuning = settings != nullptr ? *settings : PitchSettings{};
    tuning.minHz = minHz;
    tuning.maxHz = maxHz;
    // A peak level already given in the settings is kept; measuring happens only when the relative
    // gate is on and the level is at or below -150.
    if (tuning.relativeGateDb > 0.0f && tuning.peakDb <= -150.0f)
        tuning.peakDb = peakLevelDb(samples, count, sampleRate);
    // The relative gate stays on only where it lies below the fixed one. With gateDb -50,
    // gateFloorDb -80, a peak of -20 and relativeGateDb 40, the larger bound is -60, so it stays;
    // with a peak of 0 the bound is -40 and it is switched off.
    if (tuning.peakDb > -150.0f && tuning.gateDb > std::max(tuning.gateFloorDb, tuning.peakDb - tuning.relativeGateDb))
        track.levelDb = tuning.peakDb;
    else
        tuning.relativeGateDb = 0.0f;

    PitchTracker tracker;
    tracker.configure(tuning, sampleRate);
    const std::int64_t hop = tracker.hopInputSamples();
    track.hop = static_cast<std::int32_t>(hop);
    const std::int32_t decimation = tracker.decimationFactor();
    track.frames.reserve(static_cast<std::size_t>(count / hop + 1));

    for (std::int64_t offset = 0; offset < count; offset += hop)
    {
        // Cancelling is tested every 64 hops and leaves a track without frames, though its sample
        // rate, hop and level are already set.
        if ((offset / hop) % 64 == 0 && cancel != nullptr && cancel->load())
        {
            track.frames.clear();
            return track;
        }
        if (!tracker.push(samples + offset, std::min(hop, count - offset)))
            continue;
        const float period = tracker.period();
        double latency = 0.0;
        // Dates the frame back from the newest input by half of window plus period, both in input
        // samples, plus 1.2 samples per decimation step when decimating. Window 512, decimation 4
        // and period 200 give 1124 + 4.8, so the position lies 1128 samples back.
        if (period > 0.0f)
            latency = ((static_cast<double>(tracker.window()) * decimation + period) * 0.5
                       + (decimation < 2 ? 0.0 : 1.2 * decimation))
                      / sampleRate;
        PitchFrame frame;
        frame.position = tracker.inputSamples() - static_cast<std::int64_t>(std::trunc(latency * sampleRate));
        frame.voiced = tracker.voiced();
        frame.pitch = frame.voiced ? static_cast<float>(12.0 * std::log2(tracker.frequency() / 440.0) + 69.0) : 0.0f;
        frame.period = period;
        frame.clarity = tracker.clarity();
        track.frames.push_back(frame);
    }

    repairOctaves(track.frames);
    return track;
}

} // namespace nurvo
