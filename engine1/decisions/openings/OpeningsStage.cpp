/*
 * Builds the control list from the guard list, then extends it with quiet notes. resolveOpenings
 * runs the steps in order: pairGuard restores dropped notes, replaceByDrypair swaps octaves,
 * transferAdditions joins both results, and mergeSustained removes false re-attacks. The octave
 * offset between the control and native lists then links two pitch spaces: a control pitch minus
 * the offset is a decode pitch. The reverse pass must fill the Modes record before the quiet notes
 * are scored, since their features and the final witness test read the restored lists.
 */
#include "engine1/decisions/openings/OpeningsStage.h"

#include "engine1/acoustic/FrameSpectrum.h"
#include "engine1/decisions/notes/IntervalNotes.h"
#include "engine1/decisions/notes/NoteIndex.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/openings/OctaveReplacement.h"
#include "engine1/decisions/openings/QuietProposals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <unordered_map>

namespace nurvo::engine1
{

namespace
{

double duration(const Note& note) { return note.end - note.start; }

// Whether the time-reversed soft decode holds a note that matches q closely at pitch p.
bool reversedWitness(const PitchIndex& softRestored, std::int32_t p, const Note& q)
{
    for (const Note& r : softRestored.notesOf(p))
    {
        if (!(r.start < r.end))
            continue;
        // The overlap must reach 0.1 s and 60 percent of the longer note. For q from 1.00 to 1.50
        // s and r from 1.02 to 1.60 s it is 0.48 s, above 0.6 * 0.58 = 0.348. The limits sit a
        // hair off their round values so that floating-point error does not reject a borderline
        // note.
        const double shared = std::min(r.end, q.end) - std::max(r.start, q.start);
        if (shared >= 0.099999999 && shared >= 0.6 * std::max(duration(q), duration(r)) - 1e-9 &&
            std::abs(r.start - q.start) <= clashOnsetSeconds && std::abs(r.end - q.end) <= 0.150000001)
            return true;
    }
    return false;
}

// Whether a quiet proposal could come from some decode: a note the control list lacks at its shifted pitch
// whose own pitch has a risk4096 onset. Only then is the reversed pass worth running.
bool quietProposalHasOnset(const Modes& modes, const std::vector<Note>& control, std::int32_t s)
{
    const PitchIndex controlIndex(control);
    const PitchIndex risk(modes.risk4096);
    for (const auto* list : {&modes.native, &modes.soft, &modes.floor})
        for (const Note& x : *list)
        {
            // The control list is asked at the shifted pitch, but the risk4096 onsets at the
            // decode's own pitch.
            const std::int32_t p = x.pitch + s;
            if (x.start < 0.1 || duration(x) < 0.099999999 || !isOnKeyboard(p) ||
                controlIndex.clashes(p, x, clashOnsetSeconds))
                continue;
            if (risk.startsWithin(x.pitch, x.start, sameOnsetSeconds))
                return true;
        }
    return false;
}

// Whether at least two of the stream lists hold a note of the pitch starting within 0.05 s of the time.
bool backedByStreams(const std::array<PitchIndex, 3>& streams, std::int32_t pitch, double time)
{
    int backing = 0;
    for (const auto& stream : streams)
        backing += stream.startsWithin(pitch, time, 0.05) ? 1 : 0;
    return backing >= 2;
}

std::array<PitchIndex, 3> indexStreams(const GuardStreams& streams)
{
    return {PitchIndex(streams[0]), PitchIndex(streams[1]), PitchIndex(streams[2])};
}

} // namespace

std::vector<Note> checkAttacks(const std::vector<Note>& a, const std::vector<Note>& b)
{
    auto added = noteDifference(b, a);
    // The sizes add up only if b holds the whole of a. If a has 3 notes and b has 4 but lacks one
    // of them, 2 notes count as added, and 3 + 2 is not 4.
    if (a.size() + added.size() != b.size())
        throw std::runtime_error("lost attacks");
    return added;
}

std::optional<std::int32_t> findOctaveOffset(const std::vector<Note>& a, const std::vector<Note>& b,
                                             double tolerance)
{
    // This also keeps out the empty list, for which the four-fifths test below would hold at every
    // shift.
    if (a.size() < 4)
        return std::nullopt;
    const PitchIndex index(b);
    std::optional<std::int32_t> found;
    int qualifying = 0;
    for (const std::int32_t s : {0, -12, 12, -24, 24})
    {
        std::size_t matched = 0;
        for (const Note& x : a)
            matched += index.startsWithin(x.pitch - s, x.start, tolerance) ? 1 : 0;
        // Whole-number form of matched / size >= 0.8: 4 of 5 notes pass (20 >= 20), while 3 of 4
        // do not (15 < 16).
        if (5 * matched >= 4 * a.size())
        {
            found = s;
            ++qualifying;
        }
    }
    // When b doubles many notes at the octave, several shifts can qualify. The offset is then
    // ambiguous and none is given.
    return qualifying == 1 ? found : std::nullopt;
}

std::vector<Note> pairGuard(const std::vector<Note>& base, const std::vector<Note>& guard,
                            const GuardStreams& streams)
{
    // Walks the base list and pairs each note with one equal guard note, so duplicates are matched
    // one for one. A base note without a match is either restored on the evidence of the streams
    // or left out. The sorted copy is what the binary search needs.
    auto remaining = sorted(guard);
    std::vector<bool> taken(remaining.size(), false);
    std::size_t left = remaining.size();
    const PitchIndex baseIndex(base);
    const PitchIndex guardIndex(guard);
    const auto streamIndex = indexStreams(streams);

    std::vector<Note> paired;
    for (const Note& b : base)
    {
        // The first untaken equal note of the sorted guard list, as a multiset holds it.
        auto it = std::lower_bound(remaining.begin(), remaining.end(), b, notePrecedes);
        for (; it != remaining.end() && *it == b && taken[static_cast<std::size_t>(it - remaining.begin())]; ++it)
        {
        }
        if (it != remaining.end() && *it == b)
        {
            taken[static_cast<std::size_t>(it - remaining.begin())] = true;
            --left;
            paired.push_back(b);
            continue;
        }
        // A base note from the first 0.1 s may not be missing from the guard list; this stops the
        // stage instead of weighing stream evidence.
        if (b.start < 0.1)
            throw std::runtime_error("removed opening");
        // The guard list still has this pitch close by, so the attack is represented there and b
        // is not restored as a second one.
        if (guardIndex.startsWithin(b.pitch, b.start, 0.1))
            continue;

        const auto& samePitch = baseIndex.notesOf(b.pitch);
        // The count includes b itself, so 1 means that no other base note of the pitch starts
        // within 0.1 s.
        const auto near = std::count_if(samePitch.begin(), samePitch.end(),
                                        [&b](const Note& x) { return std::abs(x.start - b.start) <= 0.1; });
        bool octaveNearby = false;
        for (std::int32_t octave = -9; octave <= 9 && !octaveNearby; ++octave)
            if (octave != 0)
                octaveNearby = baseIndex.startsWithin(b.pitch + 12 * octave, b.start, 0.05);
        // Restoring needs an isolated attack: no close repeat, no octave starting with it, the
        // pitch present somewhere in the guard list, and two streams that hear it.
        if (near == 1 && !octaveNearby && !guardIndex.notesOf(b.pitch).empty()
            && backedByStreams(streamIndex, b.pitch, b.start))
            paired.push_back(b);
    }
    // Each match lowered the count, so a remainder means that the guard list holds a note the base
    // list does not.
    if (left != 0)
        throw std::runtime_error("guard contains unknown attack");
    return paired;
}

std::vector<Note> transferAdditions(const std::vector<Note>& guard, const std::vector<Note>& replace,
                                    const std::vector<Note>& paired)
{
    if (replace == guard)
        return paired;
    auto out = replace;
    // The paired list contains the whole guard list, so the difference is exactly the restored
    // notes. Each is tested against the replaced list and the restored notes already accepted.
    for (const Note& r : checkAttacks(guard, paired))
    {
        const bool clash = std::any_of(out.begin(), out.end(),
                                       [&r](const Note& x)
                                       {
                                           // The remainder is also 0 for equal pitches and for
                                           // negative multiples of 12, so unisons and octaves in
                                           // both directions count.
                                           const bool octaveNear = (x.pitch - r.pitch) % 12 == 0
                                                                   && std::abs(x.start - r.start) <= 0.1;
                                           const bool overlapping =
                                               x.pitch == r.pitch && r.end > x.start && r.start < x.end;
                                           return octaveNear || overlapping;
                                       });
        if (!clash)
            out.push_back(r);
    }
    return sorted(std::move(out));
}

std::vector<Note> mergeSustained(const std::vector<Note>& notes, const GuardStreams& streams)
{
    const auto s = findOctaveOffset(notes, streams[0], 0.05);
    if (!s)
        return notes;
    // The list cannot be empty here, because findOctaveOffset gives no shift for fewer than 4
    // notes.
    const double earliest =
        std::min_element(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.start < b.start; })
            ->start;
    // Notes starting up to this time are neither extended nor absorbed, which leaves the opening
    // attacks alone. With a first start at 0.40 s the limit is 0.55 s.
    const double lim = std::max(earliest + 0.15, 0.1);
    const auto streamIndex = indexStreams(streams);

