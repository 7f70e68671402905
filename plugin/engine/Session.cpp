/*
 * Runs one analysis at a time in the background and publishes its state as immutable snapshots
 * that other threads can hold on to. analyseFile starts a worker that decodes the file, builds the
 * waveform overview, settles the tempo and hands over to the runner, whose callbacks come back
 * through onDownload, onStage and onResult. Each job carries the generation it started with, and
 * publish drops its snapshots once that number has moved on. `current` is the state on show, while
 * `stable` with its audio and file is the last resting state, to which cancel and refused files
 * return. The mutex guards this shared state, and `changed` wakes the waiting methods.
 */
#include "plugin/engine/Session.h"

#include "engine/analysis/TempoEstimate.h"

#include <algorithm>
#include <chrono>

namespace nurvo
{

namespace
{

const char* const unreadableSentence = "This file could not be read.";
const char* const tooLongSentence = "This file is longer than 20 minutes. Please use a shorter part.";
const char* const noEngineSentence = "The note engine is not part of this build yet.";

std::int64_t steadyNanoseconds()
{
    // A steady clock is not moved by changes of the system time; only the difference between two
    // readings has a meaning.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

float unitRange(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

} // namespace

void buildOverview(const juce::AudioBuffer<float>& buffer, std::vector<float>& waveMin,
                   std::vector<float>& waveMax)
{
    constexpr std::int64_t columns = Session::overviewColumns;
    const std::int64_t n = buffer.getNumSamples();
    waveMin.assign(columns, 0.0f);
    waveMax.assign(columns, 0.0f);
    for (std::int64_t i = 0; i < columns; ++i)
    {
        // Integer arithmetic spreads the remainder over the columns: 10 samples in 4 columns would
        // start at 0, 2, 5 and 7. The 64-bit types keep the product from overflowing for long
        // files.
        const std::int64_t first = i * n / columns;
        // With fewer samples than columns, first + 1 still gives a column one sample, so
        // neighbours may share it; the outer min keeps the range inside the buffer.
        const std::int64_t last = std::min(n, std::max(first + 1, (i + 1) * n / columns));
        float low = 1.0f;
        float high = -1.0f;
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            const float* samples = buffer.getReadPointer(channel);
            for (std::int64_t s = first; s < last; ++s)
            {
                low = std::min(low, samples[s]);
                high = std::max(high, samples[s]);
            }
        }
        waveMin[static_cast<std::size_t>(i)] = std::clamp(low, -1.0f, 1.0f);
        waveMax[static_cast<std::size_t>(i)] = std::clamp(high, -1.0f, 1.0f);
    }
}

// Both pointers share one empty snapshot, so there is a resting state to return to before a file
// is opened.
Session::Session() : current(std::make_shared<const SessionSnapshot>()), stable(current) {}

Session::~Session()
{
    // The worker uses the members through `this`, so it must have ended before they are released.
    stopWorker();
    currentAudio.reset();
    stableAudio.reset();
    timeAxisProvider = nullptr;
    runner.reset();
    currentFile = juce::File();
    stableFile = juce::File();
    current.reset();
    stable.reset();
}

void Session::setRunner(std::unique_ptr<AnalysisRunner> newRunner)
{
    // The worker reads runner without the lock, so it may be replaced only once the thread has
    // been joined.
    stopWorker();
    runner = std::move(newRunner);
}

void Session::setTimeAxisProvider(TimeAxisProvider provider)
{
    stopWorker();
    timeAxisProvider = std::move(provider);
}

// Ends the running job and leaves the session idle. Call it without holding the mutex, which it
// takes itself and which the worker may need in order to finish.
void Session::stopWorker()
{
    {
        std::lock_guard lock(mutex);
        // From here on publish rejects whatever the old job still delivers, including late runner
        // callbacks.
        ++generation;
    }
    // Stays set until the next job clears it just before starting its thread.
    cancelFlag.store(true);
    if (thread.joinable())
        thread.join();
    // Cancelled only after the join, because until then the worker could still have started the
    // runner.
    if (runner)
        runner->cancel();
    {
        std::lock_guard lock(mutex);
        busy = false;
    }
    changed.notify_all();
}

bool Session::publish(SessionSnapshot snapshot, std::uint64_t forGeneration, const juce::File& file)
{
    {
        std::lock_guard lock(mutex);
        // Generation 0 publishes unconditionally. Otherwise the job must be the current one and
        // still busy, so a callback that arrives after the job came to rest is dropped as well.
        if (forGeneration != 0 && (forGeneration != generation || !busy))
            return false;
        publishLocked(std::move(snapshot), file);
    }
    changed.notify_all();
    return true;
}

// The caller must hold the mutex, notify afterwards, and have set currentAudio first, since a
// resting snapshot is stored together with it.
void Session::publishLocked(SessionSnapshot snapshot, const juce::File& file)
{
    // Every published snapshot gets a new serial, even a restored copy; applyLanes relies on this
    // to recognise outdated edits.
    snapshot.serial = ++lastSerial;
    current = std::make_shared<const SessionSnapshot>(std::move(snapshot));
    currentFile = file;
    if (isResting(current->status))
    {
        stable = current;
        stableAudio = currentAudio;
        stableFile = file;
        busy = false;
    }
}

void Session::analyseFile(const juce::File& file, double bpm, bool single, bool classic, bool fresh,
                          const TempoHints& hints)
{
    stopWorker();
    std::uint64_t g = 0;
    {
        std::lock_guard lock(mutex);
        // Read after stopWorker has raised the number, so it belongs to this job alone.
        g = generation;
        busy = true;
        // Only the current audio goes; stableAudio still holds that of the last resting state for
        // a return to it.
        currentAudio.reset();
    }
    const double tempo = bpm > 0.0 ? bpm : 120.0;
    SessionSnapshot reading;
    reading.status = SessionStatus::Reading;
    reading.fileName = file.getFileName().toStdString();
    reading.bpm = tempo;
    reading.single = single;
    reading.classic = single && classic;
    reading.fresh = single && fresh;
    // Published before the thread exists, so the Reading state cannot overtake anything the worker
    // publishes.
    publish(std::move(reading), g, file);
    cancelFlag.store(false);
    thread = std::thread([this, g, file, tempo, single, classic, fresh, hints]
                         { readAndAnalyse(g, file, tempo, single, classic, fresh, hints); });
}

AudioDecodeResult Session::decodeAudio(const juce::File& file)
{
    return decodeAudioFile(file, cancelFlag);
}

// The opener's probe reads only the first second, so damage further in shows here, after the work on
// screen was left: a file that cannot be read must not cost that work, which comes back as it rested.
bool Session::keepRestingWork(std::uint64_t g, const juce::File& refused, const char* sentence)
{
    {
        std::lock_guard lock(mutex);
        // Applies only while this job is current and a finished analysis of another file exists.
        // Otherwise the caller publishes a Failed snapshot instead.
        if (g != generation || !busy || stable == nullptr || stable->status != SessionStatus::Ready ||
            stableFile == juce::File() || stableFile == refused)
            return false;
        // The rising count lets an observer tell a second refusal of the same file from the first.
        refusal = Refusal{refusal.count + 1, refused, sentence, stableFile};
        currentAudio = stableAudio;
        // The stable status is Ready, so this also clears busy and ends the job.
        publishLocked(*stable, stableFile);
    }
    changed.notify_all();
    return true;
}

void Session::readAndAnalyse(std::uint64_t g, juce::File file, double bpm, bool single, bool classic,
                             bool fresh, TempoHints hints)
{
    SessionSnapshot snapshot;
    snapshot.fileName = file.getFileName().toStdString();
    snapshot.bpm = bpm;
    snapshot.single = single;
    snapshot.classic = single && classic;
    snapshot.fresh = single && fresh;

    auto [outcome, audio] = decodeAudio(file);
    if (!audio)
    {
        // Any other outcome without audio ends the job's thread without publishing anything.
        if (outcome == AudioDecodeOutcome::tooLong || outcome == AudioDecodeOutcome::unreadable)
        {
            const char* sentence = outcome == AudioDecodeOutcome::tooLong ? tooLongSentence : unreadableSentence;
            if (keepRestingWork(g, file, sentence))
                return;
            snapshot.status = SessionStatus::Failed;
            snapshot.error = sentence;
            publish(std::move(snapshot), g, file);
        }
        return;
    }
    {
        std::lock_guard lock(mutex);
        // Checked under the lock, so a job that has been replaced cannot put its audio in place of
        // the newer one.
        if (g != generation || !busy)
            return;
        currentAudio = audio;
    }

    buildOverview(audio->buffer, snapshot.waveMin, snapshot.waveMax);
    snapshot.seconds = static_cast<double>(audio->buffer.getNumSamples()) / audio->sampleRate;

    double detectedBpm = 0.0;
    double downbeat = 0.0;
    // The hinted tempo counts only if its length equals the decoded length exactly. Otherwise the
    // tempo is estimated from the audio, with hintBpm handed to the estimator.
    if (hints.seconds == snapshot.seconds)
    {
        detectedBpm = hints.detectedBpm;
        downbeat = hints.downbeatSeconds;
    }
    else
    {
        const auto estimate = tempo::estimate(audio->buffer, audio->sampleRate, &cancelFlag, hints.hintBpm);
        detectedBpm = estimate.bpm;
        downbeat = estimate.downbeatSeconds;
    }
    // An estimate interrupted by the flag may be incomplete, so it must not reach a snapshot.
    if (cancelFlag.load())
        return;
    snapshot.detectedBpm = detectedBpm;
    snapshot.downbeatSeconds = downbeat;

    if (timeAxisProvider)
    {
        const auto axis = timeAxisProvider(detectedBpm, downbeat);
        // A positive tempo from the provider replaces the requested one; a negative lead is
        // treated as none.
        snapshot.bpm = axis.tempo > 0.0 ? axis.tempo : bpm;
        snapshot.leadBeats = axis.leadBeats > 0.0 ? axis.leadBeats : 0.0;
    }

    if (!runner)
    {
        snapshot.status = SessionStatus::Failed;
        snapshot.error = noEngineSentence;
        publish(std::move(snapshot), g, file);
        return;
    }

    snapshot.status = SessionStatus::Analysing;
    snapshot.analysisStart = steadyNanoseconds();
    // publish consumes the snapshot, so a copy is kept for the request. The runner starts only if
    // the job was still accepted.
    const SessionSnapshot analysing = snapshot;
    if (publish(std::move(snapshot), g, file))
        startAnalysis(g, file, analysing, nullptr, -1);
}

// Fills the request from the snapshot and starts the runner. A non-null `previous` marks a
// rederivation and makes onResult build on that snapshot; a full analysis passes null and algo -1.
void Session::startAnalysis(std::uint64_t g, const juce::File& file, const SessionSnapshot& snapshot,
                            SnapshotPtr previous, int algo)
{
    AnalysisRequest request;
    request.file = file;
    request.bpm = snapshot.bpm;
    request.seconds = snapshot.seconds;
    request.leadBeats = snapshot.leadBeats;
    request.single = snapshot.single;
    request.algo = algo;
    request.classic = snapshot.classic;
    request.fresh = snapshot.fresh;
    request.onDownload = [this, g, file](float fraction, std::int64_t totalBytes)
    { onDownload(g, file, fraction, totalBytes); };
    const bool single = snapshot.single;
    runner->start(
        request,
        [this, g, file, single](float split, float notes, double remaining)
        { onStage(g, file, single, split, notes, remaining); },
        [this, g, file, previous, algo](Lanes lanes, std::string error)
        { onResult(g, file, previous, algo, std::move(lanes), error); });
}

void Session::onDownload(std::uint64_t g, const juce::File& file, float fraction, std::int64_t totalBytes)
{
    SessionSnapshot copy = *snapshot();
    if (copy.status != SessionStatus::Analysing)
        return;
    // The clamp keeps the fraction at 0 or above, because a negative value stands for no download
    // in progress.
    copy.downloadFraction = unitRange(fraction);
    copy.downloadBytes = totalBytes;
    publish(std::move(copy), g, file);
}

void Session::onStage(std::uint64_t g, const juce::File& file, bool single, float split, float notes,
                      double remainingSeconds)
{
    SessionSnapshot copy = *snapshot();
    if (copy.status != SessionStatus::Analysing)
        return;
    copy.splitProgress = unitRange(split);
    copy.notesProgress = unitRange(notes);
    const auto now = steadyNanoseconds();
    copy.lastProgressAt = now;
    // The first stage report after a download restarts the clock, so the download does not count
    // as analysis time. Setting the fraction to -1 below keeps later reports from restarting it
    // again.
    if (copy.downloadFraction >= 0.0f)
        copy.analysisStart = now;
    copy.remainingSeconds = remainingSeconds;
    copy.downloadFraction = -1.0f;
    for (auto& lane : copy.lanes)
        lane.status = LaneStatus::Waiting;
    if (single && copy.notesProgress > 0.0f)
        copy.lanes[1].status = LaneStatus::FindingNotes;
    else if (!single && copy.splitProgress >= 1.0f && copy.notesProgress > 0.0f)
    {
        // The notes progress is cut into thirds that belong to lanes 2, 1 and 0: 0.2 marks lane 2,
        // 0.5 lane 1 and 0.9 lane 0. The min keeps a progress of 1.0, which would give index 3, on
        // the last entry.
        static constexpr int order[3] = {2, 1, 0};
        copy.lanes[static_cast<std::size_t>(order[std::min(static_cast<int>(copy.notesProgress * 3.0f), 2)])]
            .status = LaneStatus::FindingNotes;
    }
    publish(std::move(copy), g, file);
}

void Session::onResult(std::uint64_t g, const juce::File& file, const SnapshotPtr& previous, int algo,
                       Lanes lanes, const std::string& error)
{
    if (previous)
    {
        // Starts from the snapshot before the rederivation, so the other lanes return unchanged,
        // and after a failure lane 0 does too.
        SessionSnapshot copy = *previous;
        // A result also counts as failed when its tracked flag disagrees with the request: algo 1
        // expects it set, any other value expects it clear.
        copy.vocalAlgoFailed = !error.empty() || lanes[0].tracked != (algo == 1);
        if (!copy.vocalAlgoFailed)
            copy.lanes[0] = std::move(lanes[0]);
        publish(std::move(copy), g, file);
        return;
    }
    SessionSnapshot copy = *snapshot();
    if (!error.empty())
    {
        copy.status = SessionStatus::Failed;
        copy.error = error;
    }
    else
    {
        copy.status = SessionStatus::Ready;
        if (copy.single && copy.fresh)
            copy.elapsedSeconds = static_cast<double>(steadyNanoseconds() - copy.analysisStart) / 1e9;
        for (std::size_t i = 0; i < copy.lanes.size(); ++i)
        {
            copy.lanes[i] = std::move(lanes[i]);
            // Silent lanes keep their status so they stay distinguishable from lanes that were
            // finished normally.
            if (copy.lanes[i].status != LaneStatus::Silent)
                copy.lanes[i].status = LaneStatus::Done;
        }
    }
    copy.notesProgress = 1.0f;
    copy.splitProgress = 1.0f;
    copy.remainingSeconds = -1.0;
    copy.downloadFraction = -1.0f;
    publish(std::move(copy), g, file);
}

// Recomputes lane 0 of a finished analysis that is not single. Returns false without starting
// anything if the session is busy, lacks a runner, audio or file, or changes in between.
bool Session::rederive(int algo)
{
    SnapshotPtr before;
    {
        std::lock_guard lock(mutex);
        before = current;
        if (!runner || busy || !before || before->status != SessionStatus::Ready || before->single ||
            !currentAudio || currentFile.getFullPathName().isEmpty())
            return false;
    }
    stopWorker();
    std::uint64_t g = 0;
    juce::File file;
    {
        std::lock_guard lock(mutex);
        // The mutex had to be released for stopWorker, so another thread may have published
        // meanwhile; a different pointer reveals that.
        if (current != before)
            return false;
        g = generation;
        file = currentFile;
        busy = true;
    }
    cancelFlag.store(false);
    SessionSnapshot copy = *before;
    copy.splitProgress = 0.0f;
    copy.notesProgress = 0.0f;
    // Lanes are emptied for display but keep their part; the notes survive in `before`, which is
    // handed on to onResult.
    for (auto& lane : copy.lanes)
    {
        const auto part = lane.part;
        lane = Lane{};
        lane.part = part;
    }
    copy.status = SessionStatus::Analysing;
    const SessionSnapshot analysing = copy;
    if (!publish(std::move(copy), g, file))
        return false;
    thread = std::thread([this, g, file, analysing, before, algo]
                         { startAnalysis(g, file, analysing, before, algo); });
    return true;
}

void Session::restore(const juce::File& file, SessionSnapshot snapshot, bool redetectTempo, bool single)
{
    stopWorker();
    snapshot.status = SessionStatus::Ready;
    snapshot.single = single;
    snapshot.waveMin.clear();
    snapshot.waveMax.clear();
    snapshot.notesProgress = 1.0f;
    snapshot.splitProgress = 1.0f;
    snapshot.remainingSeconds = -1.0;
    snapshot.error.clear();
    // Saved before the snapshot is moved away; reloadAudio uses it to recognise that the same work
    // is still shown.
    const auto name = snapshot.fileName;
    {
        std::lock_guard lock(mutex);
        // Cleared before publishing, as a Ready snapshot would otherwise be stored with the
        // previous file's audio.
        currentAudio.reset();
    }
    // The restored work is visible at once. If the file is gone it stays that way, without audio
    // or waveform.
    publish(std::move(snapshot), 0, file);
    if (!file.existsAsFile())
        return;
    {
        std::lock_guard lock(mutex);
        // Set only now, because publishing the Ready snapshot above has just cleared it.
        busy = true;
    }
    cancelFlag.store(false);
    thread = std::thread(
        [this, file, name, redetectTempo, single]
        {
            reloadAudio(file, name, redetectTempo, single);
            {
                std::lock_guard lock(mutex);
                // reloadAudio has several early returns that publish nothing, so busy is cleared
                // here for all of them.
                busy = false;
            }
            changed.notify_all();
        });
}

void Session::reloadAudio(juce::File file, std::string name, bool redetectTempo, bool single)
{
    const auto audio = decodeAudio(file).audio;
    if (!audio)
        return;
    {
        std::lock_guard lock(mutex);
        currentAudio = audio;
    }
    std::vector<float> waveMin;
    std::vector<float> waveMax;
    buildOverview(audio->buffer, waveMin, waveMax);
    if (cancelFlag.load())
        return;
    tempo::TempoEstimate estimate;
    if (redetectTempo)
    {
        estimate = tempo::estimate(audio->buffer, audio->sampleRate, &cancelFlag, 0.0);
        if (cancelFlag.load())
            return;
    }
    // Taken after the slow decoding and tempo steps, so the additions go onto the latest snapshot.
    SessionSnapshot copy = *snapshot();
    if (copy.status != SessionStatus::Ready || copy.fileName != name)
        return;
    if (redetectTempo)
    {
        copy.detectedBpm = estimate.bpm;
        copy.downbeatSeconds = estimate.downbeatSeconds;
    }
    if (runner)
    {
        AnalysisRequest request;
        request.file = file;
        request.bpm = copy.bpm;
        request.seconds = copy.seconds;
        request.leadBeats = copy.leadBeats;
        request.single = single;
        request.algo = copy.lanes[0].tracked ? 1 : 0;
        request.classic = copy.classic;
        request.fresh = copy.fresh;
        runner->restored(request);
    }
    // The publish below uses generation 0 and skips the test for outdated jobs, so this flag is
    // what holds back a stopped reload.
    if (cancelFlag.load())
        return;
    copy.waveMin = std::move(waveMin);
    copy.waveMax = std::move(waveMax);
    publish(std::move(copy), 0, file);
}

bool Session::cancel()
{
    {
        std::lock_guard lock(mutex);
        if (!busy)
            return false;
        // Raised under the same lock as the busy test, so the job cannot publish a result between
        // the test and stopWorker.
        ++generation;
    }
    stopWorker();
    SessionSnapshot restored;
    juce::File file;
    {
        std::lock_guard lock(mutex);
        if (stable)
            restored = *stable;
        file = stableFile;
        // Restored before publishing, because publishing a resting snapshot stores the current
        // audio as the stable one.
        currentAudio = stableAudio;
    }
    publish(std::move(restored), 0, file);
    return true;
}

void Session::clear()
{
    stopWorker();
    {
        std::lock_guard lock(mutex);
        currentAudio.reset();
    }
    publish(SessionSnapshot{}, 0, juce::File());
}

bool Session::applyLanes(Lanes lanes, double bpm, double leadBeats, std::uint64_t serial, bool vocalsOnly)
{
    {
        std::lock_guard lock(mutex);
        // The serial names the snapshot the caller's lanes were made from; if anything was
        // published since, the edit is refused rather than overwriting newer work.
        if (busy || !current || current->status != SessionStatus::Ready || current->serial != serial)
            return false;
        SessionSnapshot copy = *current;
        for (std::size_t i = 0; i < copy.lanes.size(); ++i)
        {
            if (vocalsOnly && copy.lanes[i].part != 0)
                continue;
            copy.lanes[i].notes = std::move(lanes[i].notes);
            copy.lanes[i].tracked = lanes[i].tracked;
            copy.lanes[i].status =
                lanes[i].status == LaneStatus::Silent ? LaneStatus::Silent : LaneStatus::Done;
        }
        // Without a positive bpm both the tempo and the lead stay as they are.
        if (bpm > 0.0)
        {
            copy.bpm = bpm;
            copy.leadBeats = leadBeats > 0.0 ? leadBeats : 0.0;
        }
        // Done under the same lock as the serial test, so no other snapshot can slip in between.
        publishLocked(std::move(copy), currentFile);
    }
    changed.notify_all();
    return true;
}

bool Session::isBusy() const
{
    std::lock_guard lock(mutex);
    return busy;
}

SnapshotPtr Session::snapshot() const
{
    std::lock_guard lock(mutex);
    return current;
}

std::shared_ptr<DecodedAudio> Session::audio() const
{
    std::lock_guard lock(mutex);
    return currentAudio;
}

juce::File Session::file() const
{
    std::lock_guard lock(mutex);
    return currentFile;
}

Session::Refusal Session::lastRefusal() const
{
    std::lock_guard lock(mutex);
    return refusal;
}

SnapshotPtr Session::waitForChange(const SnapshotPtr& seen) const
{
    std::unique_lock lock(mutex);
    // Compares pointers, not contents, and each publish creates a new object. Several quick
    // changes may be seen as one, since only the latest snapshot is returned.
    changed.wait(lock, [&] { return current != seen; });
    return current;
}

void Session::waitUntilIdle() const
{
    std::unique_lock lock(mutex);
    // Resting snapshots, stopWorker and the end of a reload all clear busy and then notify, which
    // ends this wait.
    changed.wait(lock, [&] { return !busy; });
}

} // namespace nurvo
