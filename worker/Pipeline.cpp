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

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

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

// The stem export, written as the separator hands the stems on, so that they are never held whole.
class StemFiles
{
  public:
    StemFiles(const std::filesystem::path& folder, std::size_t frames)
    {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            throw FileSystemError("create_directories", folder, error);
        for (const auto& [name, stem] : names)
            files[static_cast<std::size_t>(stem)].emplace(folder / name, static_cast<std::int32_t>(pipelineRate),
                                                          2, frames);
    }

    void add(std::size_t frames, const std::array<const float*, 8>& channels)
    {
        block.resize(2 * frames);
        for (std::size_t stem = 0; stem < 4; ++stem)
        {
            const float* left = channels[2 * stem];
            const float* right = channels[2 * stem + 1];
            float* out = block.data();
            for (std::size_t frame = 0; frame < frames; ++frame)
            {
                *out++ = left[frame];
                *out++ = right[frame];
            }
            files[stem]->write(block.data(), frames);
        }
    }

    void finish()
    {
        for (const auto& [name, stem] : names)
            files[static_cast<std::size_t>(stem)]->finish();
    }

  private:
    static constexpr std::pair<const char*, int> names[] = {
        {"vocals.wav", vocalsStem}, {"music.wav", otherStem}, {"bass.wav", bassStem}, {"drums.wav", drumsStem}};
    std::array<std::optional<WavWriter>, 4> files;
    std::vector<float> block;
};

struct PartInputs
{
    std::array<std::vector<float>, 3> audio;
    std::array<bool, 3> absent = {true, true, true};
};

// The separator's stems go straight into what the rest of the run reads of them: the parts' mono audio and
// block energies, and the files of the export.
PartInputs separateParts(const float* left, const float* right, std::size_t frames, const PipelineOptions& options,
                         const std::vector<double>& mixEnergies, const StageProgress& progress,
                         const CancelTest& cancelled)
{
    PartInputs parts;
    std::array<BlockEnergies, 3> energies;
    std::optional<StemFiles> stemFiles;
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
        if (options.writeStems)
            stemFiles.emplace(options.stemsDir, frames);
        if (progress)
            progress(Stage::splitting, 0.0f);
        const std::function<void(float)> splitProgress = [&progress](float x) {
            if (progress)
                progress(Stage::splitting, x);
        };
        const std::function<bool()> cancelTest = cancelled ? cancelled : std::function<bool()>{};
        for (auto& audio : parts.audio)
            audio.reserve(frames);
        const zv::stems::Separator::StemSink sink =
            [&](std::size_t, std::size_t count, const std::array<const float*, 8>& channels)
        {
            for (std::size_t part = 0; part < 3; ++part)
            {
                const float* stemLeft = channels[2 * static_cast<std::size_t>(stemOfPart[part])];
                const float* stemRight = channels[2 * static_cast<std::size_t>(stemOfPart[part]) + 1];
                std::vector<float>& audio = parts.audio[part];
                for (std::size_t i = 0; i < count; ++i)
                    audio.push_back((stemLeft[i] + stemRight[i]) * 0.5f);
                energies[part].add(stemLeft, stemRight, count);
            }
            if (stemFiles)
                stemFiles->add(count, channels);
        };
        try
        {
            separator->separate(left, right, frames, sink, splitProgress, cancelTest);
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

    if (stemFiles)
        stemFiles->finish();

    for (std::size_t part = 0; part < 3; ++part)
        parts.absent[part] =
            frames == 0 || isStemQuiet(stemLevel(std::move(energies[part]).finish(), mixEnergies));
    return parts;
}

} // namespace

Analysis analyse(const float* left, const float* right, std::size_t frames, const PipelineOptions& options,
                 const StageProgress& progress, const CancelTest& cancelled, const std::function<void()>& mixRead)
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
    if (mixRead)
        mixRead();
    if (progress)
        progress(Stage::findingNotes, 0.0f);

    // An absent part's record is only its level, which no model is needed for: it is made first, and the
    // part's audio released before the models run.
    for (int part = 0; part < 3; ++part)
        if (parts.absent[part])
        {
            result.parts[part] = useC11
                                     ? analysePartC11(part, parts.audio[part], nullptr, {}, cancelled, true)
                                     : analysePart(part, parts.audio[part], nullptr, {}, cancelled, true);
            std::vector<float>().swap(parts.audio[part]);
        }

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
        if (!absent)
            result.parts[part] =
                useC11
                    ? analysePartC11(part, parts.audio[part], c11Model.get(), partProgress, cancelled, false)
                    : analysePart(part, parts.audio[part], noteModel.get(), partProgress, cancelled, false);
        if (!absent)
            ++done;
        std::vector<float>().swap(parts.audio[part]);
    }
    if (progress)
        progress(Stage::findingNotes, 1.0f);
    return result;
}

} // namespace nurvo
