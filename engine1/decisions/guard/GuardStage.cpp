#include "engine1/decisions/guard/GuardStage.h"

#include "engine1/decisions/guard/NoisyTrees.h"
#include "engine1/decisions/guard/ShuffleStep.h"
#include "engine1/decisions/heads/HeadBanks.h"
#include "engine1/decisions/notes/NoteIndex.h"
#include "engine1/decisions/notes/NoteLists.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace nurvo::engine1
{

namespace
{

bool startsLate(const std::vector<Note>& notes)
{
    return !notes.empty() && std::min_element(notes.begin(), notes.end(), notePrecedes)->start >= 0.1;
}

// The shuffle bank's shift for the leader, applied only when the leader follows the first stream list.
std::int32_t shuffleShift(const std::vector<Note>& leader, const GuardStreams& streams,
                          const std::vector<std::vector<double>>& featureRows,
                          const std::filesystem::path& modelFolder, std::vector<float>& shuffleScores)
{
    const auto& first = streams[0];
    if (!startsLate(leader) || first.size() < 4 ||
        !(allPitchesWithin(first, 9, 96) || allPitchesWithin(first, 33, 120)))
        return 0;
    const std::int32_t shift = shuffleStep(streams, featureRows, modelFolder, shuffleScores);
    const bool follows =
        static_cast<double>(countOnsetMatches(leader, first)) >= 0.9 * static_cast<double>(leader.size());
    if (!follows || shift == 0 || leader.size() < 4 ||
        !allPitchesWithin(leader, lowestKey - shift, highestKey - shift))
        return 0;
    return shift;
}

// The positions of the notes of `notes` by value, so that a note's count and place are found at once.
std::map<Note, std::vector<std::size_t>, decltype(&notePrecedes)> positionsOf(const std::vector<Note>& notes)
{
    std::map<Note, std::vector<std::size_t>, decltype(&notePrecedes)> positions(&notePrecedes);
    for (std::size_t i = 0; i < notes.size(); ++i)
        positions[notes[i]].push_back(i);
    return positions;
}

// The leader notes that the guard bank does not vote against: a note is dropped only when it occurs once in
// the leader and once in the first stream list, and at least three heads give that stream note's output 4 a
// positive value with a mean of at least 0.14.
std::vector<Note> dropStep(const std::vector<Note>& leader, const std::vector<Note>& first,
                           const std::vector<float>& scores, bool registerShifted)
{
    const auto inFirst = positionsOf(first);
    const auto inLeader = positionsOf(leader);
    const std::size_t n = first.size();
    const auto outvoted = [&](const Note& q)
    {
        if (registerShifted || q.start < 0.1)
            return false;
        const auto stream = inFirst.find(q);
        if (stream == inFirst.end() || stream->second.size() != 1 || inLeader.at(q).size() != 1)
            return false;
        const std::size_t k = stream->second.front();
        double mean = 0.0;
        int positive = 0;
        for (std::size_t h = 0; h < 4; ++h)
        {
            const double v = scores.at((h * n + k) * 5 + 4);
            mean += 0.25 * v;
            positive += v > 0.0 ? 1 : 0;
        }
        return positive >= 3 && mean >= 0.14;
    };
    std::vector<Note> kept;
    for (const auto& q : leader)
        if (!outvoted(q))
            kept.push_back(q);
    if (kept.size() < leader.size())
        kept = sorted(std::move(kept));
    return kept;
}

} // namespace

std::vector<std::vector<double>> guardFeatures(const std::vector<Note>& notes,
                                               const std::vector<std::vector<double>>& featureRows)
{
    const StartOrder order(notes);
    const double longest = order.longest();
    std::vector<std::vector<double>> rows;
    rows.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const auto& [s, e, p] = notes[i];
        double sounding = 0.0;
        double together = 0.0;
        std::int32_t lo = 109;
        std::int32_t hi = 0;
        const double start = s; // clang before 16 cannot capture a structured binding
        order.visitStarting(s - std::max(longest, 0.05) - 0.025, s + 0.05,
                            [&](const Note& x)
                            {
                                if (x.start <= start + 0.04 && x.end > start - 0.025)
                                {
                                    ++sounding;
                                    lo = std::min(lo, x.pitch);
                                    hi = std::max(hi, x.pitch);
                                }
                                together += std::abs(x.start - start) <= 0.05 ? 1.0 : 0.0;
                            });
        std::vector<double> row = featureRows.at(i);
        row.insert(row.end(), {static_cast<double>(p), e - s, sounding, together,
                               sounding > 0 ? static_cast<double>(p - lo) : 0.0,
                               sounding > 0 ? static_cast<double>(hi - p) : 0.0});
        rows.push_back(std::move(row));
    }

    if (rows.empty())
        return rows;

    // Column means over every row, then over the rows of each pitch.
    const auto columnMeans = [&rows](const std::vector<std::size_t>& members)
    {
        std::vector<double> sums(rows[members.front()].size(), 0.0);
        for (const std::size_t m : members)
            for (std::size_t c = 0; c < sums.size(); ++c)
                sums[c] += rows[m].at(c);
        for (auto& sum : sums)
            sum /= static_cast<double>(members.size());
        return sums;
    };
    std::vector<std::size_t> everyRow(rows.size());
    std::iota(everyRow.begin(), everyRow.end(), std::size_t{0});
    std::map<std::int32_t, std::vector<std::size_t>> rowsOfPitch;
    for (std::size_t i = 0; i < notes.size(); ++i)
        rowsOfPitch[notes[i].pitch].push_back(i);
    const auto overall = columnMeans(everyRow);
    std::map<std::int32_t, std::vector<double>> pitchMeans;
    for (const auto& [pitch, members] : rowsOfPitch)
        pitchMeans[pitch] = columnMeans(members);
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const auto& own = pitchMeans.at(notes[i].pitch);
        rows[i].insert(rows[i].end(), overall.begin(), overall.end());
        rows[i].insert(rows[i].end(), own.begin(), own.end());
    }
    return rows;
}

GuardResult guardNotes(const std::vector<Note>& leader, const GuardStreams& streams,
                       const std::vector<std::vector<double>>& featureRows, bool registerShifted,
                       const std::filesystem::path& modelFolder)
{
    GuardResult result;
    const std::int32_t shuffle =
        registerShifted ? 0 : shuffleShift(leader, streams, featureRows, modelFolder, result.shuffleScores);
    result.shuffled = transposed(leader, shuffle);

    result.guardScores = scoreBank(modelFolder, guardBank, guardFeatures(streams[0], featureRows));
    result.drop = dropStep(leader, streams[0], result.guardScores, registerShifted);

    const std::int32_t octave = noisyTrees(leader, streams, modelFolder, result.treeScores);
    // The noisy-tree shift moves the guard list with the base list, so that every guard note is a base note
    // even when the drop step removed some.
    // (Left unmoved, a dropped note would leave guard notes that the openings stage cannot find among the
    // base notes, and the whole analysis would fail on ordinary input.)
    result.guard = shuffle != 0 ? result.shuffled : transposed(result.drop, octave);
    result.base = shuffle == 0 ? transposed(result.shuffled, octave) : result.shuffled;
    return result;
}

} // namespace nurvo::engine1
