/*
 * Turns a session snapshot into the time-ordered list of notes, the audio and the playable limits
 * that the player works from, leaving out muted lanes and notes that cannot sound.
 */
#include "plugin/processor/PreviewSchedule.h"

#include "plugin/processor/PreviewSounds.h"

#include <algorithm>
#include <cmath>

namespace nurvo::preview
{

std::unique_ptr<PreviewSchedule> buildSchedule(const SessionSnapshot& snapshot,
                                               std::shared_ptr<const DecodedAudio> audio,
                                               const PartsAudible& audible, const SoundChoices& sounds)
{
    auto schedule = std::make_unique<PreviewSchedule>();
    // Audio without a rate, samples or channels is dropped here, so the player can divide by the
    // rate and read channel 0 without checking.
    if (audio != nullptr && audio->sampleRate > 0.0 && audio->buffer.getNumSamples() > 0
        && audio->buffer.getNumChannels() > 0)
        schedule->audio = std::move(audio);

    schedule->lengthSeconds = schedule->audio != nullptr
                                  ? schedule->audio->buffer.getNumSamples() / schedule->audio->sampleRate
                                  : snapshot.seconds;
    const double bpm = snapshot.bpm > 0.0 ? snapshot.bpm : 120.0;
    // A lead of 4 beats at 120 bpm gives -2 s; the minimum keeps the start from going above 0.
    schedule->startSeconds = std::min(0.0, -snapshot.leadBeats * 60.0 / bpm);
    schedule->audioAudible = audible[0];

    for (std::size_t position = 0; position < snapshot.lanes.size(); ++position)
    {
        const Lane& lane = snapshot.lanes[position];
        // Entry 0 of audible is the audio, hence the offset of one.
        if (lane.status == LaneStatus::Silent || !audible[position + 1])
            continue;
        const int sound = std::clamp(sounds[position], 0, soundCount - 1);
        for (const Note& note : lane.notes)
        {
            // The negated test also drops a length that is NaN.
            if (!note.active || !(note.length > 0.0))
                continue;
            PreviewEvent event;
            event.startSeconds = snapshot.beatsToSeconds(note.start);
            event.endSeconds = snapshot.beatsToSeconds(note.start + note.length);
            event.pitch = std::clamp(note.pitch, 0, 127);
            // A velocity of 0.5 becomes 64, and 0 is raised to 1.
            event.velocity = static_cast<std::int32_t>(std::clamp(std::lroundf(note.velocity * 127.0f), 1L, 127L));
            event.sound = sound;
            event.lane = static_cast<std::int64_t>(position) + 1;
            schedule->events.push_back(event);
        }
    }

    // findNextEvent searches by start time and depends on this order. The sort is stable, so equal
    // start and pitch keep lane and note order.
    std::stable_sort(schedule->events.begin(), schedule->events.end(),
                     [](const PreviewEvent& a, const PreviewEvent& b)
                     {
                         if (a.startSeconds != b.startSeconds)
                             return a.startSeconds < b.startSeconds;
                         return a.pitch < b.pitch;
                     });
    return schedule;
}

} // namespace nurvo::preview
