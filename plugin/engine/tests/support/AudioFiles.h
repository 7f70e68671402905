/*
 * Produces WAV input of known content for tests, at half of full scale and with a different pitch
 * in each channel so that the channels can be told apart.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace nurvo::testing
{

// Writes a WAV file of a sine per channel (each channel its own frequency).
inline bool writeSineWav(const juce::File& file, double sampleRate, int channels, int samples, int bits = 16)
{
    // FileOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream>(file);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, static_cast<unsigned>(channels), bits, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream only once it was created. Releasing it after the null check lets
    // the unique_ptr free it on failure.
    stream.release();
    juce::AudioBuffer<float> buffer(channels, samples);
    // Channel 0 gets 220 Hz, channel 1 gets 440 Hz, and so on.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(
                c, i, 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * (c + 1) * i / sampleRate)));
    return writer->writeFromAudioSampleBuffer(buffer, 0, samples);
}

} // namespace nurvo::testing
