/*
 * Adjusts an already accepted list of notes to the user's settings. The same maps are decoded at
 * the default and at the chosen thresholds, and notes of the two decodings are paired by their
 * attack peak, so the differences can be carried over to the accepted notes. Notes from a separate
 * opening pass then fill the first tenth of a second, and a length filter comes last. At the
 * default settings the accepted notes go straight to the opening step.
 */
#include "engine/analysis/C11SingleDecoding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace nurvo
{
namespace
{

using PeakKey = std::pair<std::int32_t, std::int32_t>; // onset frame, key index
using NotesByPeak = std::map<PeakKey, C11Note>;

// Onset frame and key index stay the same when thresholds change, whereas pitch and end may not,
// so they identify a note across two decodings.
NotesByPeak byPeak(const std::vector<C11Note>& notes)
{
    NotesByPeak map;
    for (const auto& note : notes)
        map.emplace(PeakKey{note.onsetFrame, note.keyIndex}, note);
    return map;
}

void sortByStartEndPitch(std::vector<NoteEvent>& notes)
{
    std::sort(notes.begin(), notes.end(), [](const NoteEvent& a, const NoteEvent& b) {
        return std::tie(a.start, a.end, a.pitch) < std::tie(b.start, b.end, b.pitch);
    });
}

bool validPitch(std::int32_t pitch) { return pitch >= 21 && pitch <= 108; }

// The default-threshold note that most likely is the accepted note: same pitch class, nearly the same start.
const NotesByPeak::value_type* matchAccepted(const NoteEvent& accepted, const NotesByPeak& defaults,
                                             const std::set<PeakKey>& used, std::int32_t registerOffset)
{
    const NotesByPeak::value_type* best = nullptr;
    // Also the limit for a match: the starts must lie less than 51 ms apart, less still when the
    // register differs.
    double bestCost = 0.051;
    for (const auto& entry : defaults)
    {
        const auto& x = entry.second;
        // A remainder of zero works for negative differences too, so the same pitch class in a
        // lower octave also matches.
        if (used.count(entry.first) != 0 || (x.pitch - accepted.pitch) % 12 != 0)
            continue;
        // Distance in time dominates. An octave of difference costs only 0.0012, so the register
        // decides between notes that start almost together.
        const double cost = 0.0001 * std::abs(registerOffset + x.pitch - accepted.pitch)
                            + std::abs(x.start - accepted.start);
        if (cost < bestCost)
        {
            bestCost = cost;
            best = &entry;
        }
    }
    return best;
}

std::vector<NoteEvent> adaptAccepted(const C11Maps& maps, const SingleEvidence& evidence, double attackThreshold,
                                     double holdLevel)
{
    // These must remain the same defaults that decodeC11Single compares with, or the differences
    // would be taken from the wrong baseline.
    const auto defaults = byPeak(decodeC11Notes(maps, 0.6, 0.5));
    const auto atSettings = byPeak(decodeC11Notes(maps, attackThreshold, holdLevel));
    std::set<PeakKey> used;
    std::vector<NoteEvent> working;

    for (auto note : evidence.accepted)
    {
        const auto* match = matchAccepted(note, defaults, used, evidence.registerOffset);
        if (match == nullptr)
        {
            working.push_back(note);
            continue;
        }
        // A default note serves one accepted note at most; earlier accepted notes choose first.
        used.insert(match->first);
        const auto found = atSettings.find(match->first);
        if (found != atSettings.end())
        {
            // Moves the end by as much as the decoder moved it. An accepted end of 2.00 with
            // decoded ends 1.95 at the defaults and 2.10 at the settings becomes 2.15.
            note.end = std::max(note.end + found->second.end - match->second.end, note.start + 0.001);
            working.push_back(note);
        }
        else if (!(attackThreshold > 0.6))
            working.push_back(note);
    }

    // Only a lowered threshold can bring in new notes: those whose peak the default decoding does
    // not have.
    if (attackThreshold < 0.6)
        for (const auto& [key, y] : atSettings)
        {
            if (defaults.count(key) != 0)
                continue;
            const auto pitch = y.pitch + evidence.registerOffset;
            if (!validPitch(pitch))
                continue;
            const double start = y.start; // clang before 16 cannot capture a structured binding
            // Notes added earlier in this loop count as well, so two new peaks close together on
            // one pitch give one note.
            const bool taken = std::any_of(working.begin(), working.end(), [&](const NoteEvent& w) {
                return w.pitch == pitch && std::abs(w.start - start) < 0.05;
            });
            if (!taken)
                working.push_back({y.start, y.end, pitch, c11NoteValue});
        }

    sortByStartEndPitch(working);
    return working;
}

} // namespace

std::vector<NoteEvent> mergeOpeningNotes(const std::vector<NoteEvent>& working, const std::vector<C11Note>& opening,
                                         std::int64_t samples, std::int32_t registerOffset)
{
    std::vector<NoteEvent> additions;
    const double audioSeconds = static_cast<double>(samples) / 22050.0;
    for (const auto& o : opening)
    {
        const auto pitch = o.pitch + registerOffset;
        if (!validPitch(pitch))
            continue;
        // The constant is the padding less 50 ms: a note detected up to 50 ms before the audio
        // begins is still taken, and its start is moved to 0 below.
        if (o.start < 0.9716780045351474 || o.end <= openingPaddingSeconds)
            continue;
        const double start = std::max(o.start - openingPaddingSeconds, 0.0);
        double end = std::min(o.end - openingPaddingSeconds, audioSeconds);
        if (start >= 0.1 || end - start < 0.02)
            continue;
        // additions is searched as well, so a pitch gets at most one opening note.
        auto startsEarly = [&](const NoteEvent& n) { return n.pitch == pitch && n.start < start + 0.12; };
        if (std::any_of(working.begin(), working.end(), startsEarly)
            || std::any_of(additions.begin(), additions.end(), startsEarly))
            continue;
        // Each working note of this pitch now starts at start + 0.12 or later, so the cut leaves a
        // note of useful length.
        for (const auto& w : working)
            if (w.pitch == pitch)
                end = std::min(end, w.start);
        if (end - start >= 0.02)
            additions.push_back({start, end, pitch, c11NoteValue});
    }
    return additions;
}

std::vector<NoteEvent> decodeC11Single(const C11Maps& maps, float sensitivity, float hold, float minLengthMs)
{
    const auto& evidence = *maps.single;
    const double attackThreshold = singleOnsetThreshold(sensitivity);
    const double holdLevel = holdThreshold(hold);

    // Exact comparison works because both threshold functions return these very values at the
    // defaults, hold 0.5 included.
    auto working = attackThreshold == 0.6 && holdLevel == 0.5
                       ? evidence.accepted
                       : adaptAccepted(maps, evidence, attackThreshold, holdLevel);

    if (evidence.opening.frames > 0)
    {
        const auto opening = decodeC11Notes(evidence.opening, attackThreshold, holdLevel);
        const auto additions = mergeOpeningNotes(working, opening, maps.samples, evidence.registerOffset);
        if (!additions.empty())
        {
            working.insert(working.end(), additions.begin(), additions.end());
            sortByStartEndPitch(working);
        }
    }

    std::vector<NoteEvent> notes;
    notes.reserve(working.size());
    // A limit of 20 ms or less filters nothing. Above that, 1e-6 ms of tolerance keeps notes of
    // exactly the minimum length. Every note leaves with the same value, whatever the accepted one
    // carried.
    for (const auto& note : working)
        if (minLengthMs <= 20.0f || (note.end - note.start) * 1000.0 + 1e-6 >= minLengthMs)
            notes.push_back({note.start, note.end, note.pitch, c11NoteValue});
    return notes;
}

} // namespace nurvo
