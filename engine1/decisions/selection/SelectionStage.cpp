#include "engine1/decisions/selection/SelectionStage.h"

#include "engine/analysis/SharedWork.h"
#include "engine1/acoustic/MapDecoding.h"
#include "engine1/acoustic/TreeTable.h"
#include "engine1/decisions/features/EvidenceRows.h"
#include "engine1/decisions/features/PulseFeatures.h"
#include "engine1/decisions/features/SelectionFeatures.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/selection/ChordTree.h"
#include "engine1/decisions/selection/HomeRefinement.h"
#include "engine1/decisions/selection/LevelChoice.h"
#include "engine1/decisions/selection/LiteralDriftHeads.h"
#include "engine1/decisions/selection/NamedTreeScoring.h"
#include "engine1/decisions/selection/OctaveAudioCheck.h"
#include "engine1/decisions/selection/OctaveEvidence.h"
#include "engine1/decisions/selection/RawRefinement.h"
#include "engine1/decisions/selection/Rebalance.h"
#include "engine1/decisions/selection/SelectorApplication.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nurvo::engine1
{
namespace
{

const C11Maps& mapNamed(const Observation& observation, const std::string& name)
{
    return observation.maps.at(name);
}

// The streams of one entry decode the same maps: a decode form is expanded once for them all (a full set of
// maps, 180 MB for 20 minutes), and its decodes run side by side.
void decodeStreams(const Observation& observation, Selection& selection, int threads)
{
    const bool deferred = !observation.deferred.empty();
    std::map<std::string_view, std::vector<std::size_t>> streamsOf;
    for (std::size_t i = 0; i < streamCount; ++i)
        if (!(deferred && isDeferredStream(i)))
            streamsOf[streamTable[i].map].push_back(i);
    for (const auto& [map, streams] : streamsOf)
    {
        const std::string name(map);
        C11Maps expanded;
        const C11Maps& maps = entryMaps(observation, name, expanded);
        shareWork(streams.size(), threads,
                  [&](int, std::size_t j)
                  {
                      const StreamDecode& decode = streamTable[streams[j]];
                      selection.stream[streams[j]] = decodeMaps(maps, decode.threshold, decode.hold, !decode.sorted);
                  });
    }
    if (!observation.maps.contains("sub"))
        return;
    const char* const fronts[frontCount] = {"sub", "even", "second", "odd"};
    for (std::size_t i = 0; i < frontCount; ++i)
        selection.front[i] = decodeMaps(mapNamed(observation, fronts[i]), 0.6, 0.5);
}

std::size_t firstLargest(const std::vector<double>& values)
{
    return static_cast<std::size_t>(std::max_element(values.begin(), values.end()) - values.begin());
}

// The register tree's shift for level 0: the best allowed shift when it beats no shift by a quarter. Only
// the shifts level 0 can take compete: a shift it cannot take has no vote at all, so it cannot win where
// every allowed vote lies below the -1 that a written-off vote would otherwise hold.
std::int32_t treeShift(const TreeTable& registerTable, const std::vector<double>& features,
                       const std::vector<Note>& level0)
{
    const std::vector<double> votes =
        registerTable.evaluate(std::vector<double>(features.begin() + 32, features.end()));
    if (votes.size() < shiftTable.size())
        throw std::out_of_range("invalid vector subscript"); // one vote per shift of the shift table
    std::size_t best = 0; // no shift, always allowed; the first largest vote wins, and a NaN never does
    for (std::size_t j = 1; j < shiftTable.size(); ++j)
        if (canShift(level0, shiftTable[j]) && votes[j] > votes[best])
            best = j;
    return beatsByAQuarter(votes[best], votes[0]).value_or(false) ? shiftTable[best] : 0;
}

} // namespace

namespace
{

bool readsValues(std::string_view map) { return map == "raw" || map == "lower"; }

std::map<std::string, DecodeLevels> streamEntries(bool valuesRead)
{
    std::map<std::string, DecodeLevels> entries;
    for (const StreamDecode& decode : streamTable)
        if (decode.map != "ema" && readsValues(decode.map) == valuesRead)
        {
            DecodeLevels& levels = entries[std::string(decode.map)];
            levels.attack.push_back(decode.threshold);
            levels.hold.push_back(decode.hold);
        }
    return entries;
}

} // namespace

std::map<std::string, DecodeLevels> decodedStreamEntries() { return streamEntries(false); }

std::map<std::string, DecodeLevels> evidenceStreamEntries() { return streamEntries(true); }

Selection selectCandidates(const Waveform& waveform, const Observation& observation,
                           const std::filesystem::path& modelFolder, const Reanalysis& reanalyse, int threads)
{
    const C11Maps& ema = mapNamed(observation, "ema");
    Selection selection;
    decodeStreams(observation, selection, threads);
    const Streams& streams = selection.stream;

    // The decodes of "ema" at the levels and at the floor read the same maps and are independent.
    Levels levels;
    std::vector<Note> floor;
    shareWork(levelCount + 1, threads,
              [&](int, std::size_t d)
              {
                  if (d < levelCount)
                      levels[d] = decodeMaps(ema, levelThresholds[d], levelHold);
                  else
                      floor = decodeMaps(ema, 0.02, levelHold);
              });
    const auto& level0 = levels[0];

    // Summary of level 0, the class vote and the register vote.
    const std::vector<double> features = selectionFeatures(observation, level0, &levels);
    const std::size_t kind = firstLargest(TreeTable::load(modelFolder / "frozen-cls.tree").evaluate(features));
    const TreeTable registerTable = TreeTable::load(modelFolder / "frozen-reg.tree");
    const std::int32_t voted = treeShift(registerTable, features, level0);

    // The level to trust and the tree's shift where that level can take it.
    const std::int32_t chosen = envHeads(levels, features, modelFolder);
    const auto& level = levels[static_cast<std::size_t>(chosen)];
    const std::int32_t applied = canShift(level, voted) ? voted : 0;
    std::vector<Note> working = transposed(level, applied);

    std::vector<PulseRow> pulse;
    if (kind == 3 && !level.empty())
    {
        pulse = pulseFeatures(ema, level, levelThresholds[static_cast<std::size_t>(chosen)]);
        working = removeIndices(working, pickTopScores(evaluateNamedTree(modelFolder, "frozen-pulse", pulse), 0.45, 4));
    }

    const OctaveEvidence lowerUp = octaveEvidence(streams, streams[3], 12);
    const IndexSet up = unionOf(lowerUp.shiftedRefs, octaveEvidence(streams, streams[4], 12).shiftedRefs);

    selection.featureRows = evidenceRows(mapNamed(observation, "raw"), levels);
    const EvidenceTable emaRows = evidenceRows(ema, levels);

    // Octave vote on the decodes an octave away, and the literal heads when it is undecided.
    std::int32_t vote = 0, drift = 0;
    if (voted == 0)
    {
        const IndexSet down = unionOf(octaveEvidence(streams, streams[4], -12).shiftedRefs,
                                      octaveEvidence(streams, streams[3], -12).shiftedRefs);
        const std::int32_t upward = canShift(working, 12) && isSupported(streams, up) ? 12 : 0;
        const std::int32_t downward = canShift(working, -12) && isSupported(streams, down) ? 12 : 0;
        vote = upward - downward;
        if (upward == downward)
        {
            const std::int32_t literal = driftLiteral(modelFolder, levels, emaRows, nullptr);
            drift = canShift(working, literal) ? literal : 0;
        }
    }
    const std::int32_t workingShift = applied + vote + drift;
    working = transposed(std::move(working), vote + drift);

    // Pulse repair: the pruning redone with the repair trees, with the chord tree giving notes back.
    std::vector<Note> chords;
    if (!pulse.empty())
    {
        const auto pulseAll = evaluateNamedTree(modelFolder, "pulseall", pulse);
        const auto guard = evaluateNamedTree(modelFolder, "guard", pulse);
        IndexSet removed;
        for (const std::int32_t position : pickTopScores(pulseAll, 0.35, 3))
            if (guard[static_cast<std::size_t>(position)] >= -0.3)
                removed.insert(position);
        const std::vector<Note> kept = transposed(removeIndices(level, removed), applied);
        if (vote + drift == 0 || canShift(kept, vote + drift))
        {
            working = transposed(kept, vote + drift);
            chords = chordTree(modelFolder, level, removed, pulseAll, guard, workingShift, threads);
        }
    }

    std::int32_t rebalanced = 0;
    if (voted == 0 && workingShift == 0 && canShift(streams[0], 12) && canShift(working, 12))
    {
        const auto lowRows = evidenceRows(mapNamed(observation, "lower"), streams);
        const auto emaStreamRows = evidenceRows(ema, streams);
        rebalanced = rebalance(streams, streams[3], emaStreamRows, lowRows, lowerUp, modelFolder) ? 12 : 0;
    }

    // Late shift: the drift heads may take back an upward octave, unless the selectors object to it.
    std::int32_t late = 0;
    if (workingShift == 12 && canShift(working, -12))
    {
        late = driftLiteral(modelFolder, levels, emaRows, &selection.featureRows);
        if (late != 0 && vote == 12 && !applySelectors(modelFolder, observation, levels))
            late += 12;
    }

    if (!chords.empty())
    {
        working.insert(working.end(), chords.begin(), chords.end());
        working = sorted(std::move(working));
    }

    selection.link = transposed(working, rebalanced + late);
    selection.registerValues[0] = workingShift + rebalanced + late;
    std::vector<Note> extra;
    selection.raw = refineRaw(selection.link, streams[0], streams, selection.registerValues[0], extra);

    // Wide octave check: the "wide" decode an octave up, or else the audio itself.
    std::int32_t wide = 0;
    if (selection.registerValues[0] == 0 && canShift(extra, 12))
    {
        if (isSupported(streams, octaveEvidence(streams, streams[7], 12).shiftedRefs) ||
            (isSupported(streams, up) && octaveAudioCheck(waveform, streams, up)))
            wide = 12;
    }
    selection.registerValues[1] = selection.registerValues[0] + wide;
    const std::vector<Note> x = transposed(selection.raw, wide);

    if (applied == 12 && selection.registerValues[1] == 12 && canShift(x, -12))
        selection.registerValues[2] = octaveCorrection(registerTable, waveform, observation, level0, reanalyse);

    const std::vector<Note> refined = refineHome(x, selection, selection.registerValues[1], floor, levels);
    for (const Note& note : transposed(refined, selection.registerValues[2]))
        if (isOnKeyboard(note.pitch))
            selection.home.push_back(note);
    return selection;
}

} // namespace nurvo::engine1
