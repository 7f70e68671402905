/*
 * Tests on the audio whether chosen stream-0 notes grow louder in their odd harmonics while they
 * sound. levelRise compares an early and a late window of one note and gives up on notes that are
 * too short, too low, too high, too weak or doubled at an octave. octaveAudioCheck says yes only
 * when at least four notes could be measured and their median rise is 3 dB or more.
 */
#include "engine1/decisions/selection/OctaveAudioCheck.h"

#include "engine1/acoustic/FrameSpectrum.h"
#include "engine1/decisions/notes/SelectionHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace nurvo::engine1
{
namespace
{

constexpr int transformSize = 8192;
constexpr double sampleRate = 22050.0;

struct WindowEnergy
{
    double odd = 0.0;
    double even = 0.0;
    double largest = 0.0; // the largest magnitude of all bins
};

WindowEnergy harmonicEnergy(FrameSpectrum& spectrum, const Waveform& waveform, std::int64_t start, int length,
                            double f0)
{
    const auto magnitudes = spectrum.magnitudes(waveform, start + length / 2, 0, transformSize / 2 + 1);
    WindowEnergy energy;
    energy.largest = *std::max_element(magnitudes.begin(), magnitudes.end());
    const auto lastBin = static_cast<double>(magnitudes.size() - 1);
    for (int k = 1; k <= 4; ++k)
    {
        // For 440 Hz the first harmonic lies at bin 163.5 with a reach of 2.9, so bins 161 to 166
        // are searched. The minimum reach of 2 bins keeps the search from becoming too narrow at
        // low frequencies.
        const double centre = k * f0 * transformSize / sampleRate;
        const double reach = std::max(0.018 * centre, 2.0);
        const auto first = static_cast<std::size_t>(std::max(std::ceil(centre - reach), 0.0));
        const auto last = static_cast<std::size_t>(std::min(std::floor(centre + reach), lastBin));
        double peak = 0.0;
        for (std::size_t bin = first; bin <= last; ++bin)
            peak = std::max(peak, magnitudes[bin]);
        (k % 2 == 1 ? energy.odd : energy.even) += peak * peak;
    }
    return energy;
}

double levelOf(const WindowEnergy& energy)
{
    // The lower bound keeps the logarithm finite when the odd harmonics are silent.
    return 20.0 * std::log10(std::max(std::sqrt(energy.odd), 0.000032768));
}

// Whether another stream-0 note at the unison or an octave sounds while this one does.
bool hasOctaveCompanion(const std::vector<Note>& notes, std::size_t position)
{
    const Note& note = notes[position];
    for (std::size_t other = 0; other < notes.size(); ++other)
    {
        if (other == position)
            continue;
        const Note& q = notes[other];
        // A remainder of zero covers the unison and octaves in both directions, as a negative
        // multiple of 12 gives zero too.
        if ((q.pitch - note.pitch) % 12 == 0 && q.end > note.start && note.end > q.start)
            return true;
    }
    return false;
}

// The late level minus the early one, or nothing when the note is not measured.
std::optional<double> levelRise(const Waveform& waveform, const std::vector<Note>& notes, std::size_t position)
{
    const Note& note = notes[position];
    const auto sampleCount = static_cast<std::int64_t>(waveform.size());
    const std::int64_t first = std::max<std::int64_t>(static_cast<std::int64_t>(std::nearbyint(note.start * sampleRate)), 0);
    const std::int64_t last =
        std::min<std::int64_t>(static_cast<std::int64_t>(std::nearbyint(std::min(note.start + 0.75, note.end) * sampleRate)), sampleCount);
    // One window is centred in each half of the stretch. A note at 0 s lasting 0.75 s or more
    // spans 16538 samples, so the 2048-sample windows start at 3110 and 11380.
    const std::int64_t half = (last - first) / 2;
    const std::int64_t length = std::min<std::int64_t>(half, 2048);
    if (length < 512 || hasOctaveCompanion(notes, position))
        return std::nullopt;
    const double f0 = 440.0 * std::pow(2.0, (note.pitch - 69) / 12.0);
    // The window must hold three periods of the fundamental, and the fourth harmonic must stay
    // below 10363.5 Hz. At the full 2048 samples this admits pitches 24 to 99.
    if (static_cast<double>(length) * f0 / sampleRate < 3.0 || 4.0 * f0 >= 10363.5)
        return std::nullopt;

    const std::int64_t margin = (half - length) / 2;
    FrameSpectrum spectrum(static_cast<int>(length), transformSize);
    const WindowEnergy early = harmonicEnergy(spectrum, waveform, first + margin, static_cast<int>(length), f0);
    // Both harmonic groups must come within 30 dB of the strongest bin in the early window. The
    // late window has no such test, so a note that dies away still counts, with a negative rise.
    const double floor = std::max(std::pow(10.0, -1.5) * early.largest, 0.032768);
    if (std::sqrt(std::min(early.even, early.odd)) < floor)
        return std::nullopt;
    const WindowEnergy late =
        harmonicEnergy(spectrum, waveform, last - margin - length, static_cast<int>(length), f0);
    return levelOf(late) - levelOf(early);
}

} // namespace

bool octaveAudioCheck(const Waveform& waveform, const Streams& streams, const IndexSet& positions)
{
    const auto& notes = streams[0];
    std::vector<double> rises;
    // The condition asks whether a value exists, so a measured rise of exactly 0 is kept.
    for (const std::int32_t position : positions)
        if (const auto rise = levelRise(waveform, notes, static_cast<std::size_t>(position)))
            rises.push_back(*rise);
    // The count is checked first, so median is not called on an empty list.
    return rises.size() >= 4 && median(rises) >= 3.0;
}

} // namespace nurvo::engine1
