#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace nurvo::testing
{

// Writes the buffer as a new WAV file (an existing file is replaced). False when it cannot be written.
inline bool writeWavFile(const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                         int bits)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (stream->failedToOpen())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned>(buffer.getNumChannels()), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}

// The WAV file's samples, every channel; an empty buffer when it cannot be read.
inline juce::AudioBuffer<float> readWavFile(const juce::File& file)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels),
                                    static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// Writes a WAV file of a sine per channel (each channel its own frequency).
inline bool writeSineWav(const juce::File& file, double sampleRate, int channels, int samples, int bits = 16)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(
                c, i, 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * (c + 1) * i / sampleRate)));
    return writeWavFile(file, buffer, sampleRate, bits);
}

} // namespace nurvo::testing
