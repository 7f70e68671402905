/*
 * Runs the preview player and the capture recorder for the processor. refreshPreview turns a ready
 * snapshot into a schedule and hands it to the player only when its content changed; scheduleSet
 * tells whether the player holds one, and startPreview refuses to play without it. A capture runs
 * from startCapture until the 50 ms timer or finishCapture sees that the recorder has ended, and
 * takeCapture then loads the recorded file.
 */
#include "plugin/processor/NurvoProcessor.h"

namespace nurvo
{

namespace
{

bool captureEnded(capture::CaptureState state)
{
    return state == capture::CaptureState::written || state == capture::CaptureState::failed;
}

constexpr double shortestCaptureSeconds = 0.25;

} // namespace

void NurvoProcessor::refreshPreview(const SessionSnapshot& snapshot)
{
    previewPlayer.releaseRetired();
    if (snapshot.status != SessionStatus::Ready)
    {
        if (previewPlayer.isPlaying())
            previewPlayer.stop();
        if (scheduleSet)
            previewPlayer.setSchedule(nullptr);
        scheduleSet = false;
        return;
    }

    auto schedule = preview::buildSchedule(snapshot, session.audio(), partsAudible(), soundChoices());
    // Compared field by field with copies kept from the last hand-over, so a refresh that changes
    // nothing leaves the running player alone. A new field that affects playback must be added
    // here and to the copies below.
    const bool unchanged = scheduleSet && schedule->audio == lastSchedule.audio
        && schedule->events == lastSchedule.events && schedule->startSeconds == lastSchedule.startSeconds
        && schedule->lengthSeconds == lastSchedule.lengthSeconds
        && schedule->audioAudible == lastSchedule.audioAudible;
    if (unchanged)
        return;
    lastSchedule.audio = schedule->audio;
    lastSchedule.events = schedule->events;
    lastSchedule.startSeconds = schedule->startSeconds;
    lastSchedule.lengthSeconds = schedule->lengthSeconds;
    lastSchedule.audioAudible = schedule->audioAudible;
    scheduleSet = true;
    // Must come after the copies above, because the move leaves schedule empty.
    previewPlayer.setSchedule(std::move(schedule));
}

bool NurvoProcessor::startPreview(double rangeStart, double rangeEnd)
{
    if (!scheduleSet)
        return false;
    previewPlayer.releaseRetired();
    previewPlayer.play(previewPosition, rangeStart, rangeEnd);
    return true;
}

void NurvoProcessor::stopPreview()
{
    if (previewPlayer.isPlaying())
        previewPlayer.stop();
}

void NurvoProcessor::clearPreview()
{
    if (previewPlayer.isPlaying())
        previewPlayer.stop();
    if (scheduleSet)
        previewPlayer.setSchedule(nullptr);
    scheduleSet = false;
    previewPosition = 0.0;
}

void NurvoProcessor::setPreviewPosition(double seconds, bool seek)
{
    previewPosition = seconds;
    if (seek && previewPlayer.isPlaying())
        previewPlayer.seek(seconds);
}

bool NurvoProcessor::startCapture()
{
    if (captureRunning())
        return false;
    if (const auto snapshot = session.snapshot())
        if (snapshot->status == SessionStatus::Reading || snapshot->status == SessionStatus::Analysing)
            return false;
    const double rate = getSampleRate();
    // Written as a negation so that NaN is refused as well as zero and negative rates.
    if (!(rate > 0.0))
        return false;
    captureRecorder.takeResult();
    const auto file = capture::newCaptureFile(capture::capturesFolder(), juce::Time::getCurrentTime());
    if (previewPlayer.isPlaying())
        previewPlayer.stop();
    // The preview has already been stopped by now, so a failed start leaves it silent.
    if (!captureRecorder.start(file, rate))
        return false;
    captureRate.store(rate);
    captureTimer.startTimer(50);
    return true;
}

capture::CaptureState NurvoProcessor::stopCapture()
{
    captureRecorder.finish();
    return captureRecorder.state();
}

void NurvoProcessor::cancelCapture()
{
    captureTimer.stopTimer();
    captureRecorder.stop();
}

void NurvoProcessor::onCaptureTimer()
{
    if (captureRunning())
        return;
    captureTimer.stopTimer();
    // A recorder that stopped without reaching written or failed has nothing to load, but the
    // timer ends either way.
    if (!captureEnded(captureRecorder.state()))
        return;
    takeCapture();
}

bool NurvoProcessor::finishCapture()
{
    if (!captureEnded(captureRecorder.state()))
        return false;
    captureTimer.stopTimer();
    return takeCapture();
}

bool NurvoProcessor::takeCapture()
{
    lastCapture = captureRecorder.takeResult();
    if (lastCapture.file == juce::File())
        return false;
    // A 0.2 second take is deleted from disk at once; one of exactly 0.25 seconds is kept.
    if (lastCapture.seconds < shortestCaptureSeconds)
    {
        lastCapture.file.deleteFile();
        return false;
    }
    if (lastCapture.hostTempoKnown)
    {
        // The capture starts on the host's bar line: lay it out on the host's tempo grid.
        setParameterValue("tempoAuto", 0.0f);
        setParameterValue("followHost", 1.0f);
    }
    if (!loadFile(lastCapture.file, true))
        return false;
    std::lock_guard lock(fileMutex);
    // Set only after a successful load. getStateInformation clears it once a saved state names the
    // file.
    unsavedCapture = lastCapture.file;
    return true;
}

} // namespace nurvo
