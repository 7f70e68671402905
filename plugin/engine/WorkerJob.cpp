// The body of an analysis job and the runner's restore: from the request to three decoded lanes.
#include "engine/analysis/AnalysisFile.h"
#include "engine/analysis/CompanionNotes.h"
#include "engine/analysis/VocalNotes.h"
#include "plugin/engine/AnalysisCache.h"
#include "plugin/engine/AnalysisLog.h"
#include "plugin/engine/AnalysisStore.h"
#include "plugin/engine/JobFiles.h"
#include "plugin/engine/JobSetup.h"
#include "plugin/engine/ModelDownload.h"
#include "plugin/engine/ModelStore.h"
#include "plugin/engine/Session.h"
#include "plugin/engine/WorkerRunner.h"
#include "plugin/engine/WorkerSentences.h"

#include <cmath>

namespace nurvo::engine
{
namespace
{

// Tells the two kinds of single analysis apart: run() and restored() accept one for Engine1 only
// when this is true, and one for Classic only when it is false.
bool carriesSingleEvidence(const Analysis& analysis)
{
    return analysis.parts[1].c11.single != nullptr;
}

// The settings a job or a restore decodes with.
LaneSettings deliverySettings(const std::function<LaneSettings()>& provider, const AnalysisRequest& request,
                              bool single, bool haveCompanion)
{
    LaneSettings settings = provider ? provider() : LaneSettings{};
    settings.tempo = request.bpm > 0.0 ? request.bpm : 120.0;
    settings.leadBeats = request.leadBeats;
    if (request.algo >= 0)
        settings.vocalAlgo = request.algo;
    // Comes last so that it also overrides the request: a multi job that asks for algo 2 but has
    // no companion notes decodes with 0.
    if (!single && !haveCompanion)
        settings.vocalAlgo = 0;
    return settings;
}

using CompanionPtr = std::shared_ptr<const std::vector<NoteEvent>>;

// A null result means that no notes could be read. For a multi job, run() then passes over the
// cached analysis as well.
CompanionPtr readCompanion(const juce::File& file)
{
    if (auto notes = readCompanionNotes(file))
        return std::make_shared<const std::vector<NoteEvent>>(std::move(*notes));
    return nullptr;
}

// Ends a job: its files go, then the sentence, unless the job was cancelled.
void failJob(WorkerRunner::Job& job, const JobFiles& files, const std::string& message)
{
    // Files are deleted before the lock is taken, so a canceller does not wait for the disk. The
    // flag is tested and done is called under one hold of callbackMutex: a cancel that sets the
    // flag under this mutex falls either before the test or after the callback.
    files.deleteAll();
    std::lock_guard lock(job.callbackMutex);
    if (!job.cancelled && job.done)
        job.done(std::array<Lane, 3>{}, message);
}

} // namespace

// Checks the engine, prepares the audio and derives the cache key from it, then takes the analysis
// from the cache or has the worker process make it. Both ways meet at the decoding of the lanes,
// the entry in the store and the done callback. A failure ends in failJob with a sentence; a
// cancelled job deletes its files and calls nothing.
void WorkerRunner::run(const std::shared_ptr<Job>& job)
{
    // Declared outside the try block so that the catch at the end can still delete the files. It
    // gets its names only when the worker is needed.
    JobFiles files;
    const auto& request = job->request;
    // Holds its own reference to the job, so the test stays valid wherever it is copied to.
    const CancelTest cancelled = [job] { return job->cancelRequested.load(); };
    try
    {
        if (request.seconds > options.maxSeconds)
            return failJob(*job, files, sentences::tooLong);

        const auto mode = analysisModeOf(request);
        auto checked = checkEngine(options, mode);
        if (auto* sentence = std::get_if<std::string>(&checked))
            return failJob(*job, files, *sentence);
        // A reference into checked, which therefore has to live as long as engine is used.
        auto& engine = std::get<CheckedEngine>(checked).engine;
        const auto thresholds = std::get<CheckedEngine>(checked).thresholds;

        // Holding the shared pointer keeps these samples alive for the whole job, even if the
        // session moves on to another file.
        const auto audio = session != nullptr ? session->audio() : nullptr;
        PreparedInput input;
        const auto prepared = prepareInput(audio.get(), request.seconds, mode, cancelled, input);
        if (prepared == PrepareStatus::Unreadable)
            return failJob(*job, files, sentences::unreadableFile);
        if (prepared == PrepareStatus::Cancelled)
            return files.deleteAll();
        const auto key = cacheKeyOf(input, engine, mode, cancelled);
        if (!key)
            return files.deleteAll();

        // True for Classic and Engine1 alike. The companion notes lie in the cache folder under
        // the analysis's own key, and only multi jobs use them.
        const bool single = mode != AnalysisMode::Multi;
        const auto companionFile = cache->folder().getChildFile(juce::String(*key) + ".marlune");
        CompanionPtr companion = single ? nullptr : readCompanion(companionFile);

        std::shared_ptr<const Analysis> analysis;
        // fresh skips the lookup for single jobs only; a multi job looks in the cache either way.
        if (!(single && request.fresh))
        {
            if (auto cached = cache->load(*key))
            {
                // A single analysis must be of the kind the mode asks for: one with single
                // evidence serves Engine1 and is passed over for Classic. A multi analysis counts
                // only together with its companion notes; without them the worker runs again,
                // because the vocal stem they are tracked from is not kept.
                const bool usable = single ? carriesSingleEvidence(*cached) == (mode == AnalysisMode::Engine1)
                                           : companion != nullptr;
                if (usable)
                {
                    if (mode == AnalysisMode::Classic)
                        appendLog("SINGLE classic cache hit");
                    else if (mode == AnalysisMode::Engine1)
                        appendLog("SINGLE Engine 1.0 cache hit");
                    analysis = std::make_shared<const Analysis>(std::move(*cached));
                }
            }
        }

        if (analysis == nullptr)
        {
            // A copy, because the file list and the model paths are changed below. Classic drops
            // stems.onnx from the list before the models are prepared, so that file is not asked
            // for.
            auto models = engine;
            if (mode == AnalysisMode::Classic)
                std::erase_if(models.files, [](const ModelFile& file) { return file.path == "stems.onnx"; });
            const auto places = options.modelPlaces ? *options.modelPlaces : defaultModelPlaces();
            const DownloadProgress downloadProgress = [job](std::int64_t done, std::int64_t total) {
                // Also keeps the division below from a total of 0. With 50 of 200 bytes done the
                // fraction is 0.25.
                if (!job->request.onDownload || total <= 0)
                    return;
                const auto fraction = std::clamp(
                    static_cast<float>(static_cast<double>(done) / static_cast<double>(total)), 0.0f, 1.0f);
                std::lock_guard lock(job->callbackMutex);
                if (!job->cancelled)
                    job->request.onDownload(fraction, total);
            };
            const auto ready = mode == AnalysisMode::Engine1
                                   ? prepareSingleModels(models, places, options.modelBaseUrl, downloadProgress,
                                                         job->downloadCancel, cancelled, options.download)
                                   : prepareModels(models, places, options.modelBaseUrl, downloadProgress,
                                                   job->downloadCancel, cancelled, options.download);
            // Status 1 ends the job without a word, like a cancel. The cancel test stands before
            // the error test so that a download broken off by the user does not show up as a
            // failure.
            if (ready.status == 1 || cancelled())
                return files.deleteAll();
            if (ready.status != 0)
                return failJob(*job, files, ready.error);
            if (mode == AnalysisMode::Multi)
                models.stemsModel = ready.stemsModel;
            models.noteFolder = ready.noteModel;

            const auto folder = workFolder();
            if (folder == juce::File())
                return failJob(*job, files, sentences::folderUnwritable(platform::workFolderPlaces()));
            files = JobFiles::name(folder, job->id, !single);
            {
                // The path is set before the worker starts, and the worker gets the same one on
                // its command line.
                std::lock_guard lock(job->processMutex);
                job->cancelFile = files.cancelFile;
            }

            // The rate in the WAV header: Engine1 keeps the source's rate, rounded to a whole
            // number (47999.6 becomes 48000), and the other modes use 44100.
            const auto rate = mode == AnalysisMode::Engine1 ? static_cast<std::uint32_t>(std::llround(input.sourceRate))
                                                            : 44100u;
            const auto written = writeInputWav(files.inputWav, input.buffer(), rate, cancelled);
            if (written != WriteResult::Written)
            {
                // A cancel outranks the write result, so that stopping during the write gives no
                // error sentence.
                if (cancelled())
                    return files.deleteAll();
                if (written == WriteResult::DiskFull)
                    return failJob(*job, files, sentences::diskFull(folder));
                if (written == WriteResult::Unwritable)
                    return failJob(*job, files, sentences::folderUnwritable({folder}));
                return failJob(*job, files, sentences::engineStopped);
            }
            // Taken now because the free space is compared with it after the worker has ended. The
            // samples are on disk from here on, so the copy in memory is let go before the worker
            // runs.
            const auto inputBytes = files.inputWav.getSize();
            input.release();

            const int threads = workerThreads(options.threads, juce::SystemStats::getNumCpus());
            const auto arguments = workerCommandLine(models, files.inputWav, files.analysisFile, threads,
                                                     files.cancelFile, single, files.stemsFolder,
                                                     mode == AnalysisMode::Classic);
            if (mode == AnalysisMode::Classic)
                appendLog("SINGLE start classic C11");
            else if (mode == AnalysisMode::Engine1)
                appendLog("SINGLE start primary worker");

            std::vector<std::string> commandLine;
            for (const auto& argument : arguments)
                commandLine.push_back(argument.toStdString());
            const auto outcome = runWorker(job, commandLine);
            // The worker writes its stems and its analysis beside the input: when it stopped with less room left
            // on the disk than the input took, that is what stopped it.
            const bool filledTheDisk = folder.getBytesFreeOnVolume() < inputBytes;
            if (outcome.cancelledBeforeStart)
                return files.deleteAll();
            // Deleting starts only after the free space was read; removing files first would raise
            // that figure and could hide a full disk.
            files.partFile.deleteFile();
            files.cancelFile.deleteFile();
            if (cancelled())
                return files.deleteAll();
            files.inputWav.deleteFile();
            if (const auto sentence = workerFailureSentence(outcome))
            {
                // Only the general sentence is replaced; a more precise one from the worker
                // stands. With an input of 100 MB and 40 MB left, the user reads that the disk is
                // full.
                if (*sentence == sentences::engineStopped && filledTheDisk)
                    return failJob(*job, files, sentences::diskFull(folder));
                return failJob(*job, files, *sentence);
            }

            try
            {
                analysis = std::make_shared<const Analysis>(
                    loadAnalysis(files.analysisFile.getFullPathName().toStdString()));
            }
            catch (const std::exception&)
            {
                return failJob(*job, files, sentences::engineStopped);
            }
            if (single)
            {
                // The result has to match the mode just as a cached one does, and it is checked
                // before it can enter the cache.
                if (carriesSingleEvidence(*analysis) != (mode == AnalysisMode::Engine1))
                    return failJob(*job, files, sentences::modelsUnloadable);
                appendLog("SINGLE analysis complete");
            }

            // Must come before the files are deleted, since the cache is given the worker's own
            // analysis file.
            const bool stored = cache->store(*key, files.analysisFile);

            if (!single)
            {
                const auto vocals = files.stemsFolder.getChildFile("vocals.wav");
                // The hook gets the stem while it still exists; deleteAll follows once the
                // tracking is over.
                if (options.onVocalStem && *options.onVocalStem)
                    (*options.onVocalStem)(vocals);
                // When tracking gives nothing, companion keeps what was read at the start. If that
                // was null too, the vocals are decoded with algo 0.
                if (auto tracked = trackVocalNotes(vocals, &job->cancelRequested))
                {
                    if (cancelled())
                        return files.deleteAll();
                    // Notes are written only beside an analysis that was stored, as a multi lookup
                    // needs both. The write comes before the move, which empties tracked.
                    if (stored)
                        writeCompanionNotes(companionFile, *tracked);
                    companion = std::make_shared<const std::vector<NoteEvent>>(std::move(*tracked));
                }
                files.deleteAll();
                if (cancelled())
                    return;
            }
        }

        files.deleteAll();
        if (cancelled())
            return;

        const auto settings = deliverySettings(laneSettings, request, single, companion != nullptr);
        auto lanes = decodeLanes(*analysis, settings, thresholds, companion.get(), single, request.algo >= 0);
        // A second decode without the companion notes gives the map notes. It is skipped when the
        // request names an algo, since the lanes were then already derived that way.
        if (request.algo < 0 && lanes[0].tracked)
        {
            // The map notes' lengths stay beside the tracked vocals, for the editor's length hints.
            const auto maps = decodeLanes(*analysis, settings, thresholds, nullptr, false, true);
            std::vector<double> lengths;
            for (const auto& note : maps[0].notes)
                lengths.push_back(note.length);
            lanes[0].modelLengths = std::move(lengths);
        }
        // Runs outside the lock; a cancel that arrives meanwhile is caught by the test below.
        if (options.onDecoded && *options.onDecoded)
            (*options.onDecoded)();

        // One hold of the lock covers the cancel test, the store and the callback, so a job found
        // cancelled here leaves no entry in the store. The entry goes in before done is called, so
        // it is already there when the callback's receiver acts on the lanes.
        std::lock_guard lock(job->callbackMutex);
        if (job->cancelled)
            return;
        store->put({request.file, single, analysis, thresholds, settings, companion});
        if (job->done)
            job->done(std::move(lanes), {});
    }
    catch (const std::exception&)
    {
        failJob(*job, files, sentences::engineStopped);
    }
}

// Puts the analysis behind a restored state back into the store, from the disk cache alone: no
// download and no worker. Whatever is missing or does not fit ends it quietly, and the state then
// has no entry. It hashes and decodes on the caller's thread.
void WorkerRunner::restored(const AnalysisRequest& request)
{
    try
    {
        const bool single = request.single;
        // Removed first, so that an early return below cannot leave an older entry for this file
        // standing.
        store->remove(request.file, single);
        // Written as a negated range so that a NaN duration is turned away too.
        if (!(request.seconds > 0.0 && request.seconds <= options.maxSeconds))
            return;
        const auto mode = analysisModeOf(request);
        auto checked = checkEngine(options, mode);
        auto* engine = std::get_if<CheckedEngine>(&checked);
        if (engine == nullptr)
            return;
        const auto audio = session != nullptr ? session->audio() : nullptr;
        PreparedInput input;
        // The empty cancel test means that this cannot be stopped midway.
        if (prepareInput(audio.get(), request.seconds, mode, {}, input) != PrepareStatus::Ready)
            return;
        const auto key = cacheKeyOf(input, engine->engine, mode, {});
        if (!key)
            return;
        auto cached = cache->load(*key);
        if (!cached)
            return;
        if (single && carriesSingleEvidence(*cached) != (mode == AnalysisMode::Engine1))
            return;
        const auto analysis = std::make_shared<const Analysis>(std::move(*cached));
        const CompanionPtr companion =
            single ? nullptr : readCompanion(cache->folder().getChildFile(juce::String(*key) + ".marlune"));

        LaneSettings settings = laneSettings ? laneSettings() : LaneSettings{};
        // A negative algo leaves the choice to the lane settings.
        if (!single && request.algo >= 0)
            settings.vocalAlgo = request.algo;
        settings.tempo = request.bpm > 0.0 ? request.bpm : 120.0;
        settings.leadBeats = request.leadBeats;

        if (single)
        {
            // Only an analysis that gives exactly the notes the restored state shows may stand behind them.
            const auto snapshot = session != nullptr ? session->snapshot() : nullptr;
            // The comparison needs the restored notes on show, so the session must already have
            // published them as a Ready single state.
            if (snapshot == nullptr || !snapshot->single || snapshot->status != SessionStatus::Ready)
                return;
            const auto lanes = decodeLanes(*analysis, settings, engine->thresholds, nullptr, true, false);
            const auto& decoded = lanes[1].notes;
            const auto& shown = snapshot->lanes[1].notes;
            // Notes are compared in order, pair by pair: pitch exactly, start and length within
            // 1e-6. A start of 4.0000005 against 4.0 passes, 4.00001 does not, and a single
            // mismatch keeps the analysis out of the store.
            if (decoded.size() != shown.size())
                return;
            for (std::size_t i = 0; i < decoded.size(); ++i)
                if (decoded[i].pitch != shown[i].pitch || std::abs(decoded[i].start - shown[i].start) > 1e-6
                    || std::abs(decoded[i].length - shown[i].length) > 1e-6)
                    return;
        }
        store->put({request.file, single, analysis, engine->thresholds, settings, single ? nullptr : companion});
    }
    catch (...)
    {
    }
}

} // namespace nurvo::engine
