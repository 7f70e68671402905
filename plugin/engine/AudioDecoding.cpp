#include "plugin/engine/AudioDecoding.h"

#include "plugin/engine/AudioSources.h"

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

AudioDecodeOutcome probeAudioFile(const juce::File& file)
{
    const auto source = openAudioSource(file);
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
    }
    return filled > 0 ? AudioDecodeOutcome::decoded : AudioDecodeOutcome::unreadable;
}

AudioDecodeResult decodeAudioFile(const juce::File& file, const std::atomic<bool>& cancel)
{
    const auto source = openAudioSource(file);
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
                out[frame] = in[static_cast<std::size_t>(frame) * static_cast<std::size_t>(channels)];
        }
        filled += *got;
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

} // namespace nurvo
