/*
 * Judges whether a note list belongs an octave away by turning it into 41 numbers and asking four
 * tree tables about them. The leader is judged as it stands, then through transposed and
 * time-scaled copies, then each stream list by itself, and a move survives only if enough answers
 * repeat it. Every evaluation lands in one shared score list in call order, so reordering the
 * judgements changes what its positions mean.
 */
#include "engine1/decisions/guard/NoisyTrees.h"

#include "engine1/decisions/notes/NoteIndex.h"
#include "engine1/decisions/notes/NoteLists.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

namespace nurvo::engine1
{

namespace
{

void appendSummary(std::vector<double>& out, const std::vector<double>& values)
{
    out.push_back(meanOf(values));
    out.push_back(deviationOf(values));
    for (const double q : {0.1, 0.5, 0.9})
        out.push_back(quantileOf(values, q));
}

bool allowsMove(const std::vector<Note>& subject, std::int32_t shift)
{
    if (subject.size() <= 3)
        return false;
    if (std::min_element(subject.begin(), subject.end(), notePrecedes)->start < 0.1)
        return false;
    // Moves the bounds instead of the notes: for +12 a pitch must already lie 12 below the highest
    // key, so 97, which would land on 109, fails.
    return allPitchesWithin(subject, lowestKey - shift, highestKey - shift);
}

std::vector<Note> scaledTimes(std::vector<Note> notes, double factor)
{
    for (auto& note : notes)
    {
        note.start *= factor;
        note.end *= factor;
    }
    return notes;
}

} // namespace

OctaveTreeSet OctaveTreeSet::load(const std::filesystem::path& modelFolder, std::vector<double>& scores)
{
    // The set keeps a reference to the caller's list, which therefore has to outlive it.
    OctaveTreeSet set{{}, scores};
    for (int i = 0; i < 4; ++i)
        set.tables.push_back(TreeTable::load(modelFolder / ("noisy-" + std::to_string(i) + ".tree")));
    return set;
}

std::int32_t OctaveTreeSet::decide(const std::vector<Note>& subject, const std::vector<Note>& profiled) const
{
    auto profile = listProfile(profiled);
    std::int32_t result = 0;
    for (const std::int32_t move : {12, -12})
    {
        // Lowering a list by an octave changes only the seven pitch quantiles at the front, so
        // they are adjusted in place once the +12 pass has used them. The all-zero profile of a
        // short list stays as it is.
        if (move == -12 && profiled.size() > 3)
            for (std::size_t i = 0; i < 7; ++i)
                profile[i] -= 12.0;
        double sum = 0.0;
        int sure = 0;
        for (const auto& table : tables)
        {
            const double d = table.evaluate(profile).front();
            scores.push_back(d);
            // For the downward move the tables judge the list as already lowered, so a low answer
            // speaks for the move: 0.05 counts as 0.95.
            const double confidence = move == 12 ? d : 1.0 - d;
            sum += confidence;
            sure += confidence >= 0.9 ? 1 : 0;
        }
        // Confidences of 0.95, 0.95, 0.95 and 0.8 average 0.9125 with three sure tables and pass;
        // a last one of 0.7 gives 0.8875 and fails.
        if (allowsMove(subject, move) && sum / 4.0 >= 0.9 && sure >= 3)
            result = result == 0 ? move : 0;
    }
    return result;
}

std::int32_t noisyTrees(const std::vector<Note>& leader, const GuardStreams& streams,
                        const std::filesystem::path& modelFolder, std::vector<double>& treeScores)
{
    const auto trees = OctaveTreeSet::load(modelFolder, treeScores);
    const std::int32_t verdict = trees.decide(leader, leader);

    // The count starts at 1 for the verdict itself, so 4 means three of the four transpositions.
    // Here and in the time scaling only the profile is altered: the leader stays the subject, so a
    // first start of 0.105 s is not refused for becoming 0.0945 s.
    int agree = 1;
    for (const std::int32_t d : {-2, -1, 1, 2})
        agree += trees.decide(leader, transposed(leader, d)) == verdict ? 1 : 0;
    bool ok = verdict != 0 && agree >= 4;
    for (const auto& note : leader)
        for (const std::int32_t pitch : {note.pitch, note.pitch + verdict})
            ok = ok && pitch >= 23 && pitch <= 106;
    // Every verdict is asked for, whatever the earlier ones said, so the score list always has 80 values.
    for (const double factor : {0.9, 1.1})
        ok = trees.decide(leader, scaledTimes(leader, factor)) == verdict && ok;

    int echoes = 0;
    for (const auto& stream : streams)
    {
        // Asked before the size and match tests so that each stream adds its 8 scores: 1 + 4 + 2 +
        // 3 judgements make the 80.
        const bool same = trees.decide(stream, stream) == verdict;
        if (same && stream.size() >= 4 &&
            static_cast<double>(countOnsetMatches(leader, stream)) >=
                0.8 * static_cast<double>(leader.size()))
            ++echoes;
    }
    return ok && echoes >= 2 ? verdict : 0;
}

std::vector<double> listProfile(const std::vector<Note>& notes)
{
    std::vector<double> out;
    if (notes.size() <= 3)
        return std::vector<double>(41, 0.0);
    const auto b = sorted(notes);
    const double n = static_cast<double>(b.size());
    const StartOrder order(b);
    const double longest = order.longest();

    std::vector<double> pitches, durations, chordSizes, soundingCounts, spans, intervals, steps;
    double chordOnsets = 0.0;
    double polyphonicOnsets = 0.0;
    std::set<std::int32_t> distinct;
    std::set<std::int32_t> classes;
    for (std::size_t k = 0; k < b.size(); ++k)
    {
        const Note& w = b[k];
        const double s = w.start;
        double together = 0.0;
        double sounding = 0.0;
        std::int32_t lowest = w.pitch;
        std::int32_t highest = w.pitch;
        order.visitNear(s, 0.05,
                        [&](const Note& x)
                        {
                            if (std::abs(s - x.start) > 0.05)
                                return;
                            ++together;
                            lowest = std::min(lowest, x.pitch);
                            highest = std::max(highest, x.pitch);
                        });
        // A note still sounding at s cannot have started earlier than the longest duration before
        // it, which bounds the search. One that ends exactly at s no longer counts.
        order.visitStarting(s - longest, s + 0.05,
                            [&](const Note& x) { sounding += x.start <= s + 0.05 && x.end > s ? 1.0 : 0.0; });
        pitches.push_back(w.pitch);
        durations.push_back(w.end - s);
        chordSizes.push_back(together);
        soundingCounts.push_back(sounding);
        spans.push_back(highest - lowest);
        chordOnsets += together > 1 ? 1.0 : 0.0;
        polyphonicOnsets += sounding > 1 ? 1.0 : 0.0;
        distinct.insert(w.pitch);
        classes.insert(((w.pitch % 12) + 12) % 12);
        if (k > 0)
        {
            // Notes struck together add no onset interval, but they do add a pitch step.
            const double interval = s - b[k - 1].start;
            if (interval > 0.05)
                intervals.push_back(interval);
            steps.push_back(std::abs(w.pitch - b[k - 1].pitch));
        }
    }

    out.reserve(41);
    for (const double q : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0})
        out.push_back(quantileOf(pitches, q));
    out.push_back(static_cast<double>(distinct.size()) / n);
    out.push_back(static_cast<double>(classes.size()));
    out.push_back(chordOnsets / n);
    out.push_back(polyphonicOnsets / n);
    for (const auto* values : {&durations, &chordSizes, &soundingCounts, &spans, &intervals, &steps})
        appendSummary(out, *values);
    return out;
}

std::size_t countOnsetMatches(const std::vector<Note>& a, const std::vector<Note>& b)
{
    const PitchIndex index(b);
    std::size_t count = 0;
    // No note of b is used up, so two notes of a can match the same one.
    for (const auto& note : a)
        count += index.startsWithin(note.pitch, note.start, 0.05) ? 1 : 0;
    return count;
}

} // namespace nurvo::engine1
