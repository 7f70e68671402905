/*
 * Snaps note starts to a tempo grid in three passes over a scratch list. The first pass gives each
 * note a whole slot number and sorts by pitch, so that duplicates of a pitch and slot lie next to
 * each other and collapse into one. The second shortens notes that run into the next one of their
 * pitch, and the third sorts by time and rewrites the caller's vector.
 */
#include "engine/analysis/Quantize.h"

#include "engine/analysis/Errors.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace nurvo
{

double quantizeStepBeats(std::int32_t mode)
{
    static constexpr double steps[quantizeModeCount] = {0.0, 1.0, 0.5, 0.25, 0.125, 1.0 / 3.0, 1.0 / 6.0};
    return mode >= 0 && mode < quantizeModeCount ? steps[mode] : 0.0;
}

void quantize(std::vector<NoteEvent>& notes, double bpm, std::int32_t mode)
{
    const double stepBeats = quantizeStepBeats(mode);
    if (stepBeats == 0.0 || notes.empty())
        return;
    // Negated so that a NaN bpm is rejected too.
    if (!(bpm > 0.0))
        throw Error("nurvo::quantize: bpm must be positive");
    const double stepSeconds = stepBeats * 60.0 / bpm;

    struct Slotted
    {
        std::int64_t slot;
        double start;
        double end;
        std::int32_t pitch;
        float value;
        std::uint64_t position;
    };
    std::vector<Slotted> slotted;
    slotted.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const auto& note = notes[i];
        // At 120 bpm in mode 3 the step is 0.125 s, so a start of 0.30 s gives 2.4, slot 2, and
        // moves to 0.25 s.
        const auto slot = static_cast<std::int64_t>(std::llround(note.start / stepSeconds));
        const double start = static_cast<double>(slot) * stepSeconds;
        const double end = start + std::max(note.end - note.start, 0.01);
        slotted.push_back({slot, start, end, note.pitch, note.value, i});
    }

    // A NaN strength (from a map holding NaN) sorts as the weakest, so the order stays a strict one.
    auto strength = [](float value) { return std::isnan(value) ? -INFINITY : value; };
    std::sort(slotted.begin(), slotted.end(), [&](const Slotted& a, const Slotted& b) {
        const float aValue = strength(a.value);
        const float bValue = strength(b.value);
        // The strengths are swapped between the two sides, which puts the strongest note of a slot
        // first; equal strengths keep the earlier input note first.
        return std::tie(a.pitch, a.slot, bValue, a.position) < std::tie(b.pitch, b.slot, aValue, b.position);
    });
    // Keeps the first of each run, so it relies on the sort above.
    const auto kept = std::unique(slotted.begin(), slotted.end(), [](const Slotted& kept, const Slotted& next) {
        return kept.pitch == next.pitch && kept.slot == next.slot;
    });
    slotted.erase(kept, slotted.end());
    // Slots now rise strictly within a pitch, so checking neighbours is enough.
    for (std::size_t i = 1; i < slotted.size(); ++i)
        if (slotted[i - 1].pitch == slotted[i].pitch && slotted[i - 1].end > slotted[i].start)
            slotted[i - 1].end = slotted[i].start;

    std::sort(slotted.begin(), slotted.end(), [](const Slotted& a, const Slotted& b) {
        return std::tie(a.slot, a.pitch) < std::tie(b.slot, b.pitch);
    });
    notes.clear();
    for (const auto& note : slotted)
        notes.push_back({note.start, note.end, note.pitch, note.value});
}

} // namespace nurvo
