#include "worker/PartAnalysis.h"

#include "engine/analysis/Errors.h"
#include "engine/analysis/Resample.h"
#include "worker/C11Model.h"
#include "engine/analysis/HarmonicFeatures.h"
#include "worker/Levels.h"
#include "worker/NoteModel.h"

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
    record.silent = forcedSilent.has_value() ? *forcedSilent : record.rms < -50.0f;
    if (!record.silent && !empty)
        return false;
    if (progress)
        progress(1.0f);
    return true;
}

} // namespace

PartAnalysis analysePart(int part, const std::vector<float>& audio, NoteModel* model, const PartProgress& progress,
                         const CancelTest& cancelled, std::optional<bool> forcedSilent)
{
    PartAnalysis record;
    if (startRecord(record, part, rmsDb(audio.data(), audio.size()), audio.empty(), progress, forcedSilent))
        return record;
    if (model == nullptr)
        throw Error("nurvo::analysePart: no note model");
    const std::vector<float> halfRate = resample(audio.data(), audio.size(), 44100.0, 22050.0);
    NoteMaps maps =
        model->run(halfRate.data(), static_cast<std::int64_t>(halfRate.size()), progress, cancelled);
    record.frames = static_cast<std::uint32_t>(maps.frames);
    record.note = std::move(maps.note);
    record.onset = std::move(maps.onset);
    return record;
}

PartAnalysis analysePartC11(int part, const std::vector<float>& audio, C11Model* model,
                            const PartProgress& progress, const CancelTest& cancelled,
                            std::optional<bool> forcedSilent)
{
    const float rms = rmsDb(audio.data(), audio.size());
    PartAnalysis record;
    if (startRecord(record, part, rms, audio.empty(), progress, forcedSilent))
        return record;
    return analysePartC11(part, rms, toInt16(audio.data(), audio.size()), model, progress, cancelled, forcedSilent);
}

PartAnalysis analysePartC11(int part, float rms, const std::vector<std::int16_t>& halfRate, C11Model* model,
                            const PartProgress& progress, const CancelTest& cancelled,
                            std::optional<bool> forcedSilent)
{
    PartAnalysis record;
    if (startRecord(record, part, rms, halfRate.empty(), progress, forcedSilent))
        return record;
    if (model == nullptr)
        throw Error("nurvo::analysePartC11: no note model");
    record.c11 = model->run(halfRate.data(), static_cast<std::int64_t>(halfRate.size()), progress, cancelled);
    return record;
}

} // namespace nurvo
