/*
 * Queues the opening pass where its conditions hold, and works through a pass's tiles up to its
 * budget per call. Each tile goes through features, an optional mask and the models before it is
 * blended into the pass's maps; preparedTiles keeps the position, so a later call resumes there.
 */
#include "engine1/acoustic/AcousticImpl.h"
#include "engine1/acoustic/OpeningPass.h"
#include "engine1/acoustic/TileGeometry.h"
#include "engine1/acoustic/TileMaps.h"

#include <algorithm>

namespace nurvo::engine1
{

void Acoustic::Impl::queueOpeningPass(std::vector<Pass>& queued, const std::vector<std::int16_t>& audio) const
{
    if (provider != directMlProvider || threads < 2 || audio.size() > longestHybridWaveform || !hasLoudStart(audio))
        return;
    Pass pass;
    pass.audio = openingWaveform(audio);
    pass.budget = 1;
    queued.push_back(std::move(pass));
}

void Acoustic::Impl::prepare(Pass& pass, int featureThreads)
{
    if (pass.budget <= 0)
        return;
    const std::int64_t T = tileCount(pass.audio.size());
    const std::int64_t F = frameCount(pass.audio.size());
    const auto m = static_cast<std::int64_t>(pass.audio.size());
    int computed = 0;
    std::vector<std::int16_t> tile(static_cast<std::size_t>(tiles::samples));
    while (pass.preparedTiles < T)
    {
        const std::int64_t first = pass.preparedTiles * tiles::hop;
        std::fill(tile.begin(), tile.end(), std::int16_t{0});
        // The last tile may reach past the audio: 200,000 samples give 2 tiles, the second with
        // 67,648 samples and zeros after them.
        const std::int64_t count = std::min(m - first, tiles::samples);
        std::copy_n(pass.audio.begin() + first, count, tile.begin());
        std::vector<float> features = harmonicFeatures(tile.data(), featureThreads);
        if (pass.variant != 0)
            applyVariantMask(features, static_cast<unsigned>(pass.variant));
        // The tensor borrows the memory of features, which must therefore outlive the model run.
        const Ort::Value spec = wrapTensor(cpuMemory, features.data(), features.size(), {1, 27, 690, 264});
        const std::vector<Ort::Value> outputs = runFused(spec, [] {});
        blendTile(pass.maps, outputs, pass.preparedTiles, T, F);
        ++pass.preparedTiles;
        if (++computed >= pass.budget)
            return;
    }
}

} // namespace nurvo::engine1
