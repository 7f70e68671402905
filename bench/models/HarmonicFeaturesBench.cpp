// harmonicFeatures per 8-second tile, against the 3 x 690 transforms it performs (fftInPlace alone) in the
// same run; also as a fraction of the tile's audio duration. Then the features shared among 2, 4 and 8
// threads against one thread, and toInt16 of a minute against the filter summed one output at a time.
#include "bench/common/BenchTimer.h"
#include "engine/analysis/HarmonicFeatures.h"

#include <algorithm>
#include <array>
#include <cmath>

int main()
{
    using namespace nurvo;
    std::vector<std::int16_t> tile(static_cast<size_t>(harmonic::tileSamples));
    for (size_t i = 0; i < tile.size(); ++i)
        tile[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 261.6 * static_cast<double>(i) / 22050.0)
                                            + 4000 * std::sin(2 * M_PI * 659.3 * static_cast<double>(i) / 22050.0));
    harmonicFilterbank(); // built once per process, not part of a tile

    volatile float sink = 0.0f;
    const double perTile = bench::bestSeconds(5, [&] { sink = harmonicFeatures(tile.data())[1000]; });
    std::vector<std::complex<double>> buffer(4096);
    const double transforms = bench::bestSeconds(5, [&] {
        for (const Resolution& resolution : harmonicFilterbank())
            for (int e = 0; e < harmonic::frames; ++e)
            {
                std::fill(buffer.begin(), buffer.end(), std::complex<double>(0.5, 0.0));
                fftInPlace(buffer.data(), resolution);
            }
    });
    bench::report("harmonicFeatures, one tile", perTile, "3 x 690 fftInPlace", transforms);
    std::printf("%-40s %10.4f x the tile's 8 s of audio\n", "  real-time factor", perTile / 8.0);
    for (const int threads : {2, 4, 8})
    {
        const double shared = bench::bestSeconds(5, [&] { sink = harmonicFeatures(tile.data(), threads)[1000]; });
        char name[64];
        std::snprintf(name, sizeof name, "harmonicFeatures, %d threads", threads);
        bench::report(name, shared, "one thread", perTile);
    }
    // The filter as the C11 path once ran it: each output's 41 products summed in turn.
    std::vector<float> minute(static_cast<size_t>(60 * 44100));
    for (size_t i = 0; i < minute.size(); ++i)
        minute[i] = static_cast<float>(0.5 * std::sin(0.01 * static_cast<double>(i)) + 0.1 * std::sin(0.37 * static_cast<double>(i)));
    // Any 41 taps time the same: a symmetric low-pass shape.
    std::array<float, 41> taps{};
    for (size_t k = 0; k < taps.size(); ++k)
        taps[k] = static_cast<float>(0.5 + 0.5 * std::cos(M_PI * (static_cast<double>(k) - 20.0) / 21.0)) / 21.0f;
    volatile std::int16_t sample = 0;
    const double blocked = bench::bestSeconds(5, [&] { sample = toInt16(minute.data(), minute.size())[12345]; });
    const double plain = bench::bestSeconds(5, [&] {
        std::vector<std::int16_t> out((minute.size() + 1) / 2);
        const auto count = static_cast<std::int64_t>(minute.size());
        for (std::int64_t j = 0; j < static_cast<std::int64_t>(out.size()); ++j)
        {
            float y = 0.0f;
            for (std::int64_t k = 0; k <= 40; ++k)
                if (const std::int64_t i = 2 * j + k - 20; i >= 0 && i < count)
                    y += taps[static_cast<size_t>(k)] * minute[static_cast<size_t>(i)];
            out[static_cast<size_t>(j)] = static_cast<std::int16_t>(std::clamp(std::nearbyint(y * 32768.0f), -32768.0f, 32767.0f));
        }
        sample = out[12345];
    });
    bench::report("toInt16, 60 s", blocked, "one output at a time", plain);
    return 0;
}
