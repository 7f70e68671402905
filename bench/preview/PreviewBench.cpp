// Cost of the preview on the audio thread: three lanes holding 48 voices, mixed with stereo audio,
// rendered at 48 kHz in 512-sample blocks. The baseline copies the same audio into the output.
#include "bench/common/BenchTimer.h"
#include "plugin/processor/PreviewPlayer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr double outputRate = 48000.0;
constexpr int blockSize = 512;
constexpr double renderedSeconds = 10.0;

std::shared_ptr<const nurvo::DecodedAudio> makeAudio(double rate)
{
    auto audio = std::make_shared<nurvo::DecodedAudio>();
    audio->sampleRate = rate;
    // Two seconds more than is rendered, so neither the preview nor the copy reaches the end:
    // 576,000 samples at 48 kHz, 529,200 at 44.1 kHz.
    const int samples = static_cast<int>(rate * (renderedSeconds + 2.0));
    audio->buffer.setSize(2, samples);
    // The channel number shifts the phase, so left and right differ.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            audio->buffer.setSample(c, i, 0.3f * static_cast<float>(std::sin(0.013 * i + c)));
    return audio;
}

// 16 held notes per lane with the default sounds (Soft Keys, Soft Keys, Synth Bass): 48 voices sound
// from the first milliseconds to the end.
std::unique_ptr<nurvo::preview::PreviewSchedule> makeSchedule(std::shared_ptr<const nurvo::DecodedAudio> audio)
{
    auto schedule = std::make_unique<nurvo::preview::PreviewSchedule>();
    // Has to be read before the next line, which moves the pointer away and leaves the parameter
    // empty.
    schedule->lengthSeconds = audio->buffer.getNumSamples() / audio->sampleRate;
    schedule->audio = std::move(audio);
    const int lowestPitch[3] = {60, 48, 28};
    const int sound[3] = {0, 0, 7};
    // The 16 notes of a lane start 1 ms apart, from 0 to 15 ms, on neighbouring pitches: 60 to 75,
    // 48 to 63 and 28 to 43. Their second time, 11 s, lies beyond the 10 s rendered, so no voice
    // is let go during the measurement.
    for (int lane = 0; lane < 3; ++lane)
        for (int n = 0; n < 16; ++n)
            schedule->events.push_back({0.001 * n, renderedSeconds + 1.0, lowestPitch[lane] + n, 100, sound[lane], lane + 1});
    return schedule;
}

double renderPreview(const std::shared_ptr<const nurvo::DecodedAudio>& audio)
{
    std::vector<float> left(blockSize), right(blockSize);
    // 480,000 samples make 937.5 blocks, cut to 937 whole ones. copyAudio counts the same way, so
    // both handle the same number of samples.
    const int blocks = static_cast<int>(renderedSeconds * outputRate / blockSize);
    return nurvo::bench::bestSeconds(3, [&] {
        // Each run starts with a new player, so no voices are left over from the run before. The
        // schedule is handed over for good, so it is built anew as well; both are part of the
        // measured time.
        nurvo::preview::PreviewPlayer player;
        player.prepare(outputRate);
        player.setSchedule(makeSchedule(audio));
        player.play(0.0, 0.0, 0.0);
        for (int b = 0; b < blocks; ++b)
        {
            // Each block starts from silence, so the output of the block before cannot add to it.
            std::memset(left.data(), 0, sizeof(float) * blockSize);
            std::memset(right.data(), 0, sizeof(float) * blockSize);
            player.render(left.data(), right.data(), blockSize, 50.0f, {0.0f, -3.0f, 0.0f, 2.0f});
        }
    });
}

double copyAudio(const std::shared_ptr<const nurvo::DecodedAudio>& audio)
{
    std::vector<float> left(blockSize), right(blockSize);
    const int blocks = static_cast<int>(renderedSeconds * outputRate / blockSize);
    // Writing to a volatile from the copied samples keeps the compiler from dropping the copies as
    // unused.
    volatile float sink = 0.0f;
    return nurvo::bench::bestSeconds(3, [&] {
        for (int b = 0; b < blocks; ++b)
        {
            std::memcpy(left.data(), audio->buffer.getReadPointer(0, b * blockSize), sizeof(float) * blockSize);
            std::memcpy(right.data(), audio->buffer.getReadPointer(1, b * blockSize), sizeof(float) * blockSize);
            sink = sink + left[0] + right[blockSize - 1];
        }
    });
}

} // namespace

int main()
{
    const auto sameRate = makeAudio(outputRate);
    const auto otherRate = makeAudio(44100.0);
    // The copy does no rate conversion, so this one baseline serves both previews.
    const double baseline = copyAudio(sameRate);
    const double equal = renderPreview(sameRate);
    const double interpolated = renderPreview(otherRate);

    std::printf("preview of 3 lanes, 48 voices, stereo audio; %.0f s at 48 kHz in %d-sample blocks\n",
                renderedSeconds, blockSize);
    nurvo::bench::report("preview, audio at 48 kHz", equal, "copy of the audio", baseline);
    nurvo::bench::report("preview, audio at 44.1 kHz (interpolated)", interpolated, "copy of the audio",
                         baseline);
    // Seconds of work per second of sound: 0.15 s spent on the 10 s is 1.50 %.
    std::printf("share of one core: %.2f %% (audio at 48 kHz), %.2f %% (audio at 44.1 kHz); goal <= 2 %%\n",
                100.0 * equal / renderedSeconds, 100.0 * interpolated / renderedSeconds);
    return 0;
}
