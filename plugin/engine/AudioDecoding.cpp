#include "plugin/engine/AudioDecoding.h"

#include "plugin/engine/AudioSources.h"
#include "plugin/engine/DecodeGuard.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace nurvo
{

namespace
{

constexpr int readBlockSamples = 65536;
// Where the headers do not tell the length, the buffer starts at this many seconds and grows by half.
constexpr double unknownLengthStartSeconds = 30.0;
// No recording comes near this (a float file at full scale is within 1); a decoder's or a crafted file's
// 3e38 would overflow every sum after it, and the preview adds the samples to the host's output.
constexpr float loudestSample = 16.0f;

// What every reader of the decoded audio sees: a value that is not a number reads as silence.
float sane(float sample)
{
    if (!std::isfinite(sample))
        return 0.0f;
    return std::clamp(sample, -loudestSample, loudestSample);
}

AudioDecodeResult failed(AudioDecodeOutcome outcome)
{
    return {outcome, nullptr};
}

// Resizes keeping the samples; false when the memory cannot be had.
bool resize(juce::AudioBuffer<float>& buffer, int frames, bool avoidReallocating)
{
    try
    {
        buffer.setSize(buffer.getNumChannels(), frames, true, false, avoidReallocating);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

// What the headers alone tell: unreadable, too long, or decoded when they leave it to the samples.
AudioDecodeOutcome judgeHeaders(const AudioSource* source)
{
    if (source == nullptr || source->channels() <= 0 || !(source->sampleRate() > 0.0) ||
        source->declaredFrames() == 0 || source->declaredFrames() > std::numeric_limits<int>::max())
        return AudioDecodeOutcome::unreadable;
    const double rate = source->sampleRate();
    if (rate > highestAudioSampleRate || static_cast<double>(source->declaredFrames()) / rate > longestAudioSeconds)
        return AudioDecodeOutcome::tooLong;
    return AudioDecodeOutcome::decoded;
}

} // namespace

namespace
{

AudioDecodeOutcome probeAudioFileHere(const juce::File& file, std::atomic<std::uint64_t>* progress)
{
    const auto source = openAudioSource(file);
    if (progress != nullptr)
        progress->fetch_add(1);
    if (const auto outcome = judgeHeaders(source.get()); outcome != AudioDecodeOutcome::decoded)
        return outcome;
    // The first second of samples: a decoder that takes the headers but not the data fails here.
    const int channels = source->channels();
    const int frames = std::max(1, static_cast<int>(std::min(source->sampleRate(), highestAudioSampleRate)));
    std::vector<float> block(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    int filled = 0;
    while (filled < frames)
    {
        const auto got = source->read(block.data(), frames - filled);
        if (!got)
            return AudioDecodeOutcome::unreadable;
        if (*got == 0)
            break;
        filled += *got;
        if (progress != nullptr)
            progress->fetch_add(1);
    }
    return filled > 0 ? AudioDecodeOutcome::decoded : AudioDecodeOutcome::unreadable;
}

} // namespace

AudioDecodeOutcome probeAudioFile(const juce::File& file)
{
    // On the message thread a stuck decoder would freeze the host's window: a second of audio and the
    // open take far less than these limits.
    static const std::atomic<bool> neverCancelled{false};
    return decodeGuarded(
               [file](const std::atomic<bool>&, std::atomic<std::uint64_t>& progress) {
                   return AudioDecodeResult{probeAudioFileHere(file, &progress), nullptr};
               },
               neverCancelled, {1.0, 10.0})
        .outcome;
}

AudioDecodeResult decodeAudioFileHere(const juce::File& file, const std::atomic<bool>& cancel,
                                      std::atomic<std::uint64_t>* progress)
{
    const auto moved = [progress]
    {
        if (progress != nullptr)
            progress->fetch_add(1);
    };
    if (cancel.load())
        return failed(AudioDecodeOutcome::cancelled);
    const auto source = openAudioSource(file);
    moved();
    if (const auto outcome = judgeHeaders(source.get()); outcome != AudioDecodeOutcome::decoded)
        return failed(outcome);
    const double rate = source->sampleRate();
    const auto declared = source->declaredFrames();

    const int mostFrames = static_cast<int>(std::floor(longestAudioSeconds * rate));
    const int channels = source->channels();
    const int kept = std::min(channels, 2);
    // The block holds as many values as two channels of the usual block, whatever the channel count.
    const int blockFrames = channels <= 2 ? readBlockSamples : std::max(1, 2 * readBlockSamples / channels);
    std::vector<float> block(static_cast<std::size_t>(blockFrames) * static_cast<std::size_t>(channels));

    auto audio = std::make_shared<DecodedAudio>();
    audio->sampleRate = rate;
    int capacity = declared > 0 ? static_cast<int>(declared)
                                : std::min(mostFrames, static_cast<int>(unknownLengthStartSeconds * rate));
    audio->buffer.setSize(kept, 0);
    if (!resize(audio->buffer, capacity, false))
        return failed(AudioDecodeOutcome::unreadable);

    int filled = 0;
    for (;;)
    {
        if (cancel.load())
            return failed(AudioDecodeOutcome::cancelled);
        const int room = capacity - filled;
        const auto got = source->read(block.data(), room > 0 ? std::min(blockFrames, room) : blockFrames);
        if (!got)
            return failed(AudioDecodeOutcome::unreadable);
        if (*got == 0)
            break;
        if (*got > room)
        {
            if (*got > mostFrames - filled)
                return failed(AudioDecodeOutcome::tooLong);
            capacity = std::min(mostFrames, std::max(filled + *got, capacity + capacity / 2));
            if (!resize(audio->buffer, capacity, false))
                return failed(AudioDecodeOutcome::unreadable);
        }
        for (int channel = 0; channel < kept; ++channel)
        {
            float* out = audio->buffer.getWritePointer(channel, filled);
            const float* in = block.data() + channel;
            for (int frame = 0; frame < *got; ++frame)
                out[frame] = sane(in[static_cast<std::size_t>(frame) * static_cast<std::size_t>(channels)]);
        }
        filled += *got;
        moved();
    }
    if (cancel.load())
        return failed(AudioDecodeOutcome::cancelled);
    if (filled == 0)
        return failed(AudioDecodeOutcome::unreadable);
    // A little less than declared (an encoder's padding) keeps the allocation; much less frees it.
    if (filled < capacity && !resize(audio->buffer, filled, capacity - filled <= blockFrames))
        return failed(AudioDecodeOutcome::unreadable);
    return {AudioDecodeOutcome::decoded, std::move(audio)};
}

AudioDecodeResult decodeAudioFile(const juce::File& file, const std::atomic<bool>& cancel)
{
    return decodeGuarded([file](const std::atomic<bool>& stop, std::atomic<std::uint64_t>& progress)
                         { return decodeAudioFileHere(file, stop, &progress); },
                         cancel);
}

} // namespace nurvo
