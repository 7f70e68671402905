/*
 * Estimates the musical key of a set of notes and answers questions about a given key. detectKey
 * sums note lengths per pitch class, then scores that histogram against the major and minor
 * profile at each tonic through keyCorrelation and keeps the best score. Pitches and tonics are
 * reduced by pitchClass before they index a table.
 */
#include "plugin/edit/Key.h"

#include <array>
#include <cmath>

namespace nurvo::edit
{
namespace
{

// Probe-tone profiles by scale degree above the tonic.
constexpr PitchClassTotals majorProfile{6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr PitchClassTotals minorProfile{6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

constexpr std::array<bool, 12> majorScale{true, false, true, false, true, true, false, true, false, true, false, true};
constexpr std::array<bool, 12> minorScale{true, false, true, true, false, true, false, true, true, false, true, false};

constexpr std::array<const char*, 12> noteNames{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

int pitchClass(int value)
{
    // The remainder of a negative value is negative in C++, so 12 is added: -1 becomes 11.
    return ((value % 12) + 12) % 12;
}

double mean(const PitchClassTotals& values)
{
    double sum = 0.0;
    for (double value : values)
        sum += value;
    return sum / 12.0;
}

} // namespace

std::optional<Key> keyFromChoice(int choice)
{
    // Choice 4 gives index 3, so tonic 1 and minor: C# min.
    const int index = choice - 1;
    if (index < 0 || index > 23)
        return std::nullopt;
    return Key{index / 2, index % 2 == 1};
}

std::string keyName(const Key& key)
{
    return std::string(noteNames[static_cast<std::size_t>(pitchClass(key.tonic))]) + (key.minor ? " min" : " maj");
}

bool inScale(const Key& key, int pitch)
{
    const auto degree = static_cast<std::size_t>(pitchClass(pitch - key.tonic));
    return key.minor ? minorScale[degree] : majorScale[degree];
}

double keyCorrelation(const PitchClassTotals& totals, const PitchClassTotals& profile, int tonic)
{
    const double mx = mean(totals);
    const double my = mean(profile);
    double sxx = 0.0;
    double syy = 0.0;
    double sxy = 0.0;
    for (int k = 0; k < 12; ++k)
    {
        // The totals are read from the tonic upwards, so that k is a scale degree on both sides.
        const double x = totals[static_cast<std::size_t>(pitchClass(tonic + k))] - mx;
        const double y = profile[static_cast<std::size_t>(k)] - my;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
    }
    // Written as a negation so that a NaN variance also ends here instead of reaching the
    // division.
    if (!(sxx > 0.0) || !(syy > 0.0))
        return -2.0;
    return sxy / std::sqrt(syy * sxx);
}

std::optional<Key> detectKey(const std::vector<const Notes*>& lists)
{
    PitchClassTotals totals{};
    int counted = 0;
    for (const Notes* list : lists)
    {
        if (list == nullptr)
            continue;
        for (const Note& note : *list)
        {
            if (!note.active)
                continue;
            totals[static_cast<std::size_t>(pitchClass(note.pitch))] += note.length;
            ++counted;
        }
    }
    if (counted < 4)
        return std::nullopt;

    // Lower than the -2 for flat totals, so the first candidate is always taken. The strict
    // comparison below keeps the earlier candidate on a tie, major before minor.
    double best = -3.0;
    Key result;
    for (int tonic = 0; tonic < 12; ++tonic)
        for (bool minor : {false, true})
        {
            const double score = keyCorrelation(totals, minor ? minorProfile : majorProfile, tonic);
            if (score > best)
            {
                best = score;
                result = Key{tonic, minor};
            }
        }
    return result;
}

} // namespace nurvo::edit
