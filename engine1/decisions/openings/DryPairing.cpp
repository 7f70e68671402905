/*
 * Turns decodes of resampled audio into extra notes an octave above the native ones. mapRatioNotes
 * brings a pass back to the original time and pitch, and pairDry then adds a 2:1 note when a 3:2
 * note supports it. pairDryLazy puts two tests in front, so the pass callback is asked for 2:1
 * first, then perhaps for 3:2, or not at all. unreverseNotes makes the same kind of return trip
 * for a time-reversed pass.
 */
#include "engine1/decisions/openings/DryPairing.h"

#include "engine1/acoustic/Waveform.h"
#include "engine1/decisions/notes/NoteLists.h"

#include <algorithm>
#include <cmath>

namespace nurvo::engine1
{

namespace
{

double onMicroseconds(double seconds)
{
    return std::nearbyint(seconds * 1000000.0) / 1000000.0;
}

double durationOf(std::size_t sampleCount)
{
    return static_cast<double>(sampleCount) / waveformRate;
}

bool admissible(const std::vector<Note>& notes, const Note& q)
{
    return q.pitch >= 60 && q.start >= 0.1 && !conflictsWith(notes, q);
}

} // namespace

std::vector<Note> mapRatioNotes(const std::vector<Note>& notes, std::int32_t a, std::int32_t b,
                                std::int32_t shift, std::size_t sampleCount)
{
    const double latestEnd = durationOf(sampleCount) + 0.025;
    std::vector<Note> mapped;
    for (const auto& note : notes)
    {
        // The product with b is taken first, in double, so b / a is never an integer division.
        // With a = 3, b = 2 and shift = 7, pitch 60 from 1.5 to 3.0 s comes back as pitch 67 from
        // 1.0 to 2.0 s.
        const Note back{onMicroseconds(b * note.start / a), onMicroseconds(b * note.end / a),
                        note.pitch + shift};
        if (back.pitch >= 60 && back.pitch <= 108 && back.end <= latestEnd)
            mapped.push_back(back);
    }
    return sorted(std::move(mapped));
}

bool addDryNote(std::vector<Note>& notes, const Note& q)
{
    if (!admissible(notes, q))
        return false;
    notes.push_back(q);
    return true;
}

std::int32_t octaveBelowIndex(const std::vector<Note>& notes, const Note& q)
{
    std::int32_t found = -1;
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const Note& x = notes[i];
        if (x.pitch + 12 != q.pitch || !onsetsWithin(x, q, 50) || !(x.start < q.end) || !(x.end > q.start))
            continue;
        // A second match makes the partner ambiguous. The 0.1 s test waits until after the loop,
        // so an early note still counts towards that ambiguity.
        if (found >= 0)
            return -1;
        found = static_cast<std::int32_t>(i);
    }
    return found >= 0 && notes[static_cast<std::size_t>(found)].start >= 0.1 ? found : -1;
}

std::vector<Note> pairDry(const Modes& modes, const std::vector<Note>& pass21,
                          const std::vector<Note>& pass32, std::size_t sampleCount)
{
    std::vector<Note> out = modes.native;
    const auto fifths = mapRatioNotes(pass32, 3, 2, 7, sampleCount);
    const auto octaves = mapRatioNotes(pass21, 2, 1, 12, sampleCount);
    for (const auto& q : octaves)
    {
        const bool agreed = std::any_of(fifths.begin(), fifths.end(),
                                        [&q](const Note& fifth)
                                        { return fifth.pitch == q.pitch && onsetsWithin(fifth, q, 50); });
        // The list already holds the notes added before, so of two clashing octave notes the first
        // in sorted order stays.
        if (agreed)
            addDryNote(out, q);
    }
    return sorted(std::move(out));
}

std::vector<Note> pairDryLazy(const Modes& modes, const std::vector<Note>& guard, std::size_t sampleCount,
                              const RatioPass& ratioPass)
{
    const auto& native = modes.native;
    const bool guardedCandidate =
        std::any_of(native.begin(), native.end(),
                    [&guard](const Note& n)
                    {
                        // Pitches 48 to 96 are those whose octave lands in the 60 to 108 that
                        // mapRatioNotes keeps.
                        return n.start >= 0.1 && n.pitch >= 48 && n.pitch <= 96 &&
                               std::find(guard.begin(), guard.end(), n) != guard.end();
                    });
    if (!guardedCandidate)
        return native;

    const auto pass21 = ratioPass(2, 1);
    for (const auto& q : mapRatioNotes(pass21, 2, 1, 12, sampleCount))
    {
        const std::int32_t i = octaveBelowIndex(native, q);
        const std::int32_t j = octaveBelowIndex(guard, q);
        // i and j index different lists, so the notes themselves are compared. One hit is enough
        // to run the 3:2 pass, and pairDry then goes through the 2:1 notes afresh, including those
        // without a guarded partner.
        if (i >= 0 && j >= 0 && native[static_cast<std::size_t>(i)] == guard[static_cast<std::size_t>(j)] &&
            admissible(native, q))
            return pairDry(modes, pass21, ratioPass(3, 2), sampleCount);
    }
    return native;
}

std::vector<Note> unreverseNotes(const std::vector<Note>& notes, std::size_t sampleCount)
{
    const double duration = durationOf(sampleCount);
    std::vector<Note> forward;
    forward.reserve(notes.size());
    for (const auto& note : notes)
    {
        // Reversal swaps the two ends: in 10 s of audio a note from 2 to 3 s becomes 7 to 8 s. An
        // end past the audio would give a negative start, hence the clamp.
        const Note back{onMicroseconds(std::max(duration - note.end, 0.0)),
                        onMicroseconds(duration - note.start), note.pitch};
        if (back.start < back.end)
            forward.push_back(back);
    }
    return sorted(std::move(forward));
}

} // namespace nurvo::engine1
