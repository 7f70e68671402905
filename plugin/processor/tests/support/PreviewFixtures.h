/*
 * Builds preview input from a formula and collects what a player renders from it, so that a test
 * can compare exact samples. Audio made from a function of channel and sample goes into a
 * schedule, and the render helper pulls stereo output from a player in blocks, as a host would.
 */
#pragma once

#include "plugin/engine/SessionRecords.h"
#include "plugin/processor/PreviewPlayer.h"
#include "plugin/processor/PreviewSchedule.h"

#include <functional>
#include <memory>
#include <vector>

namespace nurvo::test
{

// Decoded audio whose channel c, sample i holds value(c, i).
inline std::shared_ptr<const DecodedAudio> makeAudio(double rate, int channels, int samples,
                                                     const std::function<float(int, int)>& value)
{
    auto audio = std::make_shared<DecodedAudio>();
    audio->sampleRate = rate;
    audio->buffer.setSize(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio->buffer.setSample(c, i, value(c, i));
    return audio;
}

inline std::unique_ptr<preview::PreviewSchedule> audioSchedule(std::shared_ptr<const DecodedAudio> audio,
                                                               std::vector<preview::PreviewEvent> events = {})
{
    auto schedule = std::make_unique<preview::PreviewSchedule>();
    // Worked out before the next line moves the audio pointer away. For example, 22050 samples at
    // 44100 Hz give 0.5 seconds.
    schedule->lengthSeconds = audio->buffer.getNumSamples() / audio->sampleRate;
    schedule->audio = std::move(audio);
    schedule->events = std::move(events);
    return schedule;
}

struct StereoBlock
{
    std::vector<float> left;
    std::vector<float> right;
};

// Renders sampleCount samples into zeroed channels, in blocks of blockSize.
inline StereoBlock renderPreview(preview::PreviewPlayer& player, int sampleCount, float listenMix = 0.0f,
                                 const preview::PreviewPlayer::PartVolumes& volumes = {0.0f, 0.0f, 0.0f, 0.0f},
                                 int blockSize = 512)
{
    // Sized vectors start at zero, so a sample that the player does not touch reads as silence.
    StereoBlock out{std::vector<float>(static_cast<std::size_t>(sampleCount)),
                    std::vector<float>(static_cast<std::size_t>(sampleCount))};
    for (int done = 0; done < sampleCount; done += blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 512 are rendered as 512 and
        // then 488. The block size must be above zero for the loop to advance.
        const int count = std::min(blockSize, sampleCount - done);
        player.render(out.left.data() + done, out.right.data() + done, count, listenMix, volumes);
    }
    return out;
}

} // namespace nurvo::test
