/*
 * Finds attacks in the audio and gives each a spectral fingerprint. The rise in level between
 * short frames four hops apart forms a flux curve; its local maxima are thinned so that stronger
 * ones displace close weaker ones, and the rest must stand clear on both sides. Longer frames
 * around each remaining peak then give the fingerprint. Flux and fingerprints are shared among
 * threads with one FrameSpectrum per worker, while the peaks are picked from the finished curve.
 * Frame j stands for sample onsetHop * j throughout.
 */
#include "engine1/decisions/features/OnsetDetection.h"

#include "engine/analysis/SharedWork.h"
#include "engine1/acoustic/FrameSpectrum.h"
#include "engine1/decisions/notes/IntervalNotes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>

namespace nurvo::engine1
{
namespace
{

constexpr int fluxBins = 169;  // bins 1..169 of the 512-point frames
constexpr int printBins = 681; // bins 1..681 of the 2048-point frames
// Accepted peaks lie more than this many frames apart.
constexpr std::int64_t separation = 21;
constexpr std::int64_t fluxFramesPerBlock = 1024; // about 5 s of audio per piece of work

// Rounds up, so a last partial hop still has its frame; no samples give 0.
std::int64_t frameCount(std::size_t samples)
{
    return (static_cast<std::int64_t>(samples) + onsetHop - 1) / onsetHop;
}

// Walks from the peak towards one side until the flux has fallen 0.022 g below it (clear), or rises above it
// or the frames run out (not isolated).
bool clearOnSide(const std::vector<double>& flux, std::int64_t peak, std::int64_t step, double drop)
{
    const auto frames = static_cast<std::int64_t>(flux.size());
    const double top = flux[static_cast<std::size_t>(peak)];
    // Values equal to the peak keep the walk going. With a peak of 10 and a drop of 1, the values
    // 10, 9.6, 9 are clear at the third, while 10, 9.6, 10.2 are not isolated.
    for (std::int64_t k = peak; k >= 0 && k < frames; k += step)
    {
        const double value = flux[static_cast<std::size_t>(k)];
        if (value > top)
            return false;
        if (top - value >= drop)
            return true;
    }
    return false;
}

std::vector<double> normalised(std::vector<double> values)
{
    normalizeL2(values, 1e-9);
    return values;
}

// The flux of frames [first, end). Each frame is compared with the frame four hops earlier (nothing before
// frame 0), whose spectrum is computed again at the start of a block, so blocks may run on any thread.
void fluxFrames(FrameSpectrum& spectrum, const Waveform& waveform, std::int64_t first, std::int64_t end,
                std::vector<double>& flux)
{
    // Slot j % 4 holds frame j - 4 until frame j replaces it, so four slots are enough. A block
    // starting at 1024 first loads frames 1020 to 1023; the block at 0 keeps the zeros, so the
    // whole level of its first four frames counts as a rise.
    std::array<std::vector<double>, 4> ring;
    ring.fill(std::vector<double>(fluxBins, 0.0));
    for (std::int64_t j = std::max<std::int64_t>(0, first - 4); j < first; ++j)
        ring[static_cast<std::size_t>(j % 4)] = spectrum.magnitudes(waveform, onsetHop * j, 1, fluxBins + 1);
    for (std::int64_t j = first; j < end; ++j)
    {
        auto current = spectrum.magnitudes(waveform, onsetHop * j, 1, fluxBins + 1);
        auto& earlier = ring[static_cast<std::size_t>(j % 4)];
        double sum = 0.0;
        for (int k = 0; k < fluxBins; ++k)
        {
            // Both levels are rounded to single precision before the subtraction, while the sum is
            // kept in double. Changing either can shift the flux slightly, and onsetPeakFrames
            // compares its values for equality.
            const float rise = static_cast<float>(current[static_cast<std::size_t>(k)]) -
                               static_cast<float>(earlier[static_cast<std::size_t>(k)]);
            if (rise > 0.0f)
                sum += rise;
        }
        flux[static_cast<std::size_t>(j)] = sum;
        earlier = std::move(current);
    }
}

// The fingerprint of the attack at a flux peak; none when the rise is too small a part of the level after it.
std::optional<SpectralOnset> onsetAt(FrameSpectrum& spectrum, const Waveform& waveform,
                                     const std::vector<double>& flux, std::int64_t peak)
{
    // The offsets below are in samples: 1100 is about 50 ms, 660 about 30 ms and 1870 about 85 ms.
    const std::int64_t centre = onsetHop * peak;
    const auto before = spectrum.magnitudes(waveform, centre - 1100, 1, printBins + 1);
    auto after = spectrum.magnitudes(waveform, centre + 660, 1, printBins + 1);
    std::vector<double> rise(printBins);
    double riseSum = 0.0, afterSum = 0.0;
    for (std::size_t k = 0; k < rise.size(); ++k)
    {
        rise[k] = std::max(static_cast<float>(after[k]) - static_cast<float>(before[k]), 0.0f);
        riseSum += rise[k];
        afterSum += after[k];
    }
    // With a level sum of 100 a rise of 25 is rejected and one of 26 passes. Silence, 0 against 0,
    // is rejected as well. The late frame is computed only for attacks that pass.
    if (riseSum <= 0.25 * afterSum)
        return std::nullopt;
    auto late = spectrum.magnitudes(waveform, centre + 1870, 1, printBins + 1);

    std::vector<double> roots(printBins);
    for (std::size_t k = 0; k < rise.size(); ++k)
        roots[k] = std::sqrt(rise[k]);
    std::vector<double> print;
    print.reserve(4 * printBins);
    // The loop moves each vector out, so the roots and the sums must be taken before it. The order
    // of the parts fixes the layout of the 4 * 681 = 2724 features.
    for (auto* part : {&rise, &roots, &after, &late})
    {
        const auto unit = normalised(std::move(*part));
        print.insert(print.end(), unit.begin(), unit.end());
    }
    SpectralOnset onset;
    onset.timeMs = static_cast<std::int32_t>(std::nearbyint(static_cast<double>(centre) * 1000.0 / 22050.0));
    onset.strength = flux[static_cast<std::size_t>(peak)];
    onset.features = normalised(std::move(print));
    return onset;
}

} // namespace

std::vector<double> onsetFlux(const Waveform& waveform, int threads)
{
    const std::int64_t frames = frameCount(waveform.size());
    std::vector<double> flux(static_cast<std::size_t>(frames), 0.0);
    // Rounds up: 2500 frames make three blocks, the last of 452. Each block writes only its own
    // frames of flux, so the threads need no lock there.
    const auto blocks = static_cast<std::size_t>((frames + fluxFramesPerBlock - 1) / fluxFramesPerBlock);
    std::vector<FrameSpectrum> spectra;
    for (int worker = sharingThreads(blocks, threads); worker > 0; --worker)
        spectra.emplace_back(512, 512);
    shareWork(blocks, threads,
              [&](int worker, std::size_t block)
              {
                  const auto first = static_cast<std::int64_t>(block) * fluxFramesPerBlock;
                  fluxFrames(spectra[static_cast<std::size_t>(worker)], waveform, first,
                             std::min(frames, first + fluxFramesPerBlock), flux);
              });
    return flux;
}

std::vector<std::int64_t> onsetPeakFrames(const std::vector<double>& flux)
{
    const auto frames = static_cast<std::int64_t>(flux.size());
    // The strongest flux sets the scale for both thresholds below, so they follow the loudness of
    // the recording.
    const double g = flux.empty() ? 0.0 : *std::max_element(flux.begin(), flux.end());
    if (!(g > 0.0))
        return {};

    std::vector<std::int64_t> peaks;
    for (std::int64_t h = 1; h <= frames - 2;)
    {
        const double v = flux[static_cast<std::size_t>(h)];
        if (!(v > flux[static_cast<std::size_t>(h - 1)] && v >= 0.045 * g))
        {
            ++h;
            continue;
        }
        // A run of equal values counts as one peak at its middle, provided the flux falls after
        // it. For 1, 5, 5, 5, 2 h is 1, e is 3 and the peak is frame 2. The scan resumes after the
        // run, where a higher value can start a new candidate.
        std::int64_t e = h;
        while (e + 1 < frames && flux[static_cast<std::size_t>(e + 1)] == v)
            ++e;
        if (e + 1 < frames && v > flux[static_cast<std::size_t>(e + 1)])
            peaks.push_back((h + e) / 2);
        h = e + 1;
    }

    std::vector<std::int64_t> order = peaks;
    // Strongest first, so that a weaker peak gives way to a stronger one nearby; of equal peaks
    // the later is placed first.
    std::sort(order.begin(), order.end(),
              [&](std::int64_t a, std::int64_t b)
              {
                  const double fa = flux[static_cast<std::size_t>(a)], fb = flux[static_cast<std::size_t>(b)];
                  return fa != fb ? fa > fb : a > b;
              });
    std::set<std::int64_t> accepted;
    for (std::int64_t peak : order)
    {
        // Finds the first accepted peak from 21 frames before this one on; if that lies past 21
        // frames after it, none is near. Peaks at 100 and 121 keep only the stronger, peaks at 100
        // and 122 keep both.
        const auto nearby = accepted.lower_bound(peak - separation);
        if (nearby == accepted.end() || *nearby > peak + separation)
            accepted.insert(peak);
    }

    std::vector<std::int64_t> kept;
    const double drop = 0.022 * g;
    // The set yields the peaks in time order. These tests come after the thinning, so a peak that
    // fails here has already displaced its weaker neighbours.
    for (std::int64_t peak : accepted)
        if (peak >= 14 && peak + 23 < frames && clearOnSide(flux, peak, -1, drop) &&
            clearOnSide(flux, peak, 1, drop))
            kept.push_back(peak);
    return kept;
}

std::vector<SpectralOnset> detectOnsets(const Waveform& waveform, int threads)
{
    if (frameCount(waveform.size()) < onsetMinimumFrames)
        return {};
    const auto flux = onsetFlux(waveform, threads);
    const auto peaks = onsetPeakFrames(flux);
    std::vector<FrameSpectrum> spectra;
    for (int worker = sharingThreads(peaks.size(), threads); worker > 0; --worker)
        spectra.emplace_back(1536, 2048);
    // One slot per peak keeps the onsets in time order whichever worker finishes first; empty
    // slots are skipped afterwards.
    std::vector<std::optional<SpectralOnset>> found(peaks.size());
    shareWork(peaks.size(), threads,
              [&](int worker, std::size_t i)
              { found[i] = onsetAt(spectra[static_cast<std::size_t>(worker)], waveform, flux, peaks[i]); });
    std::vector<SpectralOnset> onsets;
    for (auto& onset : found)
        if (onset)
            onsets.push_back(std::move(*onset));
    return onsets;
}

} // namespace nurvo::engine1
