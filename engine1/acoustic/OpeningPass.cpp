/*
 * Tests the start of a waveform for loud samples and builds a copy of it with silence in front.
 */
#include "engine1/acoustic/OpeningPass.h"

#include <algorithm>
#include <cstdlib>

namespace nurvo::engine1
{
namespace
{

constexpr std::size_t loudStartSamples = 1764;

} // namespace

bool hasLoudStart(const Waveform& waveform)
{
    // A waveform shorter than 1,764 samples is tested whole, and an empty one gives false.
    const auto end =
        waveform.begin() + static_cast<std::ptrdiff_t>(std::min(waveform.size(), loudStartSamples));
    return std::any_of(waveform.begin(), end,
                       [](std::int16_t s) { return std::abs(static_cast<int>(s)) >= 128; });
}

Waveform openingWaveform(const Waveform& waveform)
{
    Waveform padded;
    padded.reserve(openingLead + waveform.size());
    padded.assign(openingLead, 0);
    padded.insert(padded.end(), waveform.begin(), waveform.end());
    return padded;
}

} // namespace nurvo::engine1
