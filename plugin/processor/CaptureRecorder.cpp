/*
 * Records blocks of host audio into a WAV file without making the audio thread wait for the disk.
 * push decides when a take begins and ends and copies blocks into a ring; the Writer thread
 * empties the ring into the file, puts silence where blocks were dropped and closes the file. One
 * atomic state drives both: idle, armed, recording, finishing, then written or failed, until
 * takeResult makes it idle again. To throw a capture away, the state changes first, then push must
 * leave, then the writer is stopped, and only then is the file deleted.
 */
#include "plugin/processor/CaptureRecorder.h"

#include "platform/FolderMoves.h"
#include "platform/PrivateFolders.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace nurvo::capture
{
namespace
{

constexpr int pieceFrames = 4096;
constexpr int exitTimeoutMs = 4000;

} // namespace

// Moves audio from the ring into the file every 5 ms and closes the file when the capture ends.
class CaptureRecorder::Writer final : public juce::Thread
{
public:
    Writer(CaptureRecorder& owner, std::unique_ptr<juce::AudioFormatWriter> wavWriter)
        : juce::Thread("Nurvo capture"), recorder(owner), wav(std::move(wavWriter)), silence(2, pieceFrames),
          transfer(2, pieceFrames)
    {
        // A new AudioBuffer holds unset samples, so it must be cleared before it can serve as
        // silence.
        silence.clear();
    }

    ~Writer() override { stopThread(exitTimeoutMs); }

    void run() override
    {
        while (!threadShouldExit())
        {
            const auto seen = recorder.state();
            if (seen == CaptureState::recording || seen == CaptureState::finishing)
            {
                // Lead silence has to go in before the first drain. Testing for finishing as well
                // covers a take that began and ended between two passes.
                if (wav != nullptr && !leadDone)
                    writeLeadSilence();
                drain();
                // The last block may still be on its way while the audio thread is inside push.
                if (seen == CaptureState::finishing && !recorder.inPush.load())
                {
                    // The first drain may have run before the last push queued its block. With the
                    // state at finishing and inPush false, no later push can add frames, so this
                    // pass takes all that is left.
                    drain();
                    // Frames dropped at the very end had no later block to announce them as a gap,
                    // so their silence is added here.
                    writeSilence(recorder.unannouncedGapFrames.load());
                    const bool complete = !writeFailed && wav != nullptr && wav->flush();
                    wav.reset(); // completes and closes the file
                    // A stop that came meanwhile has the last word.
                    recorder.moveState(CaptureState::finishing,
                                       complete ? CaptureState::written : CaptureState::failed);
                    return;
                }
            }
            // stopWriter's notify cuts this wait short.
            wait(5);
        }
    }

private:
    void writeSilence(std::int64_t frames)
    {
        // Goes in pieces because the silence buffer holds only pieceFrames: 10000 frames become
        // 4096, 4096 and 1808.
        while (frames > 0 && !writeFailed && wav != nullptr)
        {
            const int piece = static_cast<int>(std::min<std::int64_t>(frames, pieceFrames));
            if (!wav->writeFromAudioSampleBuffer(silence, 0, piece))
                writeFailed = true;
            frames -= piece;
        }
    }

    // The file begins on the bar line at or before the first recorded sample.
    void writeLeadSilence()
    {
        // Set before the early returns, so the lead is considered once per capture even when none
        // is written.
        leadDone = true;
        if (!recorder.tempoKnown.load())
            return;
        const double bar = std::max(recorder.latchedBeatsPerBar.load(), 1.0);
        // At ppq 9.5 with 4 beats per bar the offset is 1.5 beats; at 120 BPM that is 0.75 s, or
        // 36000 frames at 48 kHz. A negative position counts as 0 and gets no lead.
        const double offset = std::fmod(std::max(recorder.latchedPpq.load(), 0.0), bar);
        const double bpm = recorder.latchedBpm.load();
        // Within 0.01 beat of a bar line on either side counts as on it, so a rounding error just
        // below the line does not add nearly a whole bar of silence.
        if (offset < 0.01 || offset > bar - 0.01 || !(bpm > 0.0))
            return;
        const auto frames = static_cast<std::int32_t>(std::llround(offset * 60.0 / bpm * recorder.rate));
        recorder.leadSilenceSeconds.store(frames / recorder.rate);
        writeSilence(frames);
    }

    // Empties the ring in stream order, stopping at each gap. With 512 frames queued, 256 dropped
    // and more queued after, the gap is {512, 256}: 512 frames are written, then 256 of silence,
    // then the rest.
    void drain()
    {
        for (;;)
        {
            // Frames are counted first: a gap is always announced before the frames after it.
            const int ready = recorder.fifo.getNumReady();
            const Gap* gap = nullptr;
            if (recorder.gapFifo.getNumReady() > 0)
            {
                int start1, size1, start2, size2;
                recorder.gapFifo.prepareToRead(1, start1, size1, start2, size2);
                gap = &recorder.gaps[static_cast<std::size_t>(start1)];
            }
            if (gap != nullptr && gap->atFrame <= framesRead)
            {
                writeSilence(gap->frames);
                // Released only after its frames were used: gap points into the shared array, and
                // the audio thread may refill the slot from here on.
                recorder.gapFifo.finishedRead(1);
                continue;
            }
            std::int64_t count = std::min(ready, pieceFrames);
            // Never reads past the gap, so the next pass finds it due.
            if (gap != nullptr)
                count = std::min<std::int64_t>(count, gap->atFrame - framesRead);
            if (count <= 0)
                return;

            int start1, size1, start2, size2;
            recorder.fifo.prepareToRead(static_cast<int>(count), start1, size1, start2, size2);
            for (int channel = 0; channel < 2; ++channel)
            {
                float* destination = transfer.getWritePointer(channel);
                const float* source = recorder.ringChannels[channel];
                juce::FloatVectorOperations::copy(destination, source + start1, size1);
                juce::FloatVectorOperations::copy(destination + size1, source + start2, size2);
            }
            // Frees the space for push, so the copy into transfer has to be complete by now.
            recorder.fifo.finishedRead(size1 + size2);
            framesRead += size1 + size2;
            if (wav == nullptr || !wav->writeFromAudioSampleBuffer(transfer, 0, size1 + size2))
                writeFailed = true; // the capture ends as failed; draining goes on
        }
    }

    CaptureRecorder& recorder;
    std::unique_ptr<juce::AudioFormatWriter> wav;
    juce::AudioBuffer<float> silence;
    juce::AudioBuffer<float> transfer;
    // Counts ring frames only, not silence, to match Gap::atFrame.
    std::int64_t framesRead = 0;
    bool leadDone = false;
    bool writeFailed = false;
};

CaptureRecorder::CaptureRecorder() = default;

// A capture whose result was not taken loses its file here; after takeResult the recorder no
// longer holds the file.
CaptureRecorder::~CaptureRecorder()
{
    stop();
}

// Changes the state only if it is still the expected one. When two threads compete, one wins and
// the other gets false and must leave the state alone.
bool CaptureRecorder::moveState(CaptureState from, CaptureState to)
{
    auto expected = static_cast<std::int32_t>(from);
    return currentState.compare_exchange_strong(expected, static_cast<std::int32_t>(to));
}

// Call it after changing the state: a push that starts later sees the new state and records
// nothing, so only one already inside matters.
void CaptureRecorder::waitForPushToEnd() const
{
    while (inPush.load())
        std::this_thread::yield();
}

double CaptureRecorder::recordedSeconds() const
{
    // Dropped blocks are included, lead silence is not.
    return rate > 0.0 ? framesPushed.load() / rate : 0.0;
}

bool CaptureRecorder::start(const juce::File& target, double sampleRate)
{
    if (state() != CaptureState::idle || !(sampleRate > 0.0))
        return false;
    // The recording is the user's own audio: a folder and a file that only this user can read.
    if (!platform::createPrivateFolder(target.getParentDirectory()))
        return false;
    // FileOutputStream opens an existing file at its end, hence the move to 0 and the truncation
    // below. Access is restricted before any audio is written.
    auto stream = std::make_unique<juce::FileOutputStream>(target, 16384);
    if (stream->failedToOpen() || !platform::makeFilePrivate(target) || !stream->setPosition(0)
        || stream->truncate().failed())
        return false;
    juce::WavAudioFormat wavFormat;
    std::unique_ptr<juce::AudioFormatWriter> wavWriter(wavFormat.createWriterFor(stream.get(), sampleRate, 2, 24, {}, 0));
    if (wavWriter == nullptr)
    {
        // The stream is still ours when no writer was made; it is closed before its file is
        // deleted.
        stream.reset();
        target.deleteFile();
        return false;
    }
    stream.release(); // the WAV writer owns it now

    stopWriter();
    rate = sampleRate;
    file = target;
    // Eight seconds of audio, 384000 frames at 48 kHz, is how far the writer may fall behind
    // before blocks are dropped.
    const int frames = static_cast<int>(std::ceil(sampleRate * 8.0));
    if (ring.getNumSamples() != frames || ring.getNumChannels() != 2)
        ring.setSize(2, frames);
    ring.clear();
    // Both threads use the raw channels: the buffer's own accessors keep a flag that is not
    // safe to touch from two threads.
    ringChannels[0] = ring.getWritePointer(0);
    ringChannels[1] = ring.getWritePointer(1);
    fifo.setTotalSize(frames);
    fifo.reset();
    gapFifo.reset();
    framesPushed = 0;
    droppedBlocks = 0;
    peak = 0.0f;
    leadSilenceSeconds = 0.0;
    unannouncedGapFrames = 0;
    tempoKnown = false;
    latchedPpq = 0.0;
    latchedBpm = 0.0;
    latchedBeatsPerBar = 4.0;
    sawPlaying = false;
    // Negative means no position is expected, which turns the loop check off.
    expectedNextPpq = -1.0;
    framesQueued = 0;

    writer = std::make_unique<Writer>(*this, std::move(wavWriter));
    // Comes after all the resets: the audio thread reads the plain fields, such as rate and the
    // ring pointers, only once it sees armed.
    currentState.store(static_cast<std::int32_t>(CaptureState::armed));
    writer->startThread();
    return true;
}

void CaptureRecorder::push(const float* left, const float* right, int sampleCount, const CapturePosition& position)
{
    // Must be set before the state is read. Otherwise a thread that changes the state could find
    // the flag clear while this call still works with the old state. LeavePush clears it on every
    // return.
    inPush.exchange(true);
    struct LeavePush
    {
        std::atomic<bool>& flag;
        ~LeavePush() { flag.exchange(false); }
    } leave{inPush};

    auto current = state();
    if (current == CaptureState::armed)
    {
        // A host that reports no position cannot say when it plays, so its first block starts the
        // take, with no known tempo and no lead silence.
        if (position.hasPosition && !position.isPlaying)
            return;
        const bool known = position.hasPosition && position.isPlaying && position.hasTempo && position.bpm > 0.0;
        // These values are stored before the move to recording, because the writer reads them as
        // soon as it sees that state.
        latchedPpq = known ? position.ppqPosition : 0.0;
        latchedBpm = position.hasTempo && position.bpm > 0.0 ? position.bpm : 0.0;
        latchedBeatsPerBar = position.beatsPerBar > 0.0 ? position.beatsPerBar : 4.0;
        tempoKnown = known;
        sawPlaying = position.isPlaying;
        expectedNextPpq = -1.0;
        if (!moveState(CaptureState::armed, CaptureState::recording))
            return; // cancelled meanwhile
        current = CaptureState::recording;
    }
    if (current != CaptureState::recording || sampleCount <= 0 || left == nullptr)
        return;

    if (position.hasPosition && sawPlaying && !position.isPlaying)
    {
        // The block in which the host has stopped is not recorded.
        moveState(CaptureState::recording, CaptureState::finishing);
        return;
    }
    // A jump back by more than a quarter note is the host looping: the take ends there.
    if (position.hasPosition && position.isPlaying && position.hasTempo && expectedNextPpq >= 0.0
        && expectedNextPpq - 0.25 > position.ppqPosition)
    {
        // If 16.0 was expected and the block is at 8.0, the take ends without this block. Jumps
        // forward do not end it.
        moveState(CaptureState::recording, CaptureState::finishing);
        return;
    }

    record(left, right, sampleCount);
    framesPushed.fetch_add(sampleCount);
    if (position.isPlaying)
        sawPlaying = true;
    // Where the next block should start: 512 frames at 48 kHz and 120 BPM move it on by about
    // 0.021 quarter notes.
    expectedNextPpq = position.hasPosition && position.hasTempo && position.bpm > 0.0
                          ? position.ppqPosition + sampleCount / rate * position.bpm / 60.0
                          : -1.0;
    // A take ends after ten minutes. The test follows the recording, so the last block may run
    // past the limit.
    if (framesPushed.load() >= rate * 600.0)
        moveState(CaptureState::recording, CaptureState::finishing);
}

// Queues a whole block or drops it whole. A full gap list also drops the block, since frames
// queued ahead of an owed gap would land too early in the file.
void CaptureRecorder::record(const float* left, const float* right, int sampleCount)
{
    const std::int64_t owed = unannouncedGapFrames.load(std::memory_order_relaxed);
    if (fifo.getFreeSpace() < sampleCount || (owed > 0 && gapFifo.getFreeSpace() < 1))
    {
        // Dropped frames still take their time in the file, as silence, so that later audio
        // stays on the host's bar grid.
        droppedBlocks.fetch_add(1);
        // Drops in a row add up to one gap: two blocks of 512 leave 1024 owed.
        unannouncedGapFrames.store(owed + sampleCount);
        return;
    }
    if (owed > 0)
    {
        int start1, size1, start2, size2;
        gapFifo.prepareToWrite(1, start1, size1, start2, size2);
        // Announced before this block's frames are queued, the order that drain depends on.
        gaps[static_cast<std::size_t>(start1)] = Gap{framesQueued, owed};
        gapFifo.finishedWrite(1);
        unannouncedGapFrames.store(0);
    }

    // Mono input goes to both channels.
    const float* sources[2] = {left, right != nullptr ? right : left};
    int start1, size1, start2, size2;
    fifo.prepareToWrite(sampleCount, start1, size1, start2, size2);
    for (int channel = 0; channel < 2; ++channel)
    {
        // The free region may wrap round the ring's end, so the copy has two parts; size2 is 0
        // when it does not.
        juce::FloatVectorOperations::copy(ringChannels[channel] + start1, sources[channel], size1);
        juce::FloatVectorOperations::copy(ringChannels[channel] + start2, sources[channel] + size1, size2);
    }
    fifo.finishedWrite(size1 + size2);
    // Dropped frames are left out, so this agrees with the writer's framesRead.
    framesQueued += sampleCount;

    // Only this thread writes the peak, so no compare-and-swap is needed.
    float largest = peak.load(std::memory_order_relaxed);
    for (int i = 0; i < sampleCount; ++i)
        largest = std::max({largest, std::abs(left[i]), std::abs(sources[1][i])});
    peak.store(largest, std::memory_order_relaxed);
}

// Tries armed first: if push starts the take in between, the second moveState still catches it. In
// the other states neither move succeeds and nothing happens.
void CaptureRecorder::finish()
{
    if (moveState(CaptureState::armed, CaptureState::idle))
    {
        waitForPushToEnd();
        stopWriter();
        if (file.existsAsFile())
            file.deleteFile();
        file = juce::File();
        return;
    }
    if (moveState(CaptureState::recording, CaptureState::finishing))
        waitForPushToEnd();
}

void CaptureRecorder::stopWriter()
{
    if (writer == nullptr)
        return;
    writer->signalThreadShouldExit();
    writer->notify();
    // Past the timeout JUCE ends the thread by force.
    writer->stopThread(exitTimeoutMs);
    writer.reset(); // closes the WAV writer if it is still open
}

void CaptureRecorder::stop()
{
    if (writer == nullptr && state() == CaptureState::idle)
        return;
    // Stored outright, whatever the state was. A writer just closing the file then fails its move
    // from finishing, so the capture stays cancelled.
    currentState.store(static_cast<std::int32_t>(CaptureState::idle));
    waitForPushToEnd();
    stopWriter();
    if (file.existsAsFile())
        file.deleteFile();
    file = juce::File();
}

CaptureResult CaptureRecorder::takeResult()
{
    const auto finalState = state();
    if (finalState != CaptureState::written && finalState != CaptureState::failed)
        return {};
    // The writer set the final state as its last step, with the file already closed.
    stopWriter();
    CaptureResult result;
    result.seconds = framesPushed.load() / rate;
    result.leadSilenceSeconds = leadSilenceSeconds.load();
    result.hostBpm = latchedBpm.load();
    result.hostTempoKnown = tempoKnown.load();
    result.droppedBlocks = droppedBlocks.load();
    result.peak = peak.load();
    if (finalState == CaptureState::written)
        result.file = file;
    else if (file.existsAsFile())
        file.deleteFile();
    file = juce::File();
    currentState.store(static_cast<std::int32_t>(CaptureState::idle));
    return result;
}

juce::File capturesFolder()
{
    return platform::userProductDataFolder().getChildFile("Captures");
}

juce::File newCaptureFile(const juce::File& folder, const juce::Time& localTime)
{
    // Only picks a free name; nothing is reserved until start creates the file.
    return folder.getNonexistentChildFile("Capture " + localTime.formatted("%Y-%m-%d %H%M%S"), ".wav", false);
}

} // namespace nurvo::capture
