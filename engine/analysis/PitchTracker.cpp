/*
 * Turns a stream of samples into one pitch decision per hop. push removes DC, low-passes and
 * decimates the input into ring buffers, and each full hop runs analyseFrame, which scores every
 * lag, collects peaks as candidates and passes one choice through a chain of octave, fifth and
 * leftover-tone checks. The lag, pending and stability state carried from earlier frames steers
 * those checks and the voicing thresholds, so frames must be analysed in order. Lags are counted
 * in decimated samples until refinePeriod converts the winner to input samples. configure sizes
 * every buffer and clears all state, so it has to run before push.
 */
#include "engine/analysis/PitchTracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nurvo
{

namespace
{

// Peaks are collected from short lags to long, so when a list is full it is the longest lags that
// are left out.
constexpr std::size_t maximumCandidates = 48;
constexpr std::size_t maximumResidualCandidates = 24;

// Ring sizes are powers of two so that a position can be wrapped with a mask; 1313 gives 2048, and
// 0 gives 1.
std::size_t powerOfTwoAtLeast(std::size_t value)
{
    std::size_t size = 1;
    while (size < value)
        size <<= 1;
    return size;
}

// The correlation sums dominate the tracker's cost, so they run four lanes wide.
float dotProduct(const float* a, const float* b, std::int32_t count)
{
    // The index is shared with the tail loop at the end, which adds the products left over when
    // count is not a multiple of the block size. A count of zero returns 0.
    std::int32_t i = 0;
#if defined(__SSE2__)
    __m128 sum0 = _mm_setzero_ps();
    __m128 sum1 = _mm_setzero_ps();
    for (; i + 8 <= count; i += 8)
    {
        // The loads are unaligned because callers pass pointers at arbitrary lags into their
        // buffers.
        sum0 = _mm_add_ps(sum0, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
        sum1 = _mm_add_ps(sum1, _mm_mul_ps(_mm_loadu_ps(a + i + 4), _mm_loadu_ps(b + i + 4)));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, _mm_add_ps(sum0, sum1));
    float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#else
    float partial[4] = {};
    for (; i + 4 <= count; i += 4)
        for (int j = 0; j < 4; ++j)
            partial[j] += a[i + j] * b[i + j];
    float sum = (partial[0] + partial[1]) + (partial[2] + partial[3]);
#endif
    for (; i < count; ++i)
        sum += a[i] * b[i];
    return sum;
}

float octavesBetween(float a, float b)
{
    return std::fabs(std::log2(a / b));
}

// Parabolic refinement of a peak at index c of values; returns the offset and adjusts value.
float parabolicOffset(float before, float at, float after, float& value)
{
    // Only a downward curve has a peak to refine; a flat or rising one keeps offset 0 and the
    // middle value, which also avoids dividing by zero. With 0.80, 0.90, 0.86 the curvature is
    // -0.14, the offset about 0.21 and the value about 0.903.
    const float curvature = before - 2.0f * at + after;
    float offset = 0.0f;
    if (curvature < 0.0f)
        offset = std::clamp((before - after) * 0.5f / curvature, -0.5f, 0.5f);
    value = at - (before - after) * 0.25f * offset;
    return offset;
}

} // namespace

// Transposed direct form II with two state values. z1 has to take the old z2 before z2 is
// overwritten, so the order of the updates matters.
float PitchTracker::Biquad::process(float x)
{
    const float y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

// Derives all sizes from the settings and discards every trace of an earlier run. At 48000 Hz with
// the default settings this gives decimation 4, lags from 10 to 162, a frame of 324 decimated
// samples and a hop of 32, which is 128 input samples.
void PitchTracker::configure(const PitchSettings& newSettings, double sampleRate)
{
    settings = newSettings;
    inputRate = sampleRate;
    // Decimation is a whole number, so the real analysis rate can differ from the requested one:
    // 44100 / 12000 rounds to 4 and gives 11025 Hz. Later code has to use the analysisRate member,
    // not the setting.
    decimation = std::max<std::int32_t>(static_cast<std::int32_t>(std::lround(sampleRate / settings.analysisRate)), 1);
    analysisRate = sampleRate / decimation;

    const auto longestPeriod = static_cast<std::int32_t>(std::ceil(analysisRate / settings.minHz));
    maximumLag = longestPeriod + 2;
    // Twice maximumLag, so that the largest window delayed by the largest lag still starts at or
    // after index 0 of the frame.
    frameLength = 2 * (longestPeriod + 2);
    minimumLag = static_cast<std::int32_t>(std::floor(analysisRate / settings.maxHz));
    // A lower bound of 2 leaves each accepted peak a left neighbour other than lag 0, whose score
    // is the trivial maximum.
    if (minimumLag < 3)
        minimumLag = 2;
    hop = std::max<std::int32_t>(static_cast<std::int32_t>(std::lround(settings.hopSeconds * analysisRate)), 1);
    // The relative gate applies only when a measured peak level was supplied: a peak of -20 dB
    // with a 34 dB range gates at -54 dB, and never below gateFloorDb. Otherwise the fixed gate is
    // used.
    gateDb = settings.relativeGateDb > 0.0f && settings.peakDb > -150.0f
                 ? std::max(settings.gateFloorDb, settings.peakDb - settings.relativeGateDb)
                 : settings.gateDb;

    // Coefficient of a one-pole high-pass at 30 Hz, which push applies to each sample before
    // anything is stored.
    dcCoefficient = static_cast<float>(std::exp(-2.0 * std::numbers::pi * 30.0 / sampleRate));
    previousInput = 0.0f;
    previousOutput = 0.0f;
    // Decimated by 4 from 48000 Hz, the cutoff is 4800 Hz, below the 6000 Hz above which content
    // would fold back into the decimated signal.
    const double cutoff = std::min(0.45 * sampleRate, 0.4 * analysisRate);
    const double omega = 2.0 * std::numbers::pi * cutoff / sampleRate;
    const double cosine = std::cos(omega);
    const double sine = std::sin(omega);
    // Each value is 2Q for one section, since alpha is sine / (2Q); the two sections in series
    // form a fourth-order Butterworth low-pass.
    const double quality[2] = {1.0823922, 2.6131258};
    for (int section = 0; section < 2; ++section)
    {
        const double alpha = sine / quality[section];
        Biquad& filter = lowPass[section];
        filter = Biquad{};
        filter.b0 = static_cast<float>((1.0 - cosine) / 2.0 / (1.0 + alpha));
        filter.b2 = filter.b0;
        filter.b1 = static_cast<float>((1.0 - cosine) / (1.0 + alpha));
        filter.a1 = static_cast<float>(-2.0 * cosine / (1.0 + alpha));
        filter.a2 = static_cast<float>((1.0 - alpha) / (1.0 + alpha));
    }

    // Must hold at least as many samples as refineBuffer, which is filled from it in one go. The
    // decimated ring must likewise hold a whole frame. The zero fill matters too, because early
    // frames read slots that have not been written yet.
    fullRing.assign(powerOfTwoAtLeast(static_cast<std::size_t>((2 * maximumLag + 2) * decimation + 9)), 0.0f);
    fullMask = fullRing.size() - 1;
    decimatedRing.assign(powerOfTwoAtLeast(static_cast<std::size_t>(2 * longestPeriod + 5)), 0.0f);
    decimatedMask = decimatedRing.size() - 1;
    inputCount = 0;
    decimatedCount = 0;
    untilDecimated = decimation;
    sinceFrame = 0;

    frame.assign(static_cast<std::size_t>(frameLength), 0.0f);
    energy.assign(static_cast<std::size_t>(frameLength) + 1, 0.0f);
    nsdf.assign(static_cast<std::size_t>(maximumLag) + 1, 0.0f);
    candidates.clear();
    // Together with the size check before each push_back, this keeps the list from reallocating
    // while frames are analysed.
    candidates.reserve(maximumCandidates);
    residual.assign(static_cast<std::size_t>(frameLength), 0.0f);
    residualEnergy.assign(static_cast<std::size_t>(frameLength) + 1, 0.0f);
    residualNsdf.assign(static_cast<std::size_t>(frameLength) + 1, 0.0f);
    refineBuffer.assign(static_cast<std::size_t>(decimation * (2 * maximumLag + 2) + 8), 0.0f);

    previousLag = 0.0f;
    framesSinceVoiced = 0;
    previousVoiced = false;
    pendingLag = 0.0f;
    pendingCount = 0;
    pending = false;
    stabilityLag = 0.0f;
    stabilityCount = 0;
    stableLag = 0.0f;
    frameLevelDb = -200.0f;
    frameClarity = 0.0f;
    frameVoiced = false;
    frameInputCount = 0;
    lastPeriod = 0.0f;
    lastFrequency = 0.0f;
    frameWindow = 0;
}

// Blocks may have any length, since all counters persist between calls. When one block completes
// several frames, the accessors show only the last, so a caller that needs each frame should pass
// no more than hopInputSamples at a time.
bool PitchTracker::push(const float* samples, std::int64_t count)
{
    bool analysed = false;
    for (std::int64_t i = 0; i < count; ++i)
    {
        const float x = samples[i];
        const float y = dcCoefficient * (x - previousInput + previousOutput);
        previousInput = x;
        previousOutput = y;
        fullRing[static_cast<std::size_t>(inputCount) & fullMask] = y;
        ++inputCount;

        // The filter runs on every input sample, including those decimation drops, because its
        // state depends on all of them. With decimation 1 there is nothing to fold back and it is
        // bypassed.
        float filtered = y;
        if (decimation > 1)
            filtered = lowPass[1].process(lowPass[0].process(y));
        if (--untilDecimated > 0)
            continue;
        untilDecimated = decimation;
        decimatedRing[static_cast<std::size_t>(decimatedCount) & decimatedMask] = filtered;
        ++decimatedCount;
        if (++sinceFrame < hop)
            continue;
        sinceFrame = 0;
        analyseFrame();
        analysed = true;
    }
    return analysed;
}

// Compares the newest window samples with the same length taken lag samples earlier. The score is
// twice the product sum over the sum of both energies, so it lies between -1 and 1, and an exact
// repeat gives 1. The running sums in energy give each window's energy by one subtraction. Near
// silence scores 0, which yields no candidates.
void PitchTracker::computeNsdf(std::int32_t window)
{
    const std::int32_t n = frameLength;
    const float* x = frame.data();
    const float windowEnergy = energy[static_cast<std::size_t>(n)] - energy[static_cast<std::size_t>(n - window)];
    for (std::int32_t lag = 0; lag <= maximumLag; ++lag)
    {
        const float delayedEnergy = energy[static_cast<std::size_t>(n - lag)] - energy[static_cast<std::size_t>(n - lag - window)];
        const float denominator = delayedEnergy + windowEnergy;
        nsdf[static_cast<std::size_t>(lag)] =
            denominator > 1e-12f ? 2.0f * dotProduct(x + n - window, x + n - window - lag, window) / denominator : 0.0f;
    }
}

// Linear interpolation between whole lags. The position must lie between 0 and maximumLag; only
// the upper neighbour is clamped.
float PitchTracker::nsdfAt(float position) const
{
    const auto index = static_cast<std::int32_t>(std::floor(position));
    const float fraction = position - static_cast<float>(index);
    const std::int32_t next = std::min(index + 1, maximumLag);
    return nsdf[static_cast<std::size_t>(index)] * (1.0f - fraction) + nsdf[static_cast<std::size_t>(next)] * fraction;
}

// Best score within 3 percent of lag, so that a multiple of a slightly wrong lag still meets its
// peak. It returns -2, which no real score can reach, when that range passes the usable lags;
// callers test for it with -1.5.
float PitchTracker::peakNear(float lag) const
{
    const auto top = static_cast<float>(maximumLag - 1);
    if (lag * 1.03f > top)
        return -2.0f;
    float best = -2.0f;
    for (int step = -3; step <= 3; ++step)
    {
        const float position = lag * (1.0f + 0.01f * static_cast<float>(step));
        const float value = position < 1.0f || position > top ? -2.0f : nsdfAt(position);
        best = std::max(best, value);
    }
    return best;
}

// If lag is half the true period, its even multiples fall on peaks and its odd ones between them.
// For a true period of 100 and a lag of 50, lags 100 and 200 score high while 50 and 150 score
// low. Two odd multiples are required, so a lag whose triple does not fit in the table always
// gives false.
bool PitchTracker::isHalfPeriod(float lag) const
{
    const auto top = static_cast<float>(maximumLag - 1);
    float evenSum = 0.0f, oddSum = 0.0f;
    int evenCount = 0, oddCount = 0;
    for (int multiple = 1; multiple <= 8; ++multiple)
    {
        const float position = static_cast<float>(multiple) * lag;
        if (position * 1.03f > top)
            break;
        const float value = peakNear(position);
        if (value < -1.5f)
            break;
        if (multiple % 2 == 0)
        {
            evenSum += value;
            ++evenCount;
        }
        else
        {
            oddSum += value;
            ++oddCount;
        }
    }
    return oddCount >= 2 && evenCount >= 1
           && evenSum / static_cast<float>(evenCount) - oddSum / static_cast<float>(oddCount) > settings.halfPeriodMargin;
}

// Looks for a longer candidate that stands in a small whole-number ratio to lag and explains the
// signal better. Each side is judged by its mean score over its own multiples, and the candidate
// with the widest margin above rationalMargin wins. A lag of 0 in the result means none did.
PitchTracker::Candidate PitchTracker::rationalMultiple(float lag, float value) const
{
    Candidate best;
    float bestMargin = settings.rationalMargin;
    for (const Candidate& candidate : candidates)
    {
        if (candidate.lag < 1.2f * lag || candidate.value < settings.rationalValueRatio * value)
            continue;
        const float ratio = candidate.lag / lag;
        int numerator = 0, denominator = 0;
        // Finds the ratio as k/j with the smallest j. A lag of 40 and a candidate of 60 give 1.5:
        // j = 1 fails because 2 is too far off, and j = 2 gives 3/2.
        for (int j = 1; j <= 4; ++j)
        {
            const auto k = static_cast<int>(std::lround(static_cast<float>(j) * ratio));
            if (k > j && k <= 8 && std::fabs(ratio - static_cast<float>(k) / static_cast<float>(j)) <= 0.025f * ratio
                && std::gcd(k, j) == 1)
            {
                numerator = k;
                denominator = j;
                break;
            }
        }
        if (numerator == 0)
            continue;

        float candidateSum = 0.0f;
        int candidateTerms = 0;
        for (int m = 1; m <= 4; ++m)
        {
            const float v = peakNear(static_cast<float>(m) * candidate.lag);
            if (v < -1.5f)
                break;
            candidateSum += v;
            ++candidateTerms;
        }
        float lagSum = 0.0f;
        int lagTerms = 0;
        for (int m = 1; m <= 3 * numerator; ++m)
        {
            // Multiples that both lags share say nothing about which is right, so they are left
            // out. With 3/2, m = 3 is skipped because 3 * 40 equals 2 * 60.
            if ((denominator * m) % numerator == 0)
                continue;
            const float v = peakNear(static_cast<float>(m) * lag);
            if (v < -1.5f)
                break;
            lagSum += v;
            ++lagTerms;
        }
        if (candidateTerms < 2 || lagTerms < 1)
            continue;
        const float margin = candidateSum / static_cast<float>(candidateTerms) - lagSum / static_cast<float>(lagTerms);
        if (margin > bestMargin)
        {
            bestMargin = margin;
            best = candidate;
        }
    }
    return best;
}

// Subtracts what the earlier stable period predicts and looks for a period in the remainder. When
// an old tone rings on under a new one, their sum repeats only at a common multiple: periods of 60
// and 40 repeat at 120, and with the 60 removed the 40 can be found. Every early exit returns lag
// 0, meaning the caller keeps its choice.
PitchTracker::Candidate PitchTracker::redetectWithout(float stable, float lag)
{
    const std::int32_t n = frameLength;
    const std::int32_t segment = maximumLag;
    const std::int32_t start = n - segment;
    const auto stableCeiling = static_cast<std::int32_t>(std::ceil(stable));
    if (!(stableCeiling + 1 < start))
        return {};

    // Reads the frame one stable period earlier, interpolating between samples. k must be greater
    // than stableCeiling, or the index would fall before the frame.
    const auto delayed = [&](std::int32_t k) {
        const float position = static_cast<float>(k) - stable;
        const auto index = static_cast<std::int32_t>(std::floor(position));
        const float fraction = position - static_cast<float>(index);
        return frame[static_cast<std::size_t>(index)] * (1.0f - fraction)
               + frame[static_cast<std::size_t>(index + 1)] * fraction;
    };

    float cross = 0.0f, fitted = 0.0f, own = 0.0f;
    for (std::int32_t k = start; k < n; ++k)
    {
        const float predicted = delayed(k);
        cross += frame[static_cast<std::size_t>(k)] * predicted;
        fitted += predicted * predicted;
        own += frame[static_cast<std::size_t>(k)] * frame[static_cast<std::size_t>(k)];
    }
    // Least-squares gain of the prediction, held between 0 and 1 so that the subtraction can
    // neither add the old tone nor remove more than one copy of it.
    const float gain = fitted > 1e-12f ? std::clamp(cross / fitted, 0.0f, 1.0f) : 0.0f;

    float residualPower = 0.0f;
    for (std::int32_t k = 0; k < n; ++k)
    {
        const float value = k > stableCeiling ? frame[static_cast<std::size_t>(k)] - gain * delayed(k) : 0.0f;
        residual[static_cast<std::size_t>(k)] = value;
        if (k >= start)
            residualPower += value * value;
    }
    // If the old period explains nearly all of the newest segment, what is left is too weak to
    // hold a second tone.
    if (residualPower < settings.residualShare * own)
        return {};

    // The first limit keeps the delayed segment clear of the leading residual samples that were
    // set to zero for want of a prediction. The second stops just past half of lag, because only a
    // half, third or quarter of it is accepted below.
    const std::int32_t lagLimit =
        std::min(n - segment - stableCeiling - 2, 1 + static_cast<std::int32_t>(std::trunc(0.55f * lag)));
    if (minimumLag + 1 >= lagLimit)
        return {};

    residualEnergy[0] = 0.0f;
    for (std::int32_t k = 0; k < n; ++k)
        residualEnergy[static_cast<std::size_t>(k) + 1] =
            residualEnergy[static_cast<std::size_t>(k)] + residual[static_cast<std::size_t>(k)] * residual[static_cast<std::size_t>(k)];
    const float windowEnergy = residualEnergy[static_cast<std::size_t>(n)] - residualEnergy[static_cast<std::size_t>(start)];
    for (std::int32_t tau = 0; tau <= lagLimit; ++tau)
    {
        const float denominator = windowEnergy + residualEnergy[static_cast<std::size_t>(n - tau)]
                                  - residualEnergy[static_cast<std::size_t>(start - tau)];
        residualNsdf[static_cast<std::size_t>(tau)] =
            denominator > 1e-12f
                ? 2.0f * dotProduct(residual.data() + start, residual.data() + start - tau, segment) / denominator
                : 0.0f;
    }

    std::vector<Candidate> found;
    std::int32_t tau = 0;
    while (tau <= lagLimit && residualNsdf[static_cast<std::size_t>(tau)] > 0.0f)
        ++tau;
    std::int32_t peakIndex = -1;
    for (; tau <= lagLimit; ++tau)
    {
        const float value = residualNsdf[static_cast<std::size_t>(tau)];
        if (value > 0.0f && (peakIndex < 0 || value > residualNsdf[static_cast<std::size_t>(peakIndex)]))
            peakIndex = tau;
        if ((value <= 0.0f || tau == lagLimit) && peakIndex >= 0)
        {
            if (peakIndex >= minimumLag && peakIndex < lagLimit && peakIndex > 0 && found.size() < maximumResidualCandidates)
            {
                float refined = 0.0f;
                const float offset = parabolicOffset(residualNsdf[static_cast<std::size_t>(peakIndex - 1)],
                                                     residualNsdf[static_cast<std::size_t>(peakIndex)],
                                                     residualNsdf[static_cast<std::size_t>(peakIndex + 1)], refined);
                found.push_back({static_cast<float>(peakIndex) + offset, refined});
            }
            peakIndex = -1;
        }
    }
    if (found.empty())
        return {};
    float largest = 0.0f;
    for (const Candidate& candidate : found)
        largest = std::max(largest, candidate.value);
    Candidate choice;
    for (const Candidate& candidate : found)
        if (candidate.value >= settings.peakThreshold * largest)
        {
            choice = candidate;
            break;
        }
    if (choice.lag <= 0.0f || choice.value < settings.onsetClarity)
        return {};
    // The new period must divide the joint one by 2, 3 or 4 within 3 percent. For a lag of 120 and
    // a choice of 40.5 the ratio is 2.96, which passes as 3.
    const float ratio = lag / choice.lag;
    const auto whole = static_cast<int>(std::lround(ratio));
    if (whole < 2 || whole > 4 || !(std::fabs(ratio - static_cast<float>(whole)) < 0.03f * static_cast<float>(whole)))
        return {};
    return choice;
}

// Repeats the comparison at the input rate, only around the lag already chosen, and returns a
// period in input samples. With decimation 4 and a lag of 54.5 it tests 213 to 223 around 218. It
// reads fullRing, which holds the signal before the low-pass.
float PitchTracker::refinePeriod(float lag, std::int32_t window)
{
    if (decimation == 1)
        return lag;
    const auto available = static_cast<std::int32_t>(refineBuffer.size());
    for (std::int32_t i = 0; i < available; ++i)
        refineBuffer[static_cast<std::size_t>(i)] =
            fullRing[static_cast<std::size_t>(inputCount - available + i) & fullMask];

    const std::int32_t referenceLength = window * decimation;
    const std::int32_t referenceStart = available - referenceLength;
    const float* reference = refineBuffer.data() + referenceStart;
    const float referenceEnergy = dotProduct(reference, reference, referenceLength);
    const auto expected = static_cast<std::int32_t>(std::lround(static_cast<float>(decimation) * lag));
    const std::int32_t first = std::max(expected - decimation - 1, 1);
    // Bounded so that the longest delay still starts inside refineBuffer.
    const std::int32_t last = std::min(expected + decimation + 1, available - referenceLength);
    const std::int32_t lagCount = std::min(last - first + 1, 64);
    if (lagCount < 3)
        return static_cast<float>(decimation) * lag;

    float values[64];
    for (std::int32_t i = 0; i < lagCount; ++i)
    {
        const float* delayedWindow = reference - (first + i);
        const float delayedEnergy = dotProduct(delayedWindow, delayedWindow, referenceLength);
        const float denominator = referenceEnergy + delayedEnergy;
        values[i] = denominator > 1e-12f ? 2.0f * dotProduct(reference, delayedWindow, referenceLength) / denominator : 0.0f;
    }
    // The search skips both ends because the parabola needs a neighbour on each side. If the best
    // inner value is lower than a neighbour, the peak lies outside the range and the scaled coarse
    // lag is returned instead.
    std::int32_t best = 1;
    for (std::int32_t i = 2; i < lagCount - 1; ++i)
        if (values[i] > values[best])
            best = i;
    if (values[best] < values[best - 1] || values[best] < values[best + 1])
        return static_cast<float>(decimation) * lag;
    float ignored = 0.0f;
    const float offset = parabolicOffset(values[best - 1], values[best], values[best + 1], ignored);
    return static_cast<float>(first + best) + offset;
}

// The steps build on one another: energy must be filled before computeNsdf, the scores before the
// candidates, and the corrections come before the voicing test so that it judges the final choice.
// previousLag and previousVoiced still describe the preceding frame until the end.
void PitchTracker::analyseFrame()
{
    const std::int32_t n = frameLength;
    // Until a whole frame has arrived the position is negative; the unsigned cast and the mask map
    // it to slots that still hold zeros, so early frames are padded with silence.
    for (std::int32_t i = 0; i < n; ++i)
        frame[static_cast<std::size_t>(i)] =
            decimatedRing[static_cast<std::size_t>(decimatedCount - n + i) & decimatedMask];
    energy[0] = 0.0f;
    for (std::int32_t i = 0; i < n; ++i)
        energy[static_cast<std::size_t>(i) + 1] =
            energy[static_cast<std::size_t>(i)] + frame[static_cast<std::size_t>(i)] * frame[static_cast<std::size_t>(i)];

    // While a note is running the window follows its period, so changes show sooner than with the
    // full length: a previous lag of 54.5 gives 82 samples instead of 162. After more than two
    // unvoiced frames the full window returns.
    std::int32_t window = maximumLag;
    if (settings.windowFactor > 0.0f && previousLag > 0.0f && framesSinceVoiced <= 2)
        window = std::clamp(static_cast<std::int32_t>(std::ceil(settings.windowFactor * previousLag)),
                            std::min(2 * minimumLag + 8, maximumLag), maximumLag);
    frameWindow = window;

    const float windowEnergy = energy[static_cast<std::size_t>(n)] - energy[static_cast<std::size_t>(n - window)];
    const float level = 10.0f * std::log10(std::max(windowEnergy / static_cast<float>(window), 1e-12f));
    computeNsdf(window);

    candidates.clear();
    std::int32_t tau = 0;
    // Skips the lobe around lag 0, where any signal resembles itself.
    while (tau <= maximumLag && nsdf[static_cast<std::size_t>(tau)] > 0.0f)
        ++tau;
    std::int32_t peakIndex = -1;
    for (; tau <= maximumLag; ++tau)
    {
        const float value = nsdf[static_cast<std::size_t>(tau)];
        if (value > 0.0f && (peakIndex < 0 || value > nsdf[static_cast<std::size_t>(peakIndex)]))
            peakIndex = tau;
        // Each stretch of positive scores yields at most one candidate, its highest point. A
        // stretch still open at maximumLag is closed there, but a peak on that last lag is dropped
        // for lack of a right neighbour.
        if ((value <= 0.0f || tau == maximumLag) && peakIndex >= 0)
        {
            if (peakIndex >= minimumLag && peakIndex < maximumLag && peakIndex > 0
                && candidates.size() < maximumCandidates)
            {
                float refined = 0.0f;
                const float offset = parabolicOffset(nsdf[static_cast<std::size_t>(peakIndex - 1)],
                                                     nsdf[static_cast<std::size_t>(peakIndex)],
                                                     nsdf[static_cast<std::size_t>(peakIndex + 1)], refined);
                candidates.push_back({static_cast<float>(peakIndex) + offset, refined});
            }
            peakIndex = -1;
        }
    }

    Candidate chosen;
    if (!candidates.empty())
    {
        float largest = candidates.front().value;
        for (const Candidate& candidate : candidates)
            largest = std::max(largest, candidate.value);
        // Takes the first strong peak, not the highest, since multiples of the period score about
        // as well. With 0.95 at lag 50 and 0.97 at lag 100 the limit is 0.854, so 50 is chosen.
        for (const Candidate& candidate : candidates)
            if (candidate.value >= settings.peakThreshold * largest)
            {
                chosen = candidate;
                break;
            }
    }

    bool refined = false;
    // previousLag is tested as well because framesSinceVoiced also starts at 0, before anything
    // has been voiced.
    const bool recentlyVoiced = framesSinceVoiced <= 12 && previousLag > 0.0f;
    if (chosen.lag > 0.0f)
    {
        if (isHalfPeriod(chosen.lag))
        {
            for (const Candidate& candidate : candidates)
                if (std::fabs(candidate.lag - 2.0f * chosen.lag) < 0.04f * chosen.lag)
                {
                    chosen = candidate;
                    break;
                }
        }

        // Moves to half the lag when that peak is nearly as strong. The isHalfPeriod test keeps
        // this from undoing the doubling just above.
        for (const Candidate& candidate : candidates)
            if (candidate.lag < chosen.lag && std::fabs(2.0f * candidate.lag - chosen.lag) < 0.04f * chosen.lag
                && candidate.value >= settings.octaveUpRatio * chosen.value && !isHalfPeriod(candidate.lag))
            {
                chosen = candidate;
                break;
            }

        if (settings.rationalMargin > 0.0f)
        {
            const Candidate rational = rationalMultiple(chosen.lag, chosen.value);
            if (rational.lag > 0.0f)
            {
                chosen = rational;
                refined = true;
            }
        }

        // Holds a note against a sudden jump up by a fifth: with a previous lag of 90 and a choice
        // of 60, a strong enough peak near 90 is kept.
        if (recentlyVoiced && octavesBetween(previousLag, 1.5f * chosen.lag) < 0.05f
            && static_cast<float>(maximumLag - 1) > 1.5f * chosen.lag * 1.03f)
        {
            const Candidate* fifth = nullptr;
            for (const Candidate& candidate : candidates)
                if (std::fabs(candidate.lag - 1.5f * chosen.lag) < 0.04f * chosen.lag
                    && (fifth == nullptr || candidate.value > fifth->value))
                    fifth = &candidate;
            if (fifth != nullptr && fifth->value >= settings.fifthRatio * chosen.value
                && fifth->value >= settings.fifthFloor)
                chosen = *fifth;
        }

        // Runs only when the choice has left the last stable note by more than a semitone and is
        // long enough for half of it to be a valid lag. A rational correction takes precedence.
        if (!refined && stableLag > 0.0f && octavesBetween(chosen.lag, stableLag) > 1.0f / 12.0f
            && chosen.lag >= 2.0f * static_cast<float>(minimumLag))
        {
            const Candidate second = redetectWithout(stableLag, chosen.lag);
            // The old tone lowers the plain score at the new lag, so the higher of the two scores
            // is kept for the voicing test.
            if (second.lag > 0.0f)
                chosen = {second.lag, std::max(nsdfAt(second.lag), second.value)};
        }

        if (recentlyVoiced)
        {
            // About +1 means the lag doubled and -1 that it halved. A halving is only reversed
            // when the multiples also mark the new lag as a half period.
            const float octaves = std::log2(chosen.lag / previousLag);
            if (std::fabs(octaves - 1.0f) < 0.09f || (std::fabs(octaves + 1.0f) < 0.09f && isHalfPeriod(chosen.lag)))
                for (const Candidate& candidate : candidates)
                    if (octavesBetween(candidate.lag, previousLag) < 0.09f && candidate.value >= 0.85f * chosen.value)
                    {
                        chosen = candidate;
                        break;
                    }
        }
    }

    // Starting a note takes more clarity and level than holding one, which keeps the decision from
    // flickering near the limits.
    const float clarityThreshold = previousVoiced ? settings.holdClarity : settings.onsetClarity;
    const float levelThreshold = previousVoiced ? gateDb - 6.0f : gateDb;
    const bool voicedNow = chosen.lag > 0.0f && chosen.value >= clarityThreshold && level >= levelThreshold;

    if (voicedNow && recentlyVoiced)
    {
        if (octavesBetween(chosen.lag, previousLag) * 1200.0f > settings.jumpCents)
        {
            const Candidate* old = nullptr;
            for (const Candidate& candidate : candidates)
                if (octavesBetween(candidate.lag, previousLag) < 0.05f && (old == nullptr || candidate.value > old->value))
                    old = &candidate;
            // A large jump must repeat before it is accepted: for jumpFrames frames while the old
            // pitch still has a strong peak, otherwise for 2. With the default of 4, three frames
            // report the old pitch and the fourth switches.
            const std::int32_t needed =
                old != nullptr && old->value >= settings.jumpKeepRatio * chosen.value ? settings.jumpFrames : 2;
            if (pending && octavesBetween(chosen.lag, pendingLag) < 0.05f)
                ++pendingCount;
            else
            {
                pending = true;
                pendingLag = chosen.lag;
                pendingCount = 1;
            }
            // voicedNow is already settled, so a held frame stays voiced even if the old
            // candidate's own score is lower.
            if (pendingCount < needed)
                chosen = old != nullptr ? *old : Candidate{previousLag, chosen.value};
            else
            {
                pending = false;
                pendingCount = 0;
                pendingLag = 0.0f;
            }
        }
        else
        {
            pending = false;
            pendingCount = 0;
            pendingLag = 0.0f;
        }
    }

    frameLevelDb = level;
    frameClarity = chosen.value;
    frameVoiced = voicedNow;
    frameInputCount = inputCount;
    // Period and frequency change only on voiced frames, so during silence the accessors keep the
    // values of the last voiced one.
    if (voicedNow)
    {
        lastPeriod = refinePeriod(chosen.lag, window);
        lastFrequency = static_cast<float>(inputRate / lastPeriod);
        previousLag = chosen.lag;
        framesSinceVoiced = 0;
        // Each lag is compared with the first of the run, not the one before, so a slow glide ends
        // the run after 36 cents. Fifteen matching frames make that first lag the stable one,
        // which then outlives later runs until another is long enough.
        if (stabilityLag > 0.0f && octavesBetween(chosen.lag, stabilityLag) < 0.03f)
        {
            ++stabilityCount;
            if (stabilityCount >= 15)
                stableLag = stabilityLag;
        }
        else
        {
            stabilityLag = chosen.lag;
            stabilityCount = 1;
        }
    }
    else
    {
        stabilityLag = 0.0f;
        stabilityCount = 0;
        // The cap keeps the counter from overflowing in endless silence. After more than 120
        // unvoiced frames the stable lag is dropped, as an old tone is no longer expected under a
        // new one.
        framesSinceVoiced = std::min(framesSinceVoiced + 1, 1048576);
        if (framesSinceVoiced > 120)
            stableLag = 0.0f;
    }
    previousVoiced = voicedNow;
}

} // namespace nurvo
