/*
 * Puts level 0 to the register table's doubt in stages of rising cost. Its two halves in list
 * order are judged on the existing observation, and one doubting half settles the answer.
 * Otherwise the higher-pitched half must doubt before raised copies of the waveform are analysed,
 * and one doubting copy is then enough.
 */
#include "engine1/decisions/selection/OctaveCorrection.h"

#include "engine1/decisions/features/SelectionFeatures.h"
#include "engine1/decisions/notes/NoteLists.h"

#include <algorithm>

namespace nurvo::engine1
{

std::int32_t octaveCorrection(const TreeTable& registerTable, const Waveform& waveform,
                              const Observation& observation, const std::vector<Note>& level0,
                              const Reanalysis& reanalyse)
{
    const std::size_t n = level0.size();
    const std::size_t half = n / 2;
    const auto doubts = [&](const Observation& evidence, const std::vector<Note>& notes)
    { return registerDoubt(registerTable, evidence, notes); };

    bool doubt = false;
    if (half >= 4)
        doubt = doubts(observation, std::vector<Note>(level0.begin(), level0.begin() + half));
    // The odd note falls here: 7 notes split into 3 and 4, so this half is judged although the
    // first is too small.
    if (!doubt && n - half >= 4)
        doubt = doubts(observation, std::vector<Note>(level0.begin() + half, level0.end()));

    std::vector<Note> top = level0;
    std::stable_sort(top.begin(), top.end(), [](const Note& a, const Note& b) { return a.pitch < b.pitch; });
    top.erase(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(half));
    const bool topDoubts = !doubt && top.size() >= 4 && doubts(observation, sorted(std::move(top)));

    if (topDoubts)
        for (const PitchRaise& raise : pitchRaises)
        {
            const double ratio = static_cast<double>(raise.p) / raise.q;
            std::vector<Note> raised;
            // The copy plays faster, so times shrink with it: at 3103:3483 a note at 10 s moves to
            // about 8.91 s.
            for (const Note& note : level0)
                if (note.pitch + raise.semitones <= 96)
                    raised.push_back({note.start * ratio, note.end * ratio, note.pitch + raise.semitones});
            // Of 20 notes 15 must survive, of 5 notes 4; testing this first spares a re-analysis.
            if (static_cast<double>(raised.size()) < std::max(0.75 * static_cast<double>(n), 4.0))
                continue;
            const Observation again = reanalyse(resampleWaveform(waveform, raise.p, raise.q, 8.0));
            if (doubts(again, raised))
            {
                doubt = true;
                break;
            }
        }
    return doubt ? -12 : 0;
}

} // namespace nurvo::engine1
