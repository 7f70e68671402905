/*
 * Makes the model files available to an analysis job, downloading those that are not found on this
 * computer. prepareModels looks for the files, takes a lock against other jobs in this process and
 * then one against other processes, looks again if it had to wait, and passes the rest to
 * downloadModels. prepareSingleModels runs the same path for a set of models and then gathers them
 * in one folder by hard link or copy. Cancelling is polled between the steps, and results carry
 * status 0, 1 or 2 for done, cancelled or failed.
 */
#include "plugin/engine/ModelDownload.h"

#include "platform/InterProcessLock.h"
#include "platform/PrivateFolders.h"
#include "plugin/engine/ModelFetch.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

namespace nurvo::engine
{

namespace
{

// Room that must stay free on the volume beyond the bytes still to be downloaded.
constexpr std::int64_t spareBytes = 64 * 1024 * 1024;
constexpr int mutexRetryMs = 100;
constexpr int machineLockRetryMs = 200;

// The tails follow directly after downloadFailure, hence the leading colon.
const std::string noFolderTail = ": there is no folder to save it in.";
const std::string freeSpaceTail = ": free some disk space and press Try Again.";
const std::string didNotCheckOutTail = ": a downloaded file did not check out. Press Try Again.";
const std::string setFolderTail =
    ": the model folder could not be prepared. Check disk space and press Try Again.";

// A local static is created on first use, safely even when several threads arrive together; all
// jobs in the process share it.
std::mutex& downloadMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string failure(const std::string& tail)
{
    return std::string(downloadFailure) + tail;
}

PreparedModels failed(const std::string& tail)
{
    PreparedModels result;
    result.status = 2;
    result.error = failure(tail);
    return result;
}

// A failed fetch's sentence for a model that is missing only because the copy on this computer is damaged (it
// lies where the product looks but fails its check): the user learns that, and that it is being fetched again.
std::string fetchFailure(const std::string& error, const EngineFiles& engine, const ModelPlaces& places,
                         const std::vector<ModelFile>& missing)
{
    const std::string prefix = downloadFailure;
    // An error that does not begin with the common prefix is passed on as it is, because the text
    // is rebuilt by cutting that prefix off.
    if (error.rfind(prefix, 0) != 0)
        return error;
    // These models were not found in a usable state, so a candidate file that does exist is the
    // damaged copy. The first one is named, and the original reason follows: "prefix: no network"
    // becomes "prefix: the model file ... is damaged, and fetching it again failed: no network".
    for (const auto& model : missing)
        for (const auto& candidate : modelCandidates(engine.folder, model, places))
            if (candidate.existsAsFile())
                return prefix + ": the model file " + candidate.getFullPathName().toStdString() +
                       " is damaged, and fetching it again failed" + error.substr(prefix.size());
    return error;
}

PreparedModels cancelled()
{
    PreparedModels result;
    result.status = 1;
    return result;
}

// Waits out one polling interval, returning early (true) as soon as the cancel test fires, so that a
// waiting job stops promptly.
bool waitUnlessCancelled(int milliseconds, const CancelTest& cancel)
{
    // The steady clock keeps the wait right when the system time is changed. Sleeping in 5 ms
    // steps bounds the delay before a cancel is noticed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until)
    {
        if (cancel())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cancel();
}

struct Collected
{
    // Runs parallel to engine.files: the same index means the same model.
    std::vector<std::optional<juce::File>> located;
    std::vector<ModelFile> missing;
};

// Can be called repeatedly on one state: files already located are kept and not checked again,
// while `missing` is rebuilt. Callers test the cancel before they act on the outcome.
void collect(const EngineFiles& engine, const ModelPlaces& places, const CancelTest& cancel, Collected& state)
{
    state.located.resize(engine.files.size());
    state.missing.clear();
    for (std::size_t i = 0; i < engine.files.size(); ++i)
    {
        if (state.located[i])
            continue;
        state.located[i] = findExistingModel(engine.folder, engine.files[i], places, cancel);
        if (!state.located[i])
            state.missing.push_back(engine.files[i]);
    }
}

std::string randomHex32()
{
    return juce::Uuid().toString().toLowerCase().toStdString();
}

// Stops on the user's cancel of the download or on the job's own cancel, whichever comes first.
CancelTest eitherCancel(DownloadCancel& downloadCancel, const CancelTest& jobCancel)
{
    // Holds references, so both cancel objects must outlive the returned test. The job's test may
    // be empty.
    return [&downloadCancel, &jobCancel]
    { return downloadCancel.isCancelled() || (jobCancel && jobCancel()); };
}

} // namespace

// Works in three passes: drop the models already present and intact, check the disk space, then
// fetch the rest in order. It takes no lock itself; prepareModels calls it with both locks held.
DownloadResult downloadModels(const std::vector<ModelFile>& models, const juce::String& baseUrl,
                              const juce::File& downloadFolder, const DownloadProgress& progress,
                              DownloadCancel& downloadCancel, const DownloadOptions& options)
{
    const CancelTest cancelledOnly = [&downloadCancel] { return downloadCancel.isCancelled(); };
    std::vector<ModelFile> pending;
    std::int64_t total = 0;
    for (const auto& model : models)
    {
        if (downloadCancel.isCancelled())
            return {1, {}};
        const auto target = downloadFolder.getChildFile(juce::String(model.sha256))
                                .getChildFile(juce::String::fromUTF8(model.name.c_str()));
        // Files live in a folder named after their checksum, so different versions with one name
        // do not collide. Intact files count neither in the total nor in the progress.
        if (checkModelFile(target, model, cancelledOnly))
            continue;
        pending.push_back(model);
        total += model.size;
    }
    // Tested once more, since a cancel may have come during the last check.
    if (downloadCancel.isCancelled())
        return {1, {}};
    // Jobs waiting in prepareModels show this counter as their progress, so it must not keep the
    // previous batch's value.
    batchBytesDone.store(0);
    if (pending.empty())
        return {0, {}};
    if (progress)
        progress(0, total);

    // The download folder may not exist yet, so the nearest existing parent stands for the volume.
    // The loop stops at the root, which is its own parent.
    auto volumeFolder = downloadFolder;
    while (!volumeFolder.isDirectory() && volumeFolder.getParentDirectory() != volumeFolder)
        volumeFolder = volumeFolder.getParentDirectory();
    const std::int64_t freeBytes =
        options.freeSpace ? options.freeSpace(volumeFolder) : volumeFolder.getBytesFreeOnVolume();
    std::int64_t needed = total;
    for (const auto& model : pending)
    {
        const auto part = downloadFolder.getChildFile(juce::String(model.sha256))
                              .getChildFile(juce::String::fromUTF8(model.name.c_str()) + ".part");
        // An unfinished .part file already occupies its bytes, so only the remainder needs space:
        // with 300 MB in total and a 100 MB part, 200 MB plus the spare are required. A part as
        // large as the model or larger earns no reduction.
        const auto partSize = part.existsAsFile() ? part.getSize() : 0;
        if (partSize > 0 && partSize < model.size)
            needed -= partSize;
    }
    // A negative figure means the free space is unknown, and the download is then attempted.
    if (freeBytes >= 0 && freeBytes < needed + spareBytes)
        return {2, failure(freeSpaceTail)};

    // Sizes of the models finished so far, the starting point for the next one's progress. With
    // models of 100 and 50 bytes, the second runs from 100 to 150 of 150.
    std::int64_t earlier = 0;
    for (const auto& model : pending)
    {
        std::string error;
        const auto step =
            fetch(model, baseUrl, downloadFolder, earlier, total, progress, downloadCancel, options, error);
        if (step == Step::Cancelled)
            return {1, {}};
        // The first failure ends the batch. Models fetched before it stay on disk, and the next
        // attempt skips them if they pass the check.
        if (step == Step::Failed)
            return {2, error};
        earlier += model.size;
    }
    return {0, {}};
}

PreparedModels prepareModels(const EngineFiles& engine, const ModelPlaces& places,
                             const juce::String& baseUrl, const DownloadProgress& progress,
                             DownloadCancel& downloadCancel, const CancelTest& jobCancel,
                             const DownloadOptions& options)
{
    const CancelTest cancel = eitherCancel(downloadCancel, jobCancel);

    Collected state;
    collect(engine, places, cancel, state);
    if (cancel())
        return cancelled();

    // With everything found, neither a lock nor the network is touched.
    if (!state.missing.empty())
    {
        if (places.user == juce::File())
            return failed(noFolderTail);
        std::int64_t total = 0;
        for (const auto& model : state.missing)
            total += model.size;
        if (progress)
            progress(0, total);

        // Remembers whether another job held a lock, in which case the search above may be out of
        // date.
        bool waited = false;
        // Polled with try_lock, since a blocking lock could not react to a cancel or report
        // progress. The process lock comes first, so one thread per process at a time competes for
        // the machine lock.
        std::unique_lock processLock(downloadMutex(), std::defer_lock);
        while (!processLock.try_lock())
        {
            waited = true;
            if (cancel())
                return cancelled();
            // The running batch can be larger than this job's: 500 bytes done against a total of
            // 300 is shown as 300.
            if (progress)
                progress(std::min(batchBytesDone.load(), total), total);
            if (waitUnlessCancelled(mutexRetryMs, cancel))
                return cancelled();
        }

        platform::InterProcessLock machineLock(modelDownloadLockName);
        while (!machineLock.tryEnter())
        {
            waited = true;
            if (cancel())
                return cancelled();
            // The byte counter belongs to this process and says nothing about a download in
            // another one, so 0 is shown.
            if (progress)
                progress(0, total);
            if (waitUnlessCancelled(machineLockRetryMs, cancel))
                return cancelled();
        }

        if (waited)
        {
            collect(engine, places, cancel, state);
            if (cancel())
                return cancelled();
        }

        // The job that was waited for may have fetched everything.
        if (!state.missing.empty())
        {
            const auto result =
                downloadModels(state.missing, baseUrl, places.user, progress, downloadCancel, options);
            // Released before the final search, so other processes need not wait for it.
            machineLock.exit();
            // A cancel takes precedence over a failure that arrives at the same time.
            if (result.status == 1 || cancel())
                return cancelled();
            if (result.status == 2)
            {
                PreparedModels out;
                out.status = 2;
                out.error = fetchFailure(result.error, engine, places, state.missing);
                return out;
            }
            // Even a successful download is confirmed by the same search that started the job.
            collect(engine, places, cancel, state);
        }
        machineLock.exit();
        if (cancel())
            return cancelled();
        if (!state.missing.empty())
            return failed(didNotCheckOutTail);
    }

    // Starts from the manifest's own places; the loop replaces them with where the files were
    // found.
    PreparedModels result;
    result.stemsModel = engine.stemsModel;
    result.noteModel = engine.noteFolder;
    // `missing` is empty here, so every entry of `located` holds a file.
    for (std::size_t i = 0; i < engine.files.size(); ++i)
    {
        if (engine.files[i].path == "stems.onnx")
            result.stemsModel = *state.located[i];
        else if (engine.files[i].path == "note/c11.onnx")
            result.noteModel = state.located[i]->getParentDirectory();
    }
    return result;
}

PreparedModels prepareSingleModels(const EngineFiles& engine, const ModelPlaces& places,
                                   const juce::String& baseUrl, const DownloadProgress& progress,
                                   DownloadCancel& downloadCancel, const CancelTest& jobCancel,
                                   const DownloadOptions& options)
{
    const CancelTest cancel = eitherCancel(downloadCancel, jobCancel);
    if (engine.singleSet.empty() || engine.singleModels.empty() || places.user == juce::File())
        return failed(setFolderTail);

    const auto setFolder = places.user.getChildFile(juce::String(engine.singleSet));
    // A reduced manifest lets prepareModels handle the set like any other list. The models are
    // copied, so the caller's engine stays unchanged.
    EngineFiles setManifest;
    setManifest.folder = setFolder;
    for (auto model : engine.singleModels)
    {
        // The set lies flat in its folder, so the path is reduced to the bare name.
        model.path = model.name;
        setManifest.files.push_back(std::move(model));
    }

    auto prepared = prepareModels(setManifest, places, baseUrl, progress, downloadCancel, jobCancel, options);
    if (prepared.status != 0)
        return prepared;

    // Created after the models are available, so a failed or cancelled download does not reach
    // this step.
    if (!platform::createPrivateFolder(setFolder))
        return failed(setFolderTail);

    for (const auto& model : setManifest.files)
    {
        if (cancel())
            return cancelled();
        const auto target = setFolder.getChildFile(juce::String::fromUTF8(model.name.c_str()));
        // Already in place, which makes a repeated run cheap in file operations.
        if (checkModelFile(target, model, cancel))
            continue;
        const auto found = findExistingModel(setFolder, model, places, cancel);
        if (cancel())
            return cancelled();
        if (!found)
            return failed(setFolderTail);
        if (*found == target)
            continue;

        // A file that fails its check is moved to the trash folder, not deleted. It has to leave,
        // because link() refuses a name that exists.
        if (target.existsAsFile() && !checkModelFile(target, model, cancel))
        {
            // A failed check during a cancel is not taken as proof of damage.
            if (cancel())
                return cancelled();
            const auto trash = places.user.getChildFile("trash");
            if (!platform::createPrivateFolder(trash))
                return failed(setFolderTail);
            const auto baseName = juce::String::fromUTF8(model.name.c_str());
            auto place = trash.getChildFile(baseName);
            // Finds a free name: "a.onnx" first, then "a.onnx(2)", "a.onnx(3)" and so on.
            for (int n = 2; place.exists(); ++n)
                place = trash.getChildFile(baseName + "(" + juce::String(n) + ")");
            if (std::rename(target.getFullPathName().toRawUTF8(), place.getFullPathName().toRawUTF8()) != 0)
                return failed(setFolderTail);
        }

        // A hard link takes no second copy's space, but it fails across volumes and on file
        // systems without links.
        const bool linked =
            ::link(found->getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
        // If the link failed because the target has appeared meanwhile, that file is kept and the
        // check below decides.
        if (!linked && !target.existsAsFile())
        {
            // Copied under a random name and renamed once checked, so the target name does not
            // show a half-written file.
            const auto copy = setFolder.getChildFile(juce::String(randomHex32()) + ".partial");
            const bool copied = found->copyFileTo(copy) && checkModelFile(copy, model, cancel);
            if (!copied ||
                std::rename(copy.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            {
                copy.deleteFile();
                return failed(setFolderTail);
            }
        }
        // Covers the linked, the copied and the already present file alike.
        if (!checkModelFile(target, model, cancel))
            return failed(setFolderTail);
    }

    // Replaces the value from prepareModels, as the whole set folder serves as the note model
    // here.
    prepared.noteModel = setFolder;
    return prepared;
}

} // namespace nurvo::engine
