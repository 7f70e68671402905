// harmonicFeatures per 8-second tile, against the 3 x 690 transforms it performs (fftInPlace alone) in the
// same run; also as a fraction of the tile's audio duration. Then the features shared among 2, 4 and 8
// threads against one thread.
#include "bench/common/BenchTimer.h"
#include "engine/analysis/HarmonicFeatures.h"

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
    return 0;
}
