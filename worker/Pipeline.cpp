#include "worker/Pipeline.h"

#include "engine/analysis/Errors.h"
#include "stems/Separator.h"
#include "worker/C11Model.h"
#include "worker/FileSystemError.h"
#include "worker/Levels.h"
#include "worker/NoteModel.h"
#include "worker/PartAnalysis.h"
#include "worker/Wav.h"

#include <malloc.h>

#include <array>
#include <memory>
#include <optional>

namespace nurvo
{
namespace
{

constexpr double pipelineRate = 44100.0;

// Which separator stem feeds each part, and the file names of the export (drums has no part).
constexpr int vocalsStem = 0;
constexpr int bassStem = 1;
constexpr int drumsStem = 2;
constexpr int otherStem = 3;
constexpr std::array<int, 3> stemOfPart = {vocalsStem, otherStem, bassStem};

std::vector<float> monoOf(const float* left, const float* right, std::size_t count)
{
    std::vector<float> mono(count);
    for (std::size_t i = 0; i < count; ++i)
        mono[i] = (left[i] + right[i]) * 0.5f;
    return mono;
}

void exportStems(const zv::stems::Stems& stems, const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw FileSystemError("create_directories", folder, error);
    const std::pair<const char*, int> files[] = {
        {"vocals.wav", vocalsStem}, {"music.wav", otherStem}, {"bass.wav", bassStem}, {"drums.wav", drumsStem}};
    for (const auto& [name, index] : files)
    {
        const zv::stems::Stem& stem = stems.stems[index];
        writeWav(folder / name, static_cast<std::int32_t>(pipelineRate), {stem.left.data(), stem.right.data()},
                 stem.left.size());
    }
}

struct PartInputs
{
    std::array<std::vector<float>, 3> audio;
    std::array<bool, 3> absent = {true, true, true};
};

PartInputs separateParts(const float* left, const float* right, std::size_t frames, const PipelineOptions& options,
                         const std::vector<double>& mixEnergies, const StageProgress& progress,
                         const CancelTest& cancelled)
{
    zv::stems::Stems stems;
    {
        std::optional<zv::stems::Separator> separator;
        try
        {
            separator.emplace(zv::stems::Options{options.stemModel, options.threads});
        }
        catch (const zv::stems::ModelError& error)
        {
            throw ModelError(error.what());
        }
        if (progress)
            progress(Stage::splitting, 0.0f);
        const std::function<void(float)> splitProgress = [&progress](float x) {
            if (progress)
                progress(Stage::splitting, x);
        };
        const std::function<bool()> cancelTest = cancelled ? cancelled : std::function<bool()>{};
        try
        {
            stems = separator->separate(left, right, frames, splitProgress, cancelTest);
        }
        catch (const zv::stems::Cancelled&)
        {
            throw Cancelled();
        }
        catch (const zv::stems::Error& error)
        {
            throw ModelError(error.what());
        }
    }
    // The stem model's memory goes back to the system before a note model is loaded.
    malloc_trim(0);

    if (options.writeStems)
        exportStems(stems, options.stemsDir);

    PartInputs parts;
    for (int part = 0; part < 3; ++part)
    {
        zv::stems::Stem& stem = stems.stems[stemOfPart[part]];
        const std::size_t length = stem.left.size();
        parts.audio[part] = monoOf(stem.left.data(), stem.right.data(), length);
        parts.absent[part] =
            length == 0 ||
            isStemQuiet(stemLevel(blockEnergies(stem.left.data(), stem.right.data(), length), mixEnergies));
        std::vector<float>().swap(stem.left);
        std::vector<float>().swap(stem.right);
    }
    return parts;
}

} // namespace

Analysis analyse(const float* left, const float* right, std::size_t frames, const PipelineOptions& options,
                 const StageProgress& progress, const CancelTest& cancelled)
{
    Analysis result;
    result.seconds = static_cast<double>(frames) / pipelineRate;
    const bool useC11 = hasC11Model(options.noteModel);
    result.model = useC11 ? 1 : 0;

    const std::vector<double> mixEnergies = blockEnergies(left, right, frames);

    PartInputs parts;
    if (!options.single)
        parts = separateParts(left, right, frames, options, mixEnergies, progress, cancelled);
    else
    {
        parts.audio[1] = monoOf(left, right, frames);
        parts.absent = {true, isStemQuiet(stemLevel(mixEnergies, mixEnergies)), true};
        if (progress)
            progress(Stage::splitting, 1.0f);
    }
    if (progress)
        progress(Stage::findingNotes, 0.0f);

    const int active = !parts.absent[0] + !parts.absent[1] + !parts.absent[2];
    std::unique_ptr<NoteModel> noteModel;
    std::unique_ptr<C11Model> c11Model;
    if (active > 0)
    {
        if (useC11)
            c11Model = C11Model::create(options.noteModel, options.threads,
                                        static_cast<C11Provider>(options.c11Provider), 4);
        else
            noteModel = std::make_unique<NoteModel>(options.noteModel, options.threads);
    }

    int done = 0;
    for (int part = 0; part < 3; ++part)
    {
        if (cancelled && cancelled())
            throw Cancelled();
        const bool absent = parts.absent[part];
        const PartProgress partProgress = [&progress, &done, active, absent](float x) {
            if (!progress || active == 0 || absent)
                return;
            progress(Stage::findingNotes, (static_cast<float>(done) + x) / static_cast<float>(active));
        };
        result.parts[part] =
            useC11 ? analysePartC11(part, parts.audio[part], c11Model.get(), partProgress, cancelled, absent)
                   : analysePart(part, parts.audio[part], noteModel.get(), partProgress, cancelled, absent);
        if (!absent)
            ++done;
        std::vector<float>().swap(parts.audio[part]);
    }
    if (progress)
        progress(Stage::findingNotes, 1.0f);
    return result;
}

} // namespace nurvo
