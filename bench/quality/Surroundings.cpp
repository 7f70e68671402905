/*
 * Alters a stereo signal in place, either by running it through a network of delay lines or by
 * mixing in noise scaled to its peak. Both functions take the frame count from the left channel
 * and use it for the right one too, so the channels must come in equally long. Their variation
 * comes from the caller's generator, so the order of calls on a shared generator affects the
 * result.
 */
#include "bench/quality/Surroundings.h"

#include "bench/quality/Voices.h"
#include "testing/Noise.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nurvo::bench::quality
{

void addRoom(std::vector<float>& left, std::vector<float>& right, double reverberation, Random& random)
{
    constexpr std::size_t lines = 8;
    std::array<std::vector<double>, lines> delay;
    std::array<std::size_t, lines> position{};
    std::array<double, lines> feedback{}, damped{};
    for (std::size_t k = 0; k < lines; ++k)
    {
        // 23 to 54 ms, no two alike.
        const double seconds = 0.023 + 0.004 * static_cast<double>(k) + random.uniform(0.0, 0.003);
        const auto length = static_cast<std::size_t>(seconds * sampleRate);
        delay[k].assign(length, 0.0);
        // A line passes its content round once per `length` samples, and each pass must lose its
        // share of the 60 dB. With 0.5 s of reverberation a 25 ms line gets 10^-0.15, about 0.71,
        // and 20 passes make 0.001. The time must be above zero.
        feedback[k] = std::pow(10.0, -3.0 * static_cast<double>(length) / (reverberation * sampleRate));
    }
    const auto tail = static_cast<std::size_t>(reverberation * sampleRate);
    const std::size_t frames = left.size() + tail;
    left.resize(frames, 0.0f);
    right.resize(frames, 0.0f);
    // The lines' outputs mix through an orthogonal (Hadamard) matrix, so the network neither gains nor loses
    // apart from each line's feedback; a gentle low pass on each makes the high echoes die sooner.
    constexpr double scale = 0.35355339059327373; // 1 / sqrt(8)
    for (std::size_t i = 0; i < frames; ++i)
    {
        std::array<double, lines> out{};
        for (std::size_t k = 0; k < lines; ++k)
        {
            const double value = delay[k][position[k]];
            // The weights give unit gain at low frequencies, so the low end keeps the decay time
            // set by feedback; near half the sample rate the gain is about 0.54.
            damped[k] = 0.7 * value + 0.3 * damped[k];
            out[k] = damped[k] * feedback[k];
        }
        std::array<double, lines> mixed = out;
        // Three passes, with widths 1, 2 and 4, of sums and differences apply the matrix without
        // storing it. They raise the overall level by sqrt(8), which `scale` takes back.
        for (std::size_t width = 1; width < lines; width *= 2)
            for (std::size_t j = 0; j < lines; j += 2 * width)
                for (std::size_t m = j; m < j + width; ++m)
                {
                    const double a = mixed[m], b = mixed[m + width];
                    mixed[m] = a + b;
                    mixed[m + width] = a - b;
                }
        // Read before the echoes are added to this frame, so the wet signal enters the network
        // through the lines alone. In the tail the input is zero.
        const double input = 0.5 * (left[i] + right[i]);
        for (std::size_t k = 0; k < lines; ++k)
        {
            // Overwrites the slot just read, which comes round again after the line's full length.
            delay[k][position[k]] = input + mixed[k] * scale;
            position[k] = (position[k] + 1) % delay[k].size();
        }
        left[i] += static_cast<float>(0.5 * (out[0] + out[2] + out[4] + out[6]));
        right[i] += static_cast<float>(0.5 * (out[1] + out[3] + out[5] + out[7]));
    }
}

void addHiss(std::vector<float>& left, std::vector<float>& right, double belowPeakDb, Random& random)
{
    float peak = 0.0f;
    // The peak is shared by both channels, which keeps the hiss equal in them. A silent signal has
    // peak 0 and gets no hiss.
    for (const auto* channel : {&left, &right})
        for (const float s : *channel)
            peak = std::max(peak, std::fabs(s));
    const auto hiss = testing::steadyNoise(left.size(), 0.0, true, static_cast<std::uint32_t>(random.next()));
    // At -40 dB and a peak of 0.5 the gain is 0.005.
    const auto gain = static_cast<float>(peak * std::pow(10.0, belowPeakDb / 20.0));
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] += gain * hiss[i];
        right[i] += gain * hiss[i];
    }
}

} // namespace nurvo::bench::quality
