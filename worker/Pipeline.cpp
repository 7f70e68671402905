/*
 * Runs the classic flow from a stereo mix to the analysis of three parts. The mix is measured in
 * stretches, then either split into stems or taken whole as one part, and each part is marked
 * absent or present by its level against the mix. Absent parts get their records first, without a
 * model; the present ones then go through the classic model together or through the C11 model one
 * after another. Audio is released as soon as it has been used, and both public entry points lead
 * into analyseMix, one by wrapping its two arrays in a reader.
 */
#include "worker/Pipeline.h"

#include "engine/analysis/Errors.h"
#include "engine1/acoustic/TensorPool.h"
#include "stems/Separator.h"
#include "engine/analysis/HarmonicFeatures.h"
#include "worker/C11Model.h"
#include "worker/FileSystemError.h"
#include "worker/Levels.h"
#include "worker/NoteModel.h"
#include "worker/PartAnalysis.h"
#include "worker/Wav.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <future>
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
// Indexed by part number. Stem s has its left channel at 2 * s and its right at 2 * s + 1, so part
// 1, fed by stem 3, reads channels 6 and 7.
constexpr std::array<int, 3> stemOfPart = {vocalsStem, otherStem, bassStem};

// Calls use(first, count, left, right) for the whole mix, a stretch at a time.
template <typename Use>
void readInStretches(const MixReader& mix, std::size_t frames, const Use& use)
{
    // 100,000 frames come as 65,536 and then 34,464; with no frames neither function is called.
    constexpr std::size_t stretch = 65536;
    std::vector<float> left(std::min(frames, stretch)), right(left.size());
    for (std::size_t first = 0; first < frames; first += stretch)
    {
        const std::size_t count = std::min(stretch, frames - first);
        mix(first, count, left.data(), right.data());
        use(first, count, left.data(), right.data());
    }
}

