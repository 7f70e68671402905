/*
 * Describes one note by three separate vectors: its surroundings in a list, its best counterpart
 * of the same pitch in a list, and the spectrum at fractions and multiples of its frequency. The
 * two list functions share the overlap helper and scan the whole list, which need not be sorted.
 * Both divide by the length of the note, so its end must lie after its start.
 */
#include "engine1/decisions/features/NoteEvidenceFeatures.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <tuple>

namespace nurvo::engine1
{
namespace
{

// Seconds during which both notes sound; 0 when they only touch or lie apart.
double overlap(const Note& a, const Note& b)
{
    return std::max(std::min(a.end, b.end) - std::max(a.start, b.start), 0.0);
}

constexpr std::array<double, 13> profileRatios{0.125, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0,
                                               2.5,   3.0,  4.0, 5.0,  6.0, 7.0};
// Added to both the peak and the reference, which keeps the logarithm finite in silence: with all
// magnitudes 0 the level is 0 dB.
constexpr double levelFloor = 0.032768;

} // namespace

std::vector<double> contextFeatures(const std::vector<Note>& list, const Note& note)
{
    const double s = note.start, e = note.end;
    const std::int32_t p = note.pitch;
    int sounding = 0, together = 0, ofPitch = 0, soundingOfPitch = 0;
    std::int32_t lowest = 0, highest = 0;
    for (const Note& x : list)
    {
        // Chord notes struck up to 40 ms late count as sounding, and so do notes that ended less
        // than 25 ms before the onset.
        if (x.start <= s + 0.04 && x.end > s - 0.025)
        {
            // A count of 0 marks the first sounding note, which sets both bounds, so the count may
            // only be raised after these two lines.
            lowest = sounding == 0 ? x.pitch : std::min(lowest, x.pitch);
            highest = sounding == 0 ? x.pitch : std::max(highest, x.pitch);
            ++sounding;
            soundingOfPitch += x.pitch == p ? 1 : 0;
        }
        together += std::abs(x.start - s) <= 0.05 ? 1 : 0;
        ofPitch += x.pitch == p ? 1 : 0;
    }
    std::vector<double> features{e - s,
                                 static_cast<double>(sounding),
                                 static_cast<double>(together),
                                 sounding == 0 ? 0.0 : static_cast<double>(p - lowest),
                                 sounding == 0 ? 0.0 : static_cast<double>(p - highest),
                                 static_cast<double>(ofPitch),
                                 static_cast<double>(soundingOfPitch)};
    for (const std::int32_t offset : {-36, -24, -12, 12})
    {
        const Note* nearest = nullptr;
        std::tuple<double, double, double> nearestKey;
        for (const Note& x : list)
        {
            if (x.pitch != p + offset)
                continue;
            // The nearest onset wins; equal distances go to the shorter note, then to the smaller
            // overlap, and a full tie keeps the earlier one in the list.
            const std::tuple<double, double, double> key{std::abs(x.start - s), x.end - x.start,
                                                         overlap(x, note)};
            if (nearest == nullptr || key < nearestKey)
            {
                nearest = &x;
                nearestKey = key;
            }
        }
        if (nearest == nullptr)
        {
            // The onset distance is capped at 2 s below, so a missing pitch reads like one that is
            // far away.
            features.insert(features.end(), {2.0, 0.0, 0.0, 0.0});
            continue;
        }
        const double duration = nearest->end - nearest->start;
        const double shared = overlap(*nearest, note);
        // A note of 0.5 s that shares 0.4 s with a nearest note of 0.8 s gets the overlaps 0.8 and
        // 0.5. The bound of 0.001 avoids a division by zero.
        features.insert(features.end(), {std::min(std::abs(nearest->start - s), 2.0), std::min(duration, 2.0),
                                         shared / (e - s), shared / std::max(duration, 0.001)});
    }
    return features;
}

std::vector<double> matchFeatures(const std::vector<Note>& list, const Note& note)
{
    const double s = note.start, e = note.end;
    const Note* best = nullptr;
    double bestIou = 0.0, bestGaps = 0.0;
    for (const Note& x : list)
    {
        if (x.pitch != note.pitch || !(x.start < x.end))
            continue;
        const double shared = overlap(x, note);
        const double startGap = std::abs(x.start - s), endGap = std::abs(x.end - e);
        // A note without overlap can still match when its onset or its end is within 0.25 s. Its
        // IoU is then 0, and among such notes the smaller sum of gaps decides.
        if (shared == 0.0 && startGap > 0.25 && endGap > 0.25)
            continue;
        // The divisor runs from the earlier start to the later end, which is the union when the
        // notes overlap. 1.0 to 2.0 against 1.5 to 2.5 gives 0.5 / 1.5, about 0.33.
        const double iou = shared / (std::max(e, x.end) - std::min(s, x.start));
        const double gaps = std::min(startGap, 2.0) + std::min(endGap, 2.0);
        if (best == nullptr || iou > bestIou || (iou == bestIou && gaps < bestGaps))
        {
            best = &x;
            bestIou = iou;
            bestGaps = gaps;
        }
    }
    if (best == nullptr)
        return {0.0, 0.0, 0.0, 0.0, 2.0, 2.0, 0.0, 0.0};
    const Note& x = *best;
    const double shared = overlap(x, note);
    const double duration = x.end - x.start;
    return {shared / (e - s),
            shared / duration,
            shared / std::max(e - s, duration),
            bestIou,
            std::min(std::abs(x.start - s), 2.0),
            std::min(std::abs(x.end - e), 2.0),
            x.start <= s + 0.05 && x.end > s + 0.05 ? 1.0 : 0.0,
            x.start < e - 0.05 && x.end >= e - 0.05 ? 1.0 : 0.0};
}

std::vector<double> harmonicProfile(FrameSpectrum& spectrum, const Waveform& waveform, const Note& note)
{
    assert(spectrum.windowLength == 2048 && spectrum.fftSize == 8192);
    const double s = note.start;
    // The third time is 80 % into the note but at most 140 ms after its onset: 80 ms for a note of
    // 0.1 s, 140 ms for one of 1 s.
    const std::array<double, 3> times{s - 0.06, s + 0.045, s + std::min(0.8 * (note.end - s), 0.14)};
    std::array<std::vector<double>, 3> frames;
    for (std::size_t k = 0; k < frames.size(); ++k)
        frames[k] =
            spectrum.magnitudes(waveform, static_cast<std::int64_t>(std::round(times[k] * 22050.0)), 0, 4097);

    double loudest = 0.0;
    // Starts at 1 because the frame before the onset does not set the reference. Its levels can
    // therefore exceed 0 dB, up to the clamp at 20, while those of the other two cannot.
    for (std::size_t k = 1; k < frames.size(); ++k)
        for (double magnitude : frames[k])
            loudest = std::max(loudest, magnitude);
    const double reference = loudest + levelFloor;

    const double fundamental = 440.0 * std::pow(2.0, (note.pitch - 69) / 12.0);
    std::array<std::array<double, 13>, 3> levels{};
    for (std::size_t r = 0; r < profileRatios.size(); ++r)
    {
        const double f = fundamental * profileRatios[r];
        // A frequency out of range keeps level 0 in all three frames, so its rises are 0 too. For
        // pitch 21, at 27.5 Hz, the ratios up to 1.0 are skipped.
        if (f < 30.0 || f > 9000.0)
            continue;
        for (std::size_t k = 0; k < frames.size(); ++k)
        {
            double peak = 0.0;
            // Nine probes from 0.98 f to 1.02 f allow for tuning; at 440 Hz they cover bins 160 to
            // 167. The clamp keeps bin 0 out and the index inside the 4097 magnitudes.
            for (int j = 0; j <= 8; ++j)
            {
                const auto bin =
                    std::clamp<long long>(std::llround((0.98 + 0.005 * j) * f * 8192.0 / 22050.0), 1, 4096);
                peak = j == 0 ? frames[k][static_cast<std::size_t>(bin)]
                              : std::max(peak, frames[k][static_cast<std::size_t>(bin)]);
            }
            levels[k][r] = std::clamp(20.0 * std::log10((peak + levelFloor) / reference), -60.0, 20.0);
        }
    }

    std::vector<double> profile;
    profile.reserve(52);
    for (std::size_t r = 0; r < 13; ++r)
        profile.push_back(levels[1][r]);
    for (std::size_t r = 0; r < 13; ++r)
        profile.push_back(levels[2][r]);
    for (std::size_t r = 0; r < 13; ++r)
        profile.push_back(levels[1][r] - levels[0][r]);
    for (std::size_t r = 0; r < 13; ++r)
        profile.push_back(levels[2][r] - levels[1][r]);
    return profile;
}

} // namespace nurvo::engine1
