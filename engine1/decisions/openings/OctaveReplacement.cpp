/*
 * Moves guard notes up an octave where the dry pairing found a partner and the model bank votes
 * for the change. The added notes become feature rows, the rows become votes, and the votes order
 * a greedy pass over a working copy of the guard list. Each accepted swap changes that list, so
 * later candidates are looked up in it again.
 */
#include "engine1/decisions/openings/OctaveReplacement.h"

#include "engine1/decisions/features/NoteEvidenceFeatures.h"
#include "engine1/decisions/heads/HeadBanks.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/openings/DryPairing.h"
#include "engine1/decisions/openings/OpeningsStage.h"

#include <algorithm>
#include <tuple>

namespace nurvo::engine1
{

namespace
{

struct Candidate
{
    std::int32_t lower = 0; // position of the lower note in the native list
    Note dry;
    double score = 0.0;     // the negated vote
};

} // namespace

std::vector<Note> replaceByDrypair(FrameSpectrum& spectrum, const Waveform& waveform, const Modes& modes,
                                   const std::vector<Note>& guard, const std::filesystem::path& modelFolder,
                                   std::vector<float>& replaceScores)
{
    const auto dry = checkAttacks(modes.native, modes.drypair);
    std::vector<std::vector<double>> rows;
    rows.reserve(dry.size());
    // Row i belongs to dry[i]; the vote lookup below uses the same index for both.
    for (const Note& note : dry)
    {
        auto row = contextFeatures(modes.native, note);
        const auto profile = harmonicProfile(spectrum, waveform, note);
        row.insert(row.end(), profile.begin(), profile.end());
        rows.push_back(std::move(row));
    }
    replaceScores = scoreBank(modelFolder, replaceBank, rows);

    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < dry.size(); ++i)
    {
        const std::int32_t c = octaveBelowIndex(modes.native, dry[i]);
        const std::int32_t g = octaveBelowIndex(guard, dry[i]);
        const double vote = bankVote(replaceScores, rows.size(), i, 2, 1);
        // The partner must be the same note in the native and guard lists, and a zero vote drops
        // the candidate.
        if (c >= 0 && g >= 0 && modes.native[static_cast<std::size_t>(c)] == guard[static_cast<std::size_t>(g)]
            && vote != 0.0)
            candidates.push_back({c, dry[i], -vote});
    }
    // Scores are negated votes, so ascending order puts the highest vote first. Note order and
    // then the lower note's position settle ties, which keeps the greedy result repeatable.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b)
              {
                  if (a.score != b.score)
                      return a.score < b.score;
                  if (notePrecedes(a.dry, b.dry) || notePrecedes(b.dry, a.dry))
                      return notePrecedes(a.dry, b.dry);
                  return a.lower < b.lower;
              });

    auto out = guard;
    for (const Candidate& candidate : candidates)
    {
        const Note& a = candidate.dry;
        // The position is looked up in the current list because earlier swaps shift indices. If
        // the lower note has already been replaced, the lookup or the comparison with the native
        // note fails and the candidate is skipped.
        const std::int32_t k = octaveBelowIndex(out, a);
        if (k < 0 || !(out[static_cast<std::size_t>(k)] == modes.native[static_cast<std::size_t>(candidate.lower)]))
            continue;
        // The lower note is taken out of a copy first, so the conflict test does not see the note
        // being replaced. If the test fails, the copy is dropped and the lower note stays.
        auto copy = out;
        copy.erase(copy.begin() + k);
        if (a.pitch >= 60 && a.start >= 0.1 && !conflictsWith(copy, a))
        {
            copy.push_back(a);
            out = sorted(std::move(copy));
        }
    }
    return out;
}

} // namespace nurvo::engine1
