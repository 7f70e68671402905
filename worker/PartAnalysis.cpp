/*
 * Makes the analysis record of a part: its level, its silent flag and the maps of a note model.
 * startRecord fills in the first two and decides whether a model is needed at all. The classic
 * path gathers the parts as signals and gives them to the model in one run, then matches the maps
 * to the records by index; the C11 path handles one part per call and brings full-rate audio to 16
 * bits first.
 */
#include "worker/PartAnalysis.h"

#include "engine/analysis/Errors.h"
#include "engine/analysis/Resample.h"
#include "worker/C11Model.h"
#include "engine/analysis/HarmonicFeatures.h"
#include "worker/Levels.h"
#include "worker/NoteModel.h"

#include <utility>

namespace nurvo
{
namespace
{

// The steps both models share; true when the part needs no model run.
bool startRecord(PartAnalysis& record, int part, float rms, bool empty, const PartProgress& progress,
                 std::optional<bool> forcedSilent)
{
    record.partId = static_cast<std::uint8_t>(part);
    record.rms = rms;
    // A forced flag wins over the level; without one, a part below -50 dB counts as silent, while
    // one at exactly -50 does not.
    record.silent = forcedSilent.has_value() ? *forcedSilent : record.rms < -50.0f;
    if (!record.silent && !empty)
        return false;
    // A part that skips the model still reports itself as finished, so the caller's progress does
    // not stall on it.
    if (progress)
        progress(1.0f);
    return true;
}

} // namespace

std::vector<PartAnalysis> analyseParts(const std::vector<int>& parts, std::array<std::vector<float>, 3>& audio,
                                       NoteModel* model, const std::function<void(std::size_t, float)>& progress,
                                       const CancelTest& cancelled)
{
    std::vector<PartAnalysis> records(parts.size());
    std::vector<NoteSignal> signals;
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        // The caller's own vector, not a copy: the signal made below empties it.
        std::vector<float>& partAudio = audio.at(static_cast<std::size_t>(parts[i]));
        // A present part is never silent; one without audio needs no model and is a signal without samples,
        // so that its progress comes in order.
        if (startRecord(records[i], parts[i], rmsDb(partAudio.data(), partAudio.size()), partAudio.empty(), {},
                        false))
        {
            // The empty signal holds the part's place, so that maps[i] still belongs to records[i]
            // after the run.
            signals.push_back({0, [] { return std::vector<float>(); }});
            continue;
        }
        if (model == nullptr)
            throw Error("nurvo::analysePart: no note model");
        // The length is stated up front, while the samples are made only when the function is
        // called. It refers to the caller's audio, which must therefore stay in place until the
        // run is over.
        signals.push_back({static_cast<std::int64_t>(resampledLength(partAudio.size(), 44100.0, 22050.0)),
                           [&partAudio]
                           {
                               std::vector<float> halfRate =
                                   resample(partAudio.data(), partAudio.size(), 44100.0, 22050.0);
                               // Swapping with an empty vector gives the memory back, which
                               // clear() would not. It also means that the function can deliver
                               // the samples only once.
                               std::vector<float>().swap(partAudio);
                               return halfRate;
                           }});
    }
    if (signals.empty())
        return records;
    if (model == nullptr)
    {
        // Every part needs no model: none is asked for.
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (progress)
                progress(i, 1.0f);
        return records;
    }
    // The loop below reads one set of maps for each signal, in the order the signals were added.
    std::vector<NoteMaps> maps = model->run(std::move(signals), progress, cancelled);
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        records[i].frames = static_cast<std::uint32_t>(maps[i].frames);
        records[i].note = std::move(maps[i].note);
        records[i].onset = std::move(maps[i].onset);
    }
    return records;
}

PartAnalysis analysePartC11(int part, const std::vector<float>& audio, C11Model* model,
                            const PartProgress& progress, const CancelTest& cancelled,
                            std::optional<bool> forcedSilent)
{
    const float rms = rmsDb(audio.data(), audio.size());
    PartAnalysis record;
    // Tested before the conversion, so a silent or empty part costs no 16-bit copy and needs no
    // model.
    if (startRecord(record, part, rms, audio.empty(), progress, forcedSilent))
        return record;
    return analysePartC11(part, rms, toInt16(audio.data(), audio.size()), model, progress, cancelled, forcedSilent);
}

PartAnalysis analysePartC11(int part, float rms, const std::vector<std::int16_t>& halfRate, C11Model* model,
                            const PartProgress& progress, const CancelTest& cancelled,
                            std::optional<bool> forcedSilent)
{
    PartAnalysis record;
    // Tested again because callers that already hold half-rate audio come here directly. The null
    // check follows it, so a silent part may pass a null model.
    if (startRecord(record, part, rms, halfRate.empty(), progress, forcedSilent))
        return record;
    if (model == nullptr)
        throw Error("nurvo::analysePartC11: no note model");
    record.c11 = model->run(halfRate.data(), static_cast<std::int64_t>(halfRate.size()), progress, cancelled);
    return record;
}

} // namespace nurvo