std::vector<float> monoOf(const MixReader& mix, std::size_t frames)
{
    std::vector<float> mono(frames);
    readInStretches(mix, frames,
                    [&](std::size_t first, std::size_t count, const float* left, const float* right)
                    {
                        for (std::size_t i = 0; i < count; ++i)
                            mono[first + i] = (left[i] + right[i]) * 0.5f;
                    });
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
        // The files are stored by stem number, not in the order of the names, so that add can
        // index them directly. Each one is told its full length now and has to receive exactly
        // that many frames.
        for (const auto& [name, stem] : names)
            files[static_cast<std::size_t>(stem)].emplace(folder / name, static_cast<std::int32_t>(pipelineRate),
                                                          2, frames);
    }

    void add(std::size_t frames, const std::array<const float*, 8>& channels)
    {
        // One buffer serves the four stems in turn, holding left and right samples alternately as
        // the WAV file stores them.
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

    // Call it once after the last add: a file that got too few frames, or whose last bytes could
    // not be written, shows up here as an exception.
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

// What the note models read of the parts: for the classic model their mono audio; for the C11 model only
// their level and their 16-bit audio at half the rate, a quarter of the memory, made as the stems come.
struct PartInputs
{
    bool halfRateOnly = false;
    std::array<std::vector<float>, 3> audio;
    // The level an untouched part keeps, far below the silence limit.
    std::array<float, 3> rms = {-200.0f, -200.0f, -200.0f};
    std::array<std::vector<std::int16_t>, 3> halfRate;
    // Parts start as absent, so one that is never filled in is not sent to a model.
    std::array<bool, 3> absent = {true, true, true};

    void release(std::size_t part)
    {
        // The swaps free the memory at once; clearing the vectors would keep their capacity.
        std::vector<float>().swap(audio[part]);
        std::vector<std::int16_t>().swap(halfRate[part]);
    }
};

// The separator's stems go straight into what the rest of the run reads of them: the parts' mono audio and
// block energies, and the files of the export.
PartInputs separateParts(const MixReader& mix, std::size_t frames, const PipelineOptions& options,
                         bool halfRateOnly, const std::vector<double>& mixEnergies, const StageProgress& progress,
                         const CancelTest& cancelled)
{
    PartInputs parts;
    parts.halfRateOnly = halfRateOnly;
    std::array<BlockEnergies, 3> energies;
    std::array<double, 3> squares = {0.0, 0.0, 0.0};
    std::array<HalfRateInt16, 3> halfRate;
    std::vector<float> mono;
    std::optional<StemFiles> stemFiles;
    {
        // Lives in a scope of its own, so that the separator is gone before the pool is trimmed
        // below.
        std::optional<zv::stems::Separator> separator;
        try
        {
            separator.emplace(stemOptions(options.stemModel, options.threads));
        }
        catch (const zv::stems::ModelError& error)
        {
            // The separator has its own error types; they are turned into the flow's, which are
            // the ones the callers are told to expect.
            throw ModelError(error.what());
        }
        // Created after the model has loaded, so a bad model file leaves no folder or half-written
        // export behind.
        if (options.writeStems)
            stemFiles.emplace(options.stemsDir, frames);
        if (progress)
            progress(Stage::splitting, 0.0f);
        const std::function<void(float)> splitProgress = [&progress](float x) {
            if (progress)
                progress(Stage::splitting, x);
        };
        const std::function<bool()> cancelTest = cancelled ? cancelled : std::function<bool()>{};
        // Reserving the full length first avoids regrowing, which would briefly hold the old and
        // the new copy together.
        for (std::size_t part = 0; part < 3; ++part)
            if (halfRateOnly)
                halfRate[part].reserve(frames);
            else
                parts.audio[part].reserve(frames);
        // Samples are appended and the first argument is ignored, so the stretches must arrive in
        // time order and one at a time.
        const zv::stems::Separator::StemSink sink =
            [&](std::size_t, std::size_t count, const std::array<const float*, 8>& channels)
        {
            for (std::size_t part = 0; part < 3; ++part)
            {
                const float* stemLeft = channels[2 * static_cast<std::size_t>(stemOfPart[part])];
                const float* stemRight = channels[2 * static_cast<std::size_t>(stemOfPart[part]) + 1];
                mono.resize(count);
                for (std::size_t i = 0; i < count; ++i)
                    mono[i] = (stemLeft[i] + stemRight[i]) * 0.5f;
                if (halfRateOnly)
                {
                    // Summed as double, since the total over millions of samples would lose small
                    // contributions in a float.
                    for (const float sample : mono)
                        squares[part] += static_cast<double>(sample) * sample;
                    halfRate[part].add(mono.data(), count);
                }
                else
                    parts.audio[part].insert(parts.audio[part].end(), mono.begin(), mono.end());
                // Measured on the two channels, not on their mean: left 0.5 and right -0.5 would
                // cancel to 0 there although the stem is audible.
                energies[part].add(stemLeft, stemRight, count);
            }
            if (stemFiles)
                stemFiles->add(count, channels);
        };
        try
        {
            separator->separate(mix, frames, sink, splitProgress, cancelTest);
        }
        catch (const zv::stems::Cancelled&)
        {
            // This handler comes ahead of the general one, so that a cancel reaches the caller as
            // Cancelled and not as a model failure.
            throw Cancelled();
        }
        catch (const zv::stems::Error& error)
        {
            throw ModelError(error.what());
        }
    }
    // The stem model's memory goes back to the system before the C11 model is loaded.
    engine1::tensorBlocks().trim();
    malloc_trim(0);

    if (stemFiles)
        stemFiles->finish();

    for (std::size_t part = 0; part < 3; ++part)
    {
        // An empty mix makes every part absent without a level being worked out. Otherwise the
        // stem is judged against the energies of the mix, not by a fixed level.
        parts.absent[part] =
            frames == 0 || isStemQuiet(stemLevel(std::move(energies[part]).finish(), mixEnergies));
        if (halfRateOnly)
        {
            // The level comes from the running sum of squares, because the full-rate audio was
            // never kept in this mode.
            parts.rms[part] = rmsDbOfSquares(squares[part], frames);
            parts.halfRate[part] = std::move(halfRate[part]).finish();
        }
    }
    return parts;
}

Analysis analyseMix(const MixReader& mix, std::size_t frames, const PipelineOptions& options,
                    const StageProgress& progress, const CancelTest& cancelled, const std::function<void()>& mixRead)
{
    Analysis result;
    result.seconds = static_cast<double>(frames) / pipelineRate;
    const bool useC11 = hasC11Model(options.noteModel);
    result.model = useC11 ? 1 : 0;

    // This is a complete pass over the mix before the split or the mono mix reads it again, so the
    // reader must be able to start over.
    BlockEnergies mixBlocks;
    readInStretches(mix, frames, [&](std::size_t, std::size_t count, const float* left, const float* right)
                    { mixBlocks.add(left, right, count); });
    const std::vector<double> mixEnergies = std::move(mixBlocks).finish();

    // The classic model is small: with more than one thread it loads while the stems are made (on one
    // thread, or where the system refuses a thread, as a part first needs it), and where no part needs it,
    // its error is not raised.
    std::future<std::unique_ptr<NoteModel>> classicLoad;
    // The task refers to the caller's options. That holds even when the split throws, because the
    // future's destructor waits for a load already running; a deferred load that nobody asks for
    // never runs.
    if (!useC11)
        classicLoad = std::async(options.threads == 1 ? std::launch::deferred
                                                      : std::launch::async | std::launch::deferred,
                                 [&options] { return std::make_unique<NoteModel>(options.noteModel, options.threads); });

    PartInputs parts;
    if (!options.single)
        parts = separateParts(mix, frames, options, useC11, mixEnergies, progress, cancelled);
    else
    {
        // The whole mix becomes part 1 and is judged against itself. halfRateOnly stays false, so
        // with the C11 model analyseOne passes the full-rate audio and the conversion happens
        // there.
        parts.audio[1] = monoOf(mix, frames);
        parts.absent = {true, isStemQuiet(stemLevel(mixEnergies, mixEnergies)), true};
        if (progress)
            progress(Stage::splitting, 1.0f);
    }
    // From here on the reader is not called again; what follows uses only the copies in parts.
    if (mixRead)
        mixRead();
    if (progress)
        progress(Stage::findingNotes, 0.0f);

    const auto analyseOne = [&](int part, C11Model* c11Model, const PartProgress& partProgress,
                                std::optional<bool> forcedSilent)
    {
        const auto at = static_cast<std::size_t>(part);
        if (parts.halfRateOnly)
            return analysePartC11(part, parts.rms[at], parts.halfRate[at], c11Model, partProgress, cancelled,
                                  forcedSilent);
        return analysePartC11(part, parts.audio[at], c11Model, partProgress, cancelled, forcedSilent);
    };

    // An absent part's record is only its level, which no model is needed for: it is made first, and the
    // part's audio released before the models run.
    for (int part = 0; part < 3; ++part)
        if (parts.absent[part])
        {
            // The forced silent flag makes the call return before it looks at the model, hence the
            // null pointer. This serves the classic flow as well, since such a record holds no
            // maps.
            result.parts[part] = analyseOne(part, nullptr, {}, true);
            parts.release(static_cast<std::size_t>(part));
        }

    // Each negated flag counts as 0 or 1: with only part 1 absent the sum is 2.
    const int active = !parts.absent[0] + !parts.absent[1] + !parts.absent[2];
    std::unique_ptr<NoteModel> noteModel;
    std::unique_ptr<C11Model> c11Model;
    // With no part present no model is asked for, and a load error stays inside the future.
    // Otherwise get() waits for the classic model and rethrows what its load threw.
    if (active > 0)
    {
        if (useC11)
            c11Model = C11Model::create(options.noteModel, options.threads,
                                        static_cast<C11Provider>(options.c11Provider), 1);
        else
            noteModel = classicLoad.get();
    }

    if (!useC11)
    {
        // The classic model's windows of all the parts go side by side.
        if (cancelled && cancelled())
            throw Cancelled();
        // Keeps the part numbers, because the records come back by position: with part 1 absent,
        // records[1] belongs to part 2.
        std::vector<int> present;
        for (int part = 0; part < 3; ++part)
            if (!parts.absent[part])
                present.push_back(part);
        std::vector<PartAnalysis> records = analyseParts(
            present, parts.audio, noteModel.get(),
            [&progress, active](std::size_t i, float x)
            {
                // Each part has an equal share of the range: with two present, the second one half
                // done gives (1 + 0.5) / 2 = 0.75. With none present this is not called, so there
                // is no division by zero.
                if (progress)
                    progress(Stage::findingNotes, (static_cast<float>(i) + x) / static_cast<float>(active));
            },
            cancelled);
        for (std::size_t i = 0; i < present.size(); ++i)
            result.parts[present[i]] = std::move(records[i]);
        for (std::size_t part = 0; part < 3; ++part)
            parts.release(part);
        if (progress)
            progress(Stage::findingNotes, 1.0f);
        return result;
    }
    int done = 0;
    for (int part = 0; part < 3; ++part)
    {
        // Tested ahead of each part, so a cancel between two parts does not wait for the next
        // model run.
        if (cancelled && cancelled())
            throw Cancelled();
        const bool absent = parts.absent[part];
        // done is held by reference and raised only after a part ends, so the values continue from
        // part to part: with three present and one done, x = 0.5 gives 0.5.
        const PartProgress partProgress = [&progress, &done, active, absent](float x) {
            if (!progress || active == 0 || absent)
                return;
            progress(Stage::findingNotes, (static_cast<float>(done) + x) / static_cast<float>(active));
        };
        if (!absent)
        {
            result.parts[part] = analyseOne(part, c11Model.get(), partProgress, false);
            ++done;
        }
        parts.release(static_cast<std::size_t>(part));
    }
    // Also closes the stage when no part was present and nothing else reported progress.
    if (progress)
        progress(Stage::findingNotes, 1.0f);
    return result;
}

} // namespace

zv::stems::Options stemOptions(const std::filesystem::path& model, std::int32_t threads)
{
    // The hook is handed the runtime's environment and session options, so that the tensor pool
    // can be set up on them.
    return {model, threads,
            [](Ort::Env& environment, Ort::SessionOptions& sessionOptions)
            { engine1::useTensorPool(environment, sessionOptions); }};
}

Analysis analyse(const float* left, const float* right, std::size_t frames, const PipelineOptions& options,
                 const StageProgress& progress, const CancelTest& cancelled, const std::function<void()>& mixRead)
{
    // The reader holds the bare pointers and no copy of the samples, so both arrays must stay
    // valid until mixRead is called, or until the return when there is none.
    return analyseMix(
        [left, right](std::size_t first, std::size_t count, float* toLeft, float* toRight)
        {
            std::copy(left + first, left + first + count, toLeft);
            std::copy(right + first, right + first + count, toRight);
        },
        frames, options, progress, cancelled, mixRead);
}

Analysis analyse(const MixReader& mix, std::size_t frames, const PipelineOptions& options,
                 const StageProgress& progress, const CancelTest& cancelled)
{
    return analyseMix(mix, frames, options, progress, cancelled, {});
}

} // namespace nurvo