    // Whether the streams hear no new onset at e but a note of the pitch held across it.
    const auto heardAsHeld = [&](const Note& e)
    {
        const std::int32_t p = e.pitch - *s;
        int held = 0;
        for (const auto& stream : streamIndex)
        {
            // A stream that hears its own onset here speaks for a real re-attack and gives no vote
            // for a held note.
            if (stream.startsWithin(p, e.start, 0.05))
                continue;
            const auto& group = stream.notesOf(p);
            held += std::any_of(group.begin(), group.end(),
                                [&e](const Note& w) { return w.start + 0.05 < e.start && e.start < w.end - 0.05; })
                        ? 1
                        : 0;
        }
        return held >= 2;
    };

    std::vector<Note> out;
    // Holds positions in the output list, which only grows at its end, so they stay valid. After a
    // merge the entry still points to the extended note, and a chain of re-attacks folds into one.
    std::unordered_map<std::int32_t, std::size_t> lastOfPitch;
    for (const Note& e : sorted(notes))
    {
        const auto previous = lastOfPitch.find(e.pitch);
        if (previous != lastOfPitch.end())
        {
            Note& v = out[previous->second];
            // The re-attack must start within 50 ms of the previous end, before or after it, and
            // one of the two notes must last 0.125 s. For example, 2.00 to 2.50 s and 2.52 to 3.00
            // s become 2.00 to 3.00 s if two streams hear the note as held.
            if (e.start > lim && v.start > lim && std::abs(e.start - v.end) <= 0.05
                && std::max(duration(v), duration(e)) >= 0.125 && heardAsHeld(e))
            {
                // The later end wins, so a re-attack lying inside the earlier note does not
                // shorten it.
                v.end = std::max(v.end, e.end);
                continue;
            }
        }
        lastOfPitch[e.pitch] = out.size();
        out.push_back(e);
    }
    return out.size() < notes.size() ? out : notes;
}

