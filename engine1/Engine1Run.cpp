/*
 * Takes one waveform through the acoustic pass and the five decision stages, each fed with the
 * lists of the ones before it: selection, phrases, guard, dry pairing and openings, intervals.
 * AttemptRun holds what one attempt shares and lends the stages callbacks into itself for the
 * extra passes. With a record function the reversed and ratio passes run up front and their lists
 * are recorded; without one they are handed on as callbacks, to run on demand. The order inside
 * run() matters, because the observation is emptied halfway and the recorded names follow a fixed
 * order. analyse() wraps an attempt in the CPU restart.
 */
#include "engine1/Engine1Run.h"

#include "engine/analysis/Errors.h"
#include "engine/analysis/RoundingMode.h"
#include "engine/analysis/SharedWork.h"
#include "engine1/acoustic/AcousticImpl.h"
#include "engine1/acoustic/CpuRestart.h"
#include "engine1/acoustic/MapDecoding.h"
#include "engine1/decisions/features/SelectionFeatures.h"
#include "engine1/decisions/guard/GuardStage.h"
#include "engine1/decisions/heads/KeptHeadScorer.h"
#include "engine1/decisions/interval/IntervalStage.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/openings/DryPairing.h"
#include "engine1/decisions/phrase/OnsetClusters.h"
#include "engine1/decisions/phrase/PhraseStage.h"
#include "engine1/decisions/selection/SelectionStage.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

namespace nurvo::engine1
{

namespace
{

// Passed with every threshold decoded in an attempt. The levels asked of the acoustic passes below
// carry the same value, so a pass and its later decodes must change together.
constexpr double hold = 0.5;

// The stages' CPU work runs while the sessions are idle, so it may use all of the engine's threads.
int engineThreads(const Acoustic& engine)
{
    // A thread count of 0 or less becomes 1.
    return std::max(1, engine.impl().threads);
}

std::vector<Note> decoded(const Observation& observation, const char* map, double threshold)
{
    return decodeEntry(observation, map, threshold, hold);
}

// The state one attempt shares with the extra passes it hands to the stages.
class AttemptRun
{
public:
    // Keeps references only, so every argument must outlive the object. Whether the attempt
    // records is settled here once and steers the choice of passes for the whole run.
    AttemptRun(Acoustic& engine, const Waveform& waveform, const std::filesystem::path& folder,
               const RecordFunction& record, const CancelTest& cancelled, const ProgressFunction& progress,
               const Stages& stages)
        : engine(engine), waveform(waveform), folder(folder), recordFunction(record), cancelled(cancelled),
          progress(progress), stages(stages), recording(static_cast<bool>(record))
    {
    }

    Result run();

private:
    void reportProgress(float fraction) const
    {
        checkCancelled();
        if (progress)
            progress(fraction);
    }

    void checkCancelled() const
    {
        // An empty test means the attempt cannot be cancelled; calling an empty std::function
        // would throw.
        if (cancelled && cancelled())
            throw Error("analysis cancelled");
    }

    void record(const std::string& name, const std::vector<Note>& notes) const
    {
        if (recordFunction)
            recordFunction(name, notes);
    }

    // Progress from..to for an extra pass, only when not recording and someone listens.
    ProgressFunction range(float from, float to) const
    {
        // While recording, run() reports fixed points of its own and does the reversed pass before
        // the ratio passes. Reports from 0.9 to 0.965 would then be followed by 0.72, a step back.
        if (recording || !progress)
            return {};
        // Maps a pass's own 0..1 onto its share of the attempt: for 0.9 to 0.965, p = 0.5 reports
        // 0.9325. The function holds this object's pointer and must not be called after it is
        // gone.
        return [this, from, to](float p) { reportProgress(from + (to - from) * p); };
    }

    Observation acousticPass();
    void resolveDeferredHeads(Observation& observation, Selection& selection);
    void recordSelection(const Selection& selection) const;
    std::vector<Note> variant(std::size_t index) const;
    std::vector<Note> ratioPass(std::int32_t a, std::int32_t b) const;
    void reversePass(Modes& modes) const;

