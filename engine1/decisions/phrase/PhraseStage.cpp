/*
 * Chains the phrase steps, each working on the list the one before it returned, and keeps the
 * intermediate lists and the scores in Phrases. The families and the sorted stream 0 are prepared
 * once, up front. After the note-level steps the tied tree scores octave shifts of the whole list
 * on stream 0, and chosenShift settles on one of them, or on 0, to turn direction into leader.
 */
#include "engine1/decisions/phrase/PhraseStage.h"

#include "engine1/acoustic/TreeTable.h"
#include "engine1/decisions/features/TiedFeatures.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/phrase/AddTree.h"
#include "engine1/decisions/phrase/CadenceLocal.h"
#include "engine1/decisions/phrase/MaskedPhrase.h"
#include "engine1/decisions/phrase/RetraceStep.h"

#include <algorithm>
#include <utility>

namespace nurvo::engine1
{

namespace
{

// Indexed by stream. Streams that share a family count once when support is tallied, because a
// family gives at most one note per pitch there.
constexpr std::array<std::size_t, streamCount> familyOfStream{0, 1, 0, 0, 0, 2, 3, 4, 4, 4, 5, 6};

struct ShiftCandidate
{
    double score = 0.0;
    std::int32_t shift = 0;
};

// The octave shift of the whole list: the best tied-tree candidate, when it is the only one or leads the
// next by at least 0.05, the selection moved nothing and the list does not start within its first 0.1 s.
std::int32_t chosenShift(std::vector<ShiftCandidate> candidates, const Selection& selection,
                         const std::vector<Note>& direction)
{
    const auto& rv = selection.registerValues;
    // Each value is tested by itself, since moves of 12 and -12 would cancel out in a sum.
    if (rv[0] != 0 || rv[1] != 0 || rv[2] != 0 || direction.size() < 4 || candidates.empty())
        return 0;
    // The steps before may hand on a list in its own order, so the earliest note has to be
    // searched for.
    const auto first = std::min_element(direction.begin(), direction.end(), notePrecedes);
    if (first->start < 0.1)
        return 0;
    std::sort(candidates.begin(), candidates.end(),
              [](const ShiftCandidate& a, const ShiftCandidate& b)
              { return a.score != b.score ? a.score > b.score : a.shift > b.shift; });
    // Scores of 0.40 and 0.37 lie too close together and give no shift; 0.40 and 0.30 give the
    // shift of the first.
    if (candidates.size() > 1 && candidates[0].score - candidates[1].score < 0.05)
        return 0;
    return candidates[0].shift;
}

} // namespace

Families buildFamilies(const Streams& streams, std::int32_t registerShift)
{
    Families families;
    for (std::size_t i = 0; i < streamCount; ++i)
    {
        auto& family = families[familyOfStream[i]];
        // A family fed by several streams need not be in start order as a whole, so readers must
        // not assume it; FamilyStarts builds its own order.
        for (const auto& note : streams[i])
            family.push_back({note.start, note.end, note.pitch + registerShift});
    }
    return families;
}

Phrases tracePhrases(const Selection& selection, const C11Maps& maps,
                     const std::filesystem::path& modelFolder, const ExtraPasses& extraPasses,
                     const HeadScorer& heads)
{
    // The first register value is left out of this sum, although chosenShift does test it.
    const std::int32_t registerShift = selection.registerValues[1] + selection.registerValues[2];
    const auto s0 = sorted(selection.stream[0]);
    const auto families = buildFamilies(selection.stream, registerShift);
    const auto scorer = phraseHeads(modelFolder, heads);

    Phrases phrases;
    phrases.masked = maskedPhrase(selection, families, modelFolder, phrases.maskedScores, scorer);
    phrases.cadence = cadenceLocal(phrases.masked, families, modelFolder, phrases.cadenceScores, scorer);
    phrases.retrace = retraceOctave(phrases.cadence, selection);
    phrases.ascend = ascendOctave(phrases.retrace, s0, selection, registerShift, extraPasses);
    phrases.direction = registerShift != 0 ? phrases.ascend
                                           : addTree(phrases.ascend, selection.stream[0], maps, modelFolder,
                                                     phrases.addScores);

    const auto tied = TreeTable::load(modelFolder / "tied.tree");
    std::vector<ShiftCandidate> candidates;
    for (const std::int32_t shift : {12, -12, 24, -24})
    {
        if (!canShift(s0, shift))
            continue;
        const double score = tied.evaluate(tiedFeatures(s0, selection.featureRows, shift)).front();
        phrases.tiedScores.push_back(score);
        // The tree judges s0, but direction is the list that would move, so it has to pass
        // canShift as well. The score is recorded before this test, so tiedScores can hold more
        // entries than there are candidates.
        if (score > 0 && canShift(phrases.direction, shift))
            candidates.push_back({score, shift});
    }
    phrases.leader =
        transposed(phrases.direction, chosenShift(std::move(candidates), selection, phrases.direction));
    return phrases;
}

} // namespace nurvo::engine1
