/*
 * Mixes a schedule's notes and its audio into the caller's two channels, sample by sample, on a
 * timeline that follows the synth's clock. relocate pins a timeline position to a clock value, and
 * the end of play, the next note and the audio read position are all worked out from that anchor.
 * Each render call takes a waiting schedule, updates mix and volumes, reads requests and then runs
 * the sample loop, in that order. Play ids rise by one per accepted play, which lets stop, seek
 * and the end of a play tell an old playback from a newer one.
 */
#include "plugin/processor/PreviewPlayer.h"

#include <algorithm>
#include <cmath>

namespace nurvo::preview
{
namespace
{

constexpr double halfPi = 1.57079632679489661923;
// Later than any clock reached in use, so the note loop in render needs no separate test for an
// empty or used-up event list.
constexpr std::int64_t noEvent = std::numeric_limits<std::int64_t>::max();

// The min and max land exactly on the target instead of stepping past it; render relies on this
// when it tests a fade against 0.
float moveTowards(float value, float target, float step)
{
    if (value < target)
        return std::min(target, value + step);
    if (value > target)
        return std::max(target, value - step);
    return value;
}

// At -60 dB and below the part is fully silent, 0 dB gives exactly 1, and the boost is capped at 6
// dB, a gain of about 1.995.
double gainOfDecibels(float decibels)
{
    if (decibels <= -60.0f)
        return 0.0;
    if (decibels == 0.0f)
        return 1.0;
    return std::pow(10.0, std::min(decibels, 6.0f) / 20.0);
}

// Reads outside the audio give silence. This covers the lead-in, where the index is negative, and
// the neighbours catmullRom wants beyond either end.
float sampleAt(const float* samples, std::int64_t count, std::int64_t index)
{
    return index >= 0 && index < count ? samples[index] : 0.0f;
}

// Cubic through four neighbours that meets the samples themselves: f = 0 gives x0 and f = 1 gives
// x1. At f = 0.5 the weights are -1/16, 9/16, 9/16 and -1/16.
float catmullRom(const float* samples, std::int64_t count, std::int64_t i, double f)
{
    const double xm1 = sampleAt(samples, count, i - 1);
    const double x0 = sampleAt(samples, count, i);
    const double x1 = sampleAt(samples, count, i + 1);
    const double x2 = sampleAt(samples, count, i + 2);
    return static_cast<float>(
        x0 + f * (0.5 * (x1 - xm1) + f * ((xm1 - 2.5 * x0 + 2.0 * x1 - 0.5 * x2) + f * (0.5 * (x2 - xm1) + 1.5 * (x0 - x1)))));
}

} // namespace

PreviewPlayer::PreviewPlayer()
{
    synth.prepare(outputRate);
    // A full transport fade lasts 5 ms and a full sweep of the mix 20 ms, or 882 samples at 44100.
    fadeStep = static_cast<float>(1.0 / (outputRate * 0.005));
    angleStep = halfPi / (outputRate * 0.02);
    mixAngle = mixAngleTarget = halfPi / 2.0;
    updateMixWeights();
}

// A schedule is owned in one of three places: waiting, put aside, or current. The audio thread
// must have finished with the player by now.
PreviewPlayer::~PreviewPlayer()
{
    delete pendingSchedule.exchange(nullptr);
    delete retiredSchedule.exchange(nullptr);
    delete current;
}

void PreviewPlayer::prepare(double outputSampleRate)
{
    const double rate = outputSampleRate > 0.0 ? outputSampleRate : 44100.0;
    // Must be read before outputRate changes, because timelineSeconds divides by the rate under
    // which the anchor was set.
    const double positionBefore = playing ? timelineSeconds(synth.clock()) : 0.0;
    outputRate = rate;
    rampLength = static_cast<std::int32_t>(std::lround(rate * 0.01));
    synth.prepare(rate);
    fadeStep = static_cast<float>(1.0 / (rate * 0.005));
    angleStep = halfPi / (rate * 0.02);
    // The old anchor counts clocks at the old rate, so it is set anew at the same position. A
    // pending jump will relocate anyway.
    if (playing && !jumpPending)
        relocate(positionBefore, synth.clock());
}

void PreviewPlayer::setSchedule(std::unique_ptr<PreviewSchedule> schedule)
{
    ++handedSchedules;
    delete retiredSchedule.exchange(nullptr);
    // A null pointer in pendingSchedule means that nothing new has arrived, so clearing the
    // preview needs a real, empty schedule.
    if (schedule == nullptr)
        schedule = std::make_unique<PreviewSchedule>();
    // A schedule that the audio thread never took is freed here.
    delete pendingSchedule.exchange(schedule.release());
}

// takePendingSchedule takes nothing while a retired schedule waits. If the audio thread swaps
// between the two exchanges in setSchedule, the newest schedule stays pending until this call
// makes room.
void PreviewPlayer::releaseRetired()
{
    delete retiredSchedule.exchange(nullptr);
}

// The indices count up without being reduced, so all 256 slots can be used. The unsigned
// difference survives wrap-around: write 3 and read 4294967295 still mean 4 queued requests.
bool PreviewPlayer::ringFull() const
{
    return writeIndex.load(std::memory_order_relaxed) - readIndex.load(std::memory_order_acquire) >= ringSize;
}

// The caller must have checked ringFull first. The release store comes after the slot is filled,
// so the audio thread cannot see the new index with an old command.
void PreviewPlayer::enqueue(const PreviewCommand& command)
{
    const auto write = writeIndex.load(std::memory_order_relaxed);
    ring[write % ringSize] = command;
    writeIndex.store(write + 1, std::memory_order_release);
}

std::int64_t PreviewPlayer::play(double positionSeconds, double rangeStartSeconds, double rangeEndSeconds)
{
    if (ringFull())
        return 0;
    const auto id = ++playIdCounter;
    playOrigin = positionSeconds;
    playHead.store(positionSeconds);
    // Stored before the command is queued: with no schedule the audio thread ends the play by
    // comparing this id, and an id stored later would miss that and stay active.
    activePlayId.store(id);
    PreviewCommand command;
    command.kind = PreviewCommand::Kind::play;
    command.playId = id;
    command.position = positionSeconds;
    command.rangeStart = rangeStartSeconds;
    command.rangeEnd = rangeEndSeconds;
    enqueue(command);
    return id;
}

void PreviewPlayer::stop()
{
    activePlayId.store(0);
    playHead.store(playOrigin);
    // Stops every play requested so far, whether or not the audio thread has read it yet.
    stoppedThrough.store(playIdCounter);
}

void PreviewPlayer::seek(double positionSeconds)
{
    const auto id = activePlayId.load();
    if (id == 0)
        return;
    playHead.store(positionSeconds);
    const auto sequence = seekSequence.load();
    // An odd value marks the write as in progress. applyLatestSeek skips it, so a position is not
    // paired with another play's id.
    seekSequence.store(sequence + 1);
    seekPlayId.store(id);
    seekPosition.store(positionSeconds);
    seekSequence.store(sequence + 2);
}

bool PreviewPlayer::audition(int pitch, int velocity, int sound, std::uint64_t laneTag)
{
    if (ringFull())
        return false;
    PreviewCommand command;
    command.kind = PreviewCommand::Kind::audition;
    command.pitch = pitch;
    command.velocity = velocity;
    command.sound = std::clamp(sound, 0, soundCount - 1);
    command.laneTag = laneTag;
    enqueue(command);
    return true;
}

// Equal-power mix: an angle of a quarter pi gives both sides about 0.707. The ends are set to
// exact 0 and 1 because the rounded cosine at half pi is not 0, and render skips a side whose
// weight is 0.
void PreviewPlayer::updateMixWeights()
{
    if (mixAngle <= 0.0)
    {
        audioWeight = 1.0f;
        notesWeight = 0.0f;
    }
    else if (mixAngle >= halfPi)
    {
        audioWeight = 0.0f;
        notesWeight = 1.0f;
    }
    else
    {
        audioWeight = static_cast<float>(std::cos(mixAngle));
        notesWeight = static_cast<float>(std::sin(mixAngle));
    }
}

// Gives the first clock at or after the time. At 44100, 0.0101 s is 445.41 samples and becomes
// 446; the 1e-6 keeps a rounding error just above a whole sample from adding one more.
std::int64_t PreviewPlayer::clocksFromAnchor(double seconds) const
{
    // Bounded before the conversion: a note far beyond any audio must not overflow it on the audio thread.
    constexpr double farthest = 4503599627370496.0; // 2^52 clocks, centuries at any rate
    const double clocks = std::ceil((seconds - anchorSeconds) * outputRate - 1e-6);
    // Written as a negated comparison so that NaN is caught here too.
    if (!(clocks < farthest))
        return static_cast<std::int64_t>(farthest);
    if (!(clocks > -farthest))
        return -static_cast<std::int64_t>(farthest);
    return static_cast<std::int64_t>(clocks);
}

double PreviewPlayer::timelineSeconds(std::int64_t clock) const
{
    return static_cast<double>(clock - anchorClock) / outputRate + anchorSeconds;
}

// Finds the first note whose start clock is not before the given clock. A note that began earlier
// is not picked up midway.
void PreviewPlayer::findNextEvent(std::int64_t clock)
{
    nextEventIndex = 0;
    nextEventClock = noEvent;
    if (current == nullptr)
        return;
    const auto& events = current->events;
    // The search starts two samples early because start times are rounded up to clocks; the loop
    // below then skips what is truly past.
    const double from = timelineSeconds(clock) - 2.0 / outputRate;
    auto it = std::lower_bound(events.begin(), events.end(), from,
                               [](const PreviewEvent& event, double seconds) { return event.startSeconds < seconds; });
    while (it != events.end() && anchorClock + clocksFromAnchor(it->startSeconds) < clock)
        ++it;
    nextEventIndex = static_cast<std::uint64_t>(it - events.begin());
    if (it != events.end())
        nextEventClock = anchorClock + clocksFromAnchor(it->startSeconds);
}

// Makes the given clock play the given time, held within the schedule, and renews everything
// derived from the anchor. The end and next note must come after the anchor fields, since
// clocksFromAnchor reads them.
void PreviewPlayer::relocate(double seconds, std::int64_t clock)
{
    double t = 0.0;
    double end = 0.0;
    if (current != nullptr)
    {
        const double start = current->startSeconds;
        end = std::max(start, current->lengthSeconds);
        t = std::clamp(seconds, start, end);
        if (current->audio != nullptr)
        {
            // The anchor falls on a source sample, so equal rates copy samples exactly.
            const double sourceRate = current->audio->sampleRate;
            // At a source rate of 44100, 1.00001 s rounds to sample 44100, and t then becomes
            // exactly 1.0 s.
            anchorSourceSample = std::llround(t * sourceRate);
            anchorReadPosition = static_cast<double>(anchorSourceSample);
            sourceRatio = sourceRate / outputRate;
            t = static_cast<double>(anchorSourceSample) / sourceRate;
            ratesEqual = sourceRate == outputRate;
        }
    }
    anchorSeconds = t;
    anchorClock = clock;
    if (rangeActive)
        end = std::min(end, rangeEnd);
    endClock = clock + clocksFromAnchor(end);
    findNextEvent(clock);
}

void PreviewPlayer::takePendingSchedule()
{
    // The previous schedule can only be put aside once the message thread has freed the last one.
    if (retiredSchedule.load() != nullptr)
        return;
    PreviewSchedule* incoming = pendingSchedule.exchange(nullptr);
    if (incoming == nullptr)
        return;
    PreviewSchedule* previous = current;
    // Read the old schedule before it is handed back: the message thread may free it at once.
    const bool sameAudio = previous != nullptr && previous->audio == incoming->audio;
    current = incoming;
    if (previous != nullptr)
        retiredSchedule.store(previous);

    // Without playback there is no anchor to renew, and a pending jump will relocate within the
    // new schedule.
    if (!playing || jumpPending)
        return;
    const double playableEnd = std::max(current->startSeconds, current->lengthSeconds);
    if (rangeActive)
        rangeEnd = std::min(rangeEnd, playableEnd);
    if (sameAudio)
    {
        // Same audio: it runs on untouched; only the notes to come change.
        endClock = anchorClock + clocksFromAnchor(rangeActive ? rangeEnd : playableEnd);
        findNextEvent(synth.clock());
    }
    else
    {
        relocate(timelineSeconds(synth.clock()), synth.clock());
    }
}

// A changed volume starts a 10 ms linear ramp from wherever the gain is now, so a change during a
// ramp causes no step. When idle there is nothing to smooth and the gain is set at once.
void PreviewPlayer::applyVolumes(const PartVolumes& volumesDecibels, bool idle)
{
    for (std::size_t part = 0; part < ramps.size(); ++part)
    {
        auto& ramp = ramps[part];
        if (volumesDecibels[part] == ramp.lastDecibels)
            continue;
        ramp.lastDecibels = volumesDecibels[part];
        ramp.target = gainOfDecibels(volumesDecibels[part]);
        ramp.samplesLeft = std::max(rampLength, 1);
        ramp.step = (ramp.target - ramp.current) / ramp.samplesLeft;
        if (idle)
        {
            ramp.current = ramp.target;
            ramp.samplesLeft = 0;
        }
    }
}

// The message thread has already put the play head back where its play started.
void PreviewPlayer::stopPlayback()
{
    // transportFade is left as it is, so render fades the audio out over the next samples.
    if (playing)
        synth.releaseScheduled();
    playing = false;
    jumpPending = false;
    renderingPlayId = 0;
}

void PreviewPlayer::startPlayback(const PreviewCommand& command)
{
    renderingPlayId = command.playId;
    lastPlayIdRead = std::max(lastPlayIdRead, command.playId);
    synth.releaseScheduled();
    if (current == nullptr)
    {
        playStartPosition = command.position;
        playing = false;
        jumpPending = false;
        transportFade = 0.0f;
        auto expected = command.playId;
        // Clears the play only if it is still the active one; a newer request keeps its own id and
        // play head.
        if (activePlayId.compare_exchange_strong(expected, 0))
            playHead.store(playStartPosition);
        renderingPlayId = 0;
        return;
    }

    const double start = current->startSeconds;
    const double end = std::max(start, current->lengthSeconds);
    double begin = std::clamp(command.position, start, end);
    if (begin == end)
        begin = start; // playing from the very end starts again from the top
    playStartPosition = command.position;
    rangeStart = std::clamp(command.rangeStart, start, end);
    rangeEnd = std::clamp(command.rangeEnd, start, end);
    // The range must be in order both as requested and after clamping, so equal ends, or a range
    // wholly outside the schedule, mean no loop.
    rangeActive = command.rangeStart < command.rangeEnd && rangeStart < rangeEnd;
    double at = begin;
    // With a range of 4 to 8 s, a start at 5 stays at 5, while a start at 2 moves to 4.
    if (rangeActive && !(begin >= rangeStart && begin < rangeEnd))
        at = rangeStart;
    playing = true;
    if (transportFade > 0.0f)
    {
        // An earlier playback is still fading out: move once it is silent.
        jumpTarget = at;
        jumpPending = true;
    }
    else
    {
        jumpPending = false;
        relocate(at, synth.clock());
    }
}

// Ids rise, so one number covers every earlier play: after play 3, stop, play 4, the stop mark is
// 3 and play 4 goes on.
void PreviewPlayer::applyLatestStop()
{
    if (renderingPlayId != 0 && renderingPlayId <= stoppedThrough.load())
        stopPlayback();
}

void PreviewPlayer::applyLatestSeek()
{
    const auto sequence = seekSequence.load();
    if (sequence == seekSequenceSeen || (sequence & 1u) != 0)
        return;
    const auto target = seekPlayId.load();
    const double position = seekPosition.load();
    // A changed sequence means the two values may not belong together. The audio thread does not
    // wait for the writer.
    if (seekSequence.load() != sequence)
        return; // being rewritten; read again next block
    if (renderingPlayId != 0 && target == renderingPlayId)
    {
        if (playing)
        {
            synth.releaseScheduled();
            jumpTarget = position;
            jumpPending = true;
        }
        seekSequenceSeen = sequence;
    }
    else if (target <= lastPlayIdRead)
    {
        seekSequenceSeen = sequence; // meant for a playback that is over
    }
    // Otherwise its play request has not been read yet; it is applied once it has.
}

void PreviewPlayer::runCommands()
{
    auto read = readIndex.load(std::memory_order_relaxed);
    const auto write = writeIndex.load(std::memory_order_acquire);
    while (read != write)
    {
        // Copied before the read index is published, because the message thread may refill the
        // slot from then on.
        const PreviewCommand command = ring[read % ringSize];
        ++read;
        readIndex.store(read, std::memory_order_release);
        switch (command.kind)
        {
        case PreviewCommand::Kind::play:
            startPlayback(command);
            applyLatestStop();
            break;
        case PreviewCommand::Kind::audition:
            synth.noteOn(command.pitch, command.velocity, command.sound, synth.clock(),
                         std::llround(outputRate * 0.25), VoiceOwner::audition, command.laneTag);
            break;
        case PreviewCommand::Kind::stop:
        case PreviewCommand::Kind::seek:
            break; // these travel in their own atomics
        }
    }
    applyLatestStop();
    applyLatestSeek();
}

void PreviewPlayer::endPlayback()
{
    playing = false;
    jumpPending = false;
    // Unlike a stop, reaching the end also drops the fade to 0, so a following play relocates
    // without waiting.
    synth.releaseScheduled();
    transportFade = 0.0f;
    // A newer play is never cleared, and its play head is left alone.
    auto expected = renderingPlayId;
    if (activePlayId.compare_exchange_strong(expected, 0))
        playHead.store(playStartPosition);
    renderingPlayId = 0;
}

// Needs a current schedule with audio; render checks this first. Mono audio feeds both sides from
// channel 0.
void PreviewPlayer::readSource(std::int64_t clock, float& left, float& right) const
{
    const auto& buffer = current->audio->buffer;
    const std::int64_t count = buffer.getNumSamples();
    const float* leftSamples = buffer.getReadPointer(0);
    const float* rightSamples = buffer.getReadPointer(buffer.getNumChannels() > 1 ? 1 : 0);
    if (ratesEqual)
    {
        const std::int64_t index = clock + anchorSourceSample - anchorClock;
        left = sampleAt(leftSamples, count, index);
        right = sampleAt(rightSamples, count, index);
        return;
    }
    // Worked out from the anchor each time, so no error builds up. From source sample 0 at 48000
    // to 44100, clock 100 reads 108.84: index 108, fraction 0.84.
    const double position = static_cast<double>(clock - anchorClock) * sourceRatio + anchorReadPosition;
    // floor keeps the fraction within 0 to 1 in the lead-in too: -0.25 gives index -1 and fraction
    // 0.75.
    const double whole = std::floor(position);
    const auto index = static_cast<std::int64_t>(whole);
    const double fraction = position - whole;
    left = catmullRom(leftSamples, count, index, fraction);
    right = catmullRom(rightSamples, count, index, fraction);
}

void PreviewPlayer::render(float* left, float* right, int sampleCount, float listenMix,
                           const PartVolumes& volumesDecibels)
{
    takePendingSchedule();

    // Taken before runCommands, so a play that starts from silence in this block begins with mix
    // and volumes already settled.
    const bool idle = !playing && !(transportFade > 0.0f) && synth.activeVoices() == 0;
    mixAngleTarget = std::clamp(static_cast<double>(listenMix), 0.0, 100.0) / 100.0 * halfPi;
    if (idle)
        mixAngle = mixAngleTarget;
    updateMixWeights();
    applyVolumes(volumesDecibels, idle);
    runCommands();

    if (!playing && !(transportFade > 0.0f) && synth.activeVoices() == 0)
        return;

    PreviewSynth::PartGains gains{};
    for (int i = 0; i < sampleCount; ++i)
    {
        const std::int64_t clock = synth.clock();
        for (std::size_t part = 0; part < ramps.size(); ++part)
        {
            auto& ramp = ramps[part];
            if (ramp.samplesLeft > 0)
            {
                --ramp.samplesLeft;
                // The last step takes the target itself, which removes the rounding error of the
                // added steps.
                ramp.current = ramp.samplesLeft == 0 ? ramp.target : ramp.current + ramp.step;
            }
            gains[part] = ramp.current;
        }

        // This fade scales the audio alone; the notes are ended through releaseScheduled instead.
        transportFade = moveTowards(transportFade, playing && !jumpPending ? 1.0f : 0.0f, fadeStep);
        const bool audioWanted = current == nullptr || current->audioAudible;
        audioFade = moveTowards(audioFade, audioWanted ? 1.0f : 0.0f, fadeStep);

        // The anchor moves once the old position has faded to silence, so the jump makes no click
        // in the audio.
        if (jumpPending && transportFade <= 0.0f)
        {
            jumpPending = false;
            if (playing)
                relocate(jumpTarget, clock);
        }

        if (playing && !jumpPending)
        {
            if (clock >= endClock)
            {
                if (rangeActive)
                {
                    synth.releaseScheduled();
                    relocate(rangeStart, clock); // loops without a fade
                }
                else
                {
                    endPlayback();
                }
            }
            // Tested again because endPlayback may just have cleared it.
            if (playing)
            {
                const auto& events = current->events;
                // A loop, since the notes of a chord can share one clock.
                while (clock >= nextEventClock)
                {
                    const auto& event = events[nextEventIndex];
                    const std::int64_t eventEnd = anchorClock + clocksFromAnchor(event.endSeconds);
                    synth.noteOn(event.pitch, event.velocity, event.sound, nextEventClock, eventEnd - nextEventClock,
                                 VoiceOwner::playback, static_cast<std::uint64_t>(event.lane));
                    ++nextEventIndex;
                    nextEventClock = nextEventIndex < events.size()
                                         ? anchorClock + clocksFromAnchor(events[nextEventIndex].startSeconds)
                                         : noEvent;
                }
            }
        }

        if (mixAngle != mixAngleTarget)
        {
            mixAngle = mixAngle < mixAngleTarget ? std::min(mixAngleTarget, mixAngle + angleStep)
                                                 : std::max(mixAngleTarget, mixAngle - angleStep);
            updateMixWeights();
        }

        if (current != nullptr && current->audio != nullptr && transportFade > 0.0f && audioWeight != 0.0f
            && audioFade > 0.0f)
        {
            float sourceLeft = 0.0f;
            float sourceRight = 0.0f;
            readSource(clock, sourceLeft, sourceRight);
            const auto g = static_cast<float>(transportFade * audioWeight * audioFade * gains[0]);
            left[i] += g * sourceLeft;
            right[i] += g * sourceRight;
        }

        // Called even when the notes are mixed out, because the timeline follows the synth's
        // clock.
        const float notes = synth.renderSample(gains);
        if (notes != 0.0f && notesWeight != 0.0f)
        {
            left[i] += notesWeight * notes;
            right[i] += notesWeight * notes;
        }
    }

    // While a jump waits for the fade, the play head already shows its destination.
    if (playing)
        playHead.store(jumpPending ? jumpTarget : timelineSeconds(synth.clock()));
}

} // namespace nurvo::preview