OpeningResult resolveOpenings(const Waveform& waveform, const std::vector<Note>& base,
                              const std::vector<Note>& guard, const GuardStreams& streams, Modes& modes,
                              const std::filesystem::path& modelFolder, const ReversePass& reversePass,
                              int threads)
{
    OpeningResult result;
    FrameSpectrum spectrum(2048, 8192);
    result.paired = pairGuard(base, guard, streams);
    result.replace = replaceByDrypair(spectrum, waveform, modes, guard, modelFolder, result.replaceScores);
    result.control = mergeSustained(transferAdditions(guard, result.replace, result.paired), streams);

    if (reversePass)
    {
        const auto s = findOctaveOffset(result.control, modes.native, sameOnsetSeconds);
        // Without an offset or a proposal with an onset, the reverse pass could confirm nothing,
        // so both result lists equal the control list and quietScores is not written.
        if (!s || !quietProposalHasOnset(modes, result.control, *s))
        {
            result.all = result.control;
            result.riskReverse = result.control;
            return result;
        }
        reversePass(modes);
    }

    // Needed on both paths: without a reversePass this is the first time the offset is looked for.
    const auto s = findOctaveOffset(result.control, modes.native, sameOnsetSeconds);
    result.all = s ? addQuietNotes(spectrum, waveform, modes, result.control, *s, modelFolder,
                                   result.quietScores, threads)
                   : result.control;
    result.riskReverse = result.control;
    const auto added = checkAttacks(result.control, result.all);
    // A missing offset leaves the two lists equal, so the code below this return can rely on s
    // holding a value and on a control list of at least 4 notes.
    if (added.empty())
        return result;

    const double firstStart = std::min_element(result.control.begin(), result.control.end(), notePrecedes)->start;
    const PitchIndex risk(modes.risk4096);
    const PitchIndex softRestored(modes.softRestored);
    for (const Note& q : added)
    {
        const std::int32_t p = q.pitch - *s;
        // The proposal builder already skips such notes, so this throws only if its rules and the
        // ones here drift apart.
        if (q.start < 0.1 || !isOnKeyboard(p))
            throw std::runtime_error("illegal quiet proposal");
        const bool witnessed =
            risk.startsWithin(p, q.start, sameOnsetSeconds) && reversedWitness(softRestored, p, q);
        // A witnessed quiet note that would open the piece stays in `all` only: the opening is not moved
        // earlier on quiet evidence, and the rest of the analysis goes on.
        if (witnessed && firstStart < q.start)
            result.riskReverse.push_back(q);
    }
    if (result.riskReverse.size() > result.control.size())
        result.riskReverse = sorted(std::move(result.riskReverse));
    return result;
}

} // namespace nurvo::engine1
