// Engine 1.0's direct-form windowed-sinc resampling against the general resampler of the classic flow on the
// same audio, and a large reduced ratio against 2:1, whose cost should stay linear in the taps per output.
#include "bench/common/BenchTimer.h"
#include "engine/analysis/Resample.h"
#include "engine1/acoustic/Waveform.h"

#include <cmath>
#include <cstdio>
#include <numbers>

int main()
{
    using namespace nurvo;
    const std::size_t seconds = 30;
    std::vector<float> left(seconds * 44100), right(seconds * 44100);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 44100.0));
        right[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 659.3 * i / 44100.0));
    }
    std::vector<float> mono(left.size());
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (left[i] + right[i]);

    const double general = bench::bestSeconds(3, [&] { (void)resample(mono.data(), mono.size(), 44100.0, 22050.0); });
    const double waveform = bench::bestSeconds(3, [&] {
        (void)engine1::makeWaveform({left.data(), right.data()}, left.size(), 44100);
    });
    bench::report("makeWaveform 30 s stereo 44.1k", waveform, "general resample 44.1k->22.05k", general);

    const auto input = engine1::makeWaveform({left.data(), right.data()}, left.size(), 44100);
    const double doubling = bench::bestSeconds(3, [&] { (void)engine1::resampleWaveform(input, 2, 1, 5.0); });
    const double selection = bench::bestSeconds(3, [&] { (void)engine1::resampleWaveform(input, 2797, 3524, 8.0); });
    // Per output sample the large ratio visits about 20 x 3524 / 2797 taps, 2:1 about 20 x 2 / 2.
    const double outputsLarge = static_cast<double>(input.size()) * 2797.0 / 3524.0;
    const double outputsDouble = static_cast<double>(input.size()) * 2.0;
    std::printf("expected ratio of multiply-adds (2797:3524 vs 2:1): %.3f\n",
                outputsLarge * 20.0 * 3524.0 / 2797.0 / (outputsDouble * 20.0 * 2.0 / 2.0));
    bench::report("resampleWaveform 2797:3524 (beta 8)", selection, "resampleWaveform 2:1 (beta 5)", doubling);
    return 0;
}