    Acoustic& engine;
    const Waveform& waveform;
    const std::filesystem::path& folder;
    const RecordFunction& recordFunction;
    const CancelTest& cancelled;
    const ProgressFunction& progress;
    const Stages& stages;
    const bool recording;
};

Observation AttemptRun::acousticPass()
{
    if (recording)
        return engine.analyse(waveform, true, true, cancelled, {});
    // What the stages only decode is kept as decode forms: a fraction of the maps of a long waveform.
    auto forms = decodedStreamEntries();
    // run() decodes this map at 0.6, so the form must hold that pair of levels. Assigning through
    // [] replaces an entry of the same name from the stream table.
    forms["risk4096"] = {{0.6}, {hold}};
    std::set<std::string> evidence;
    for (auto& [name, levels] : evidenceStreamEntries())
    {
        // An evidence entry replaces a decode form of the same name, so its levels win. The name
        // is copied into both containers and only the levels are moved.
        evidence.insert(name);
        forms.insert_or_assign(name, std::move(levels));
    }
    engine.impl().decodeForms = std::move(forms);
    engine.impl().evidenceMaps = std::move(evidence);
    // Spans 0.01 to 0.59, so p = 0.5 reports 0.3. The forms and evidence names have to be in place
    // before this call, which is the pass they are meant for.
    return engine.analyseDeferred(waveform, cancelled, [this](float p) { reportProgress(0.01f + 0.58f * p); });
}

void AttemptRun::resolveDeferredHeads(Observation& observation, Selection& selection)
{
    // The deferred heads are computed only when the selected home notes hold chord clusters.
    // Otherwise they are dropped below without having been run, and the stream lists stay as the
    // selection stage left them.
    if (hasChordClusters(selection.home))
    {
        engine.resolveDeferred(observation, waveform.size(), cancelled,
                               [this](float p) { reportProgress(0.01f + 0.58f * p); });
        // The selection was made before the deferred heads were resolved, so these four lists are
        // decoded again, each from the map and threshold of its own row in streamTable. This has
        // to happen before the selection is recorded or read by a later stage.
        for (const std::size_t stream : {5, 6, 10, 11})
            selection.stream[stream] = decodeEntry(observation, std::string(streamTable[stream].map),
                                                   streamTable[stream].threshold, hold, true);
    }
    observation.clearDeferred();
}

void AttemptRun::recordSelection(const Selection& selection) const
{
    // Names and order must match recordNames(), which builds the same stream and front names from
    // the same counts.
    record("link", selection.link);
    record("raw", selection.raw);
    record("home", selection.home);
    for (std::size_t i = 0; i < streamCount; ++i)
        record("stream" + std::to_string(i), selection.stream[i]);
    for (std::size_t i = 0; i < frontCount; ++i)
        record("front" + std::to_string(i), selection.front[i]);
}

std::vector<Note> AttemptRun::variant(std::size_t index) const
{
    // Each variant has a slice of 0.01: index 2 reports from 0.62 to 0.63. Indexes 0 to 4 end at
    // 0.65 at the latest, the point run() reports after the guard stage; a higher index would pass
    // it and make progress step back.
    const float from = 0.6f + 0.01f * static_cast<float>(index);
    return variantPass(engine, waveform, index, cancelled, range(from, from + 0.01f));
}

std::vector<Note> AttemptRun::ratioPass(std::int32_t a, std::int32_t b) const
{
    // The pass keeps only the level pair 0.25 and hold, so the decode below must ask for exactly
    // that pair. The notes come from the stretched waveform, and nothing here maps their times
    // back.
    const Waveform stretched = resampleWaveform(waveform, a, b, 5.0, engineThreads(engine));
    // A ratio with b = 1, such as 2:1, reports in 0.65 to 0.81 and any other, such as 3:2, in 0.81
    // to 0.9. Progress rises when they run in that order.
    const auto progressRange = b == 1 ? range(0.65f, 0.81f) : range(0.81f, 0.9f);
    return decoded(engine.analyseForDecodes(stretched, {{0.25}, {hold}}, cancelled, progressRange), "ema", 0.25);
}

void AttemptRun::reversePass(Modes& modes) const
{
    // One pass over the reversed samples serves three lists. Its levels are those of the native,
    // soft and floor lists that run() decodes from the forward pass, and each decode below must
    // use one of them. unreverseNotes needs the sample count to turn the times back to the forward
    // waveform.
    const Waveform reversed(waveform.rbegin(), waveform.rend());
    const Observation pass =
        engine.analyseForDecodes(reversed, {{0.6, 0.2, 0.02}, {hold, hold, hold}}, cancelled, range(0.9f, 0.965f));
    modes.nativeRestored = unreverseNotes(decoded(pass, "ema", 0.6), waveform.size());
    modes.softRestored = unreverseNotes(decoded(pass, "ema", 0.2), waveform.size());
    modes.floorRestored = unreverseNotes(decoded(pass, "ema", 0.02), waveform.size());
}

Result AttemptRun::run()
{
    reportProgress(0.01f);
    // Must be set before the acoustic pass. It is the same test resolveDeferredHeads() later
    // applies to the selected home notes.
    engine.useChordTest(hasChordClusters);
    Observation observation = acousticPass();
    // With heads still deferred, 0.6 is held back: resolving them reports within 0.01 to 0.59, and
    // 0.6 follows once that is done. Cancellation is checked either way.
    if (observation.deferred.empty())
        reportProgress(0.6f);
    else
        checkCancelled();

    // The selection stage may ask for passes over resampled audio. They report no progress but can
    // still be cancelled.
    const Reanalysis reanalyse = [this](const Waveform& resampled)
    { return engine.analyse(resampled, false, true, cancelled, {}); };
    Selection selection = stages.select(waveform, observation, folder, reanalyse);
    if (!observation.deferred.empty())
    {
        resolveDeferredHeads(observation, selection);
        reportProgress(0.6f);
    }
    recordSelection(selection);

    // Everything later stages need of the Observation is taken now: the decodes of the Modes record (and, for
    // the record, the other heads' lists), and the "ema" entry, which moves into the result with its evidence
    // pointer. Its other maps, a gigabyte or more for long audio, go before the phrase stage and its passes.
    Modes modes;
    const std::array<std::pair<std::vector<Note>*, std::pair<const char*, double>>, 4> modeDecodes{
        {{&modes.native, {"ema", 0.6}},
         {&modes.soft, {"ema", 0.2}},
         {&modes.floor, {"ema", 0.02}},
         {&modes.risk4096, {"risk4096", 0.6}}}};
    // Each task writes a list of its own and only reads the observation, so the tasks need no
    // lock. All of them must finish before the "ema" maps are moved out below.
    shareWork(modeDecodes.size(), engineThreads(engine),
              [&](int, std::size_t i)
              {
                  const auto& [list, decode] = modeDecodes[i];
                  *list = decoded(observation, decode.first, decode.second);
              });
    // Decoded now because the observation is emptied below, but recorded only after the guard
    // lists, where recordNames() has them. The two pulse lists share the map "transfer" and differ
    // in threshold, 0.6 and 0.02.
    std::vector<std::pair<const char*, std::vector<Note>>> headLists;
    if (recording)
        for (const auto& [name, map, threshold] : {std::tuple{"risk2048", "risk2048", 0.6},
                                                   {"risk3072", "risk3072", 0.6},
                                                   {"pulse", "transfer", 0.6},
                                                   {"pulse-floor", "transfer", 0.02}})
            headLists.emplace_back(name, decoded(observation, map, threshold));
    Result result;
    // at() throws std::out_of_range when the pass gave no "ema" entry, rather than going on with
    // empty maps.
    result.maps = std::move(observation.maps.at("ema"));
    observation = Observation{};

    // Stays empty while recording, so the phrase stage can see that no variant pass is on offer.
    ExtraPasses variants;
    if (!recording)
        variants = [this](std::size_t index) { return variant(index); };
    // Declared outside the block so that the phrases outlive the rounded maps and the head
    // sessions, which are released before the guard stage starts.
    Phrases phrases;
    {
        // The rounded maps and the kept head sessions serve the phrase stage alone.
        const C11Maps rounded = roundedEvidence(result.maps, engineThreads(engine));
        KeptHeadScorer heads(folder);
        phrases = stages.phrases(selection, rounded, folder, variants, heads.scorer());
    }
    record("masked", phrases.masked);
    record("cadence", phrases.cadence);
    record("retrace", phrases.retrace);
    record("ascend", phrases.ascend);
    record("direction", phrases.direction);
    record("leader", phrases.leader);

    // Mind the order: the second member takes stream 2 and the third stream 1. The openings stage
    // gets the same sorted copies.
    const GuardStreams streams{sorted(selection.stream[0]), sorted(selection.stream[2]),
                               sorted(selection.stream[1])};
    const auto& values = selection.registerValues;
    // Looks at each value, not at their sum: -1 and 1 as second and third value set the flag,
    // although the registerShift of the result is then 0.
    const bool registerShifted = std::any_of(values.begin(), values.end(), [](std::int32_t v) { return v != 0; });
    const GuardResult guard = stages.guard(phrases.leader, streams, selection.featureRows, registerShifted, folder);
    record("shuffled", guard.shuffled);
    record("drop", guard.drop);
    record("base", guard.base);
    record("guard", guard.guard);

    record("risk4096", modes.risk4096);
    for (const auto& [name, notes] : headLists)
        record(name, notes);
    result.registerShift = values[2] + values[1];
    reportProgress(0.65f);

    const std::size_t samples = waveform.size();
    const RatioPass ratio = [this](std::int32_t a, std::int32_t b) { return ratioPass(a, b); };
    if (recording)
    {
        // Fills the three restored lists of modes before pairing, at the place recordNames() gives
        // them. The ratio passes follow, so pairDry gets finished lists where pairDryLazy gets a
        // callback.
        reversePass(modes);
        record("native_restored", modes.nativeRestored);
        record("soft_restored", modes.softRestored);
        record("floor_restored", modes.floorRestored);
        reportProgress(0.72f);
        const auto octave = ratio(2, 1);
        reportProgress(0.86f);
        const auto fifth = ratio(3, 2);
        modes.drypair = pairDry(modes, octave, fifth, samples);
    }
    else
        modes.drypair = pairDryLazy(modes, guard.guard, samples, ratio);
    record("drypair", modes.drypair);
    reportProgress(0.9f);

    // Stays empty while recording, since modes already holds the restored lists. Otherwise the
    // openings stage can call it to have them filled.
    ReversePass reverse;
    if (!recording)
        reverse = [this](Modes& m) { reversePass(m); };
    const OpeningResult openings = stages.openings(waveform, guard.base, guard.guard, streams, modes, folder, reverse);
    reportProgress(0.97f);
    record("paired", openings.paired);
    record("replace", openings.replace);
    record("control", openings.control);
    record("all", openings.all);
    record("risk-reverse", openings.riskReverse);

    IntervalResult intervals = stages.intervals(waveform, openings.riskReverse, folder);
    record("down", intervals.down);
    record("solo", intervals.solo);
    record("notes", intervals.notes);
    // Moved only after the list was recorded; the other way round an empty list would be recorded.
    result.notes = std::move(intervals.notes);
    reportProgress(1.0f);
    return result;
}

} // namespace

Stages decisionStages(int threads)
{
    // The lambdas copy the thread count, so the stages stay usable after this call returns. The
    // phrase and guard functions take no thread count and are used as they are.
    Stages stages;
    stages.select = [threads](const Waveform& waveform, const Observation& observation,
                              const std::filesystem::path& folder, const Reanalysis& reanalyse)
    { return selectCandidates(waveform, observation, folder, reanalyse, threads); };
    stages.phrases = tracePhrases;
    stages.guard = guardNotes;
    stages.openings = [threads](const Waveform& waveform, const std::vector<Note>& base,
                                const std::vector<Note>& guard, const GuardStreams& streams, Modes& modes,
                                const std::filesystem::path& folder, const ReversePass& reversePass)
    { return resolveOpenings(waveform, base, guard, streams, modes, folder, reversePass, threads); };
    stages.intervals = [threads](const Waveform& waveform, const std::vector<Note>& riskReverse,
                                 const std::filesystem::path& folder)
    { return decideIntervals(waveform, riskReverse, folder, threads); };
    return stages;
}

Result attempt(Acoustic& engine, const Waveform& waveform, const std::filesystem::path& modelFolder,
               const RecordFunction& record, const CancelTest& cancelled, const ProgressFunction& progress)
{
    return attempt(engine, waveform, modelFolder, record, cancelled, progress,
                   decisionStages(engineThreads(engine)));
}

Result attempt(Acoustic& engine, const Waveform& waveform, const std::filesystem::path& modelFolder,
               const RecordFunction& record, const CancelTest& cancelled, const ProgressFunction& progress,
               const Stages& stages)
{
    // The temporary lives until run() has returned, which is as long as the callbacks lent to the
    // stages are needed. The result is returned by value and refers to nothing in it.
    return AttemptRun(engine, waveform, modelFolder, record, cancelled, progress, stages).run();
}

Result analyse(Acoustic& engine, const Waveform& waveform, const std::filesystem::path& modelFolder,
               const RecordFunction& record, const CancelTest& cancelled, const ProgressFunction& progress)
{
    return analyse(engine, waveform, modelFolder, record, cancelled, progress,
                   decisionStages(engineThreads(engine)));
}

Result analyse(Acoustic& engine, const Waveform& waveform, const std::filesystem::path& modelFolder,
               const RecordFunction& record, const CancelTest& cancelled, const ProgressFunction& progress,
               const Stages& stages)
{
    if (engine.provider() != cpuProvider && record)
        throw ModelError("use CPU for full diagnostic recording");
    // The lambda may be called a second time after a restart. Each call builds a new AttemptRun,
    // so no list or flag of the failed attempt is carried over, and progress goes through the
    // reporter it is given. The stages are shared by both attempts.
    return runWithCpuRestart(engine, cancelled, progress,
                             [&](const ProgressFunction& reporter)
                             { return attempt(engine, waveform, modelFolder, record, cancelled, reporter, stages); });
}

const std::vector<std::string>& recordNames()
{
    // Built once, on the first call, so the returned reference stays valid. The order is that of
    // the record() calls in run(): a list added there needs its name at the same place here.
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> list{"link", "raw", "home"};
        for (std::size_t i = 0; i < streamCount; ++i)
            list.push_back("stream" + std::to_string(i));
        for (std::size_t i = 0; i < frontCount; ++i)
            list.push_back("front" + std::to_string(i));
        for (const char* name :
             {"masked", "cadence", "retrace", "ascend", "direction", "leader", "shuffled", "drop", "base", "guard",
              "risk4096", "risk2048", "risk3072", "pulse", "pulse-floor", "native_restored", "soft_restored",
              "floor_restored", "drypair", "paired", "replace", "control", "all", "risk-reverse", "down", "solo",
              "notes"})
            list.emplace_back(name);
        return list;
    }();
    return names;
}

float roundedEvidenceValue(float value)
{
    // -0 also equals 0, so both zeros come out as +0 without going through the rounding.
    return value == 0.0f ? 0.0f : static_cast<float>(roundToTwelveBits(value));
}

C11Maps roundedEvidence(const C11Maps& ema, int threads)
{
    C11Maps rounded;
    rounded.frames = ema.frames;
    rounded.samples = 0;
    const std::array<std::pair<const std::vector<float>*, std::vector<float>*>, 3> maps{
        {{&ema.attack, &rounded.attack}, {&ema.held, &rounded.held}, {&ema.end, &rounded.end}}};
    // All targets get their size before the work is shared: the tasks write into separate ranges,
    // and a resize during that could move the storage under them.
    for (const auto& [from, to] : maps)
        to->resize(from->size());
    // Pieces of the three maps side by side; each value is rounded on its own.
    constexpr std::size_t piece = 1 << 18;
    std::vector<std::pair<std::size_t, std::size_t>> pieces; // map, first value
    // A map of 600,000 values gives pieces starting at 0, 262,144 and 524,288, the last with
    // 75,712 values. An empty map gives none.
    for (std::size_t m = 0; m < maps.size(); ++m)
        for (std::size_t first = 0; first < maps[m].first->size(); first += piece)
            pieces.emplace_back(m, first);
    shareWork(pieces.size(), threads,
              [&](int, std::size_t i)
              {
                  // The floating-point rounding mode belongs to a thread, so it is set inside each
                  // task and not once by the caller.
                  RoundToNearest roundToNearest;
                  const auto [m, first] = pieces[i];
                  const std::vector<float>& from = *maps[m].first;
                  const std::size_t end = std::min(from.size(), first + piece);
                  std::transform(from.begin() + static_cast<std::ptrdiff_t>(first),
                                 from.begin() + static_cast<std::ptrdiff_t>(end),
                                 maps[m].second->begin() + static_cast<std::ptrdiff_t>(first), roundedEvidenceValue);
              });
    return rounded;
}

} // namespace nurvo::engine1
