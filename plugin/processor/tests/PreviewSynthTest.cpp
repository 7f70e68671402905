#include "plugin/processor/PreviewSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

using nurvo::preview::PreviewSynth;
using nurvo::preview::VoiceOwner;

enum Sound
{
    softKeys = 0,
    pluck = 2,
    bell = 3,
    organ = 4,
    synthBass = 7,
    sine = 9,
};

const PreviewSynth::PartGains unity{1.0, 1.0, 1.0, 1.0};

std::vector<float> render(PreviewSynth& synth, int count, const PreviewSynth::PartGains& gains = unity)
{
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (auto& sample : samples)
        sample = synth.renderSample(gains);
    return samples;
}

// Samples rendered until the synth has no active voice, or -1 when it still sounds after the limit.
int samplesUntilSilent(PreviewSynth& synth, int limit)
{
    for (int i = 0; i < limit; ++i)
    {
        if (synth.activeVoices() == 0)
            return i;
        synth.renderSample(unity);
    }
    return -1;
}

double goertzelMagnitude(const std::vector<float>& samples, double frequency, double rate)
{
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
    double s1 = 0.0, s2 = 0.0;
    for (float x : samples)
    {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - coefficient * s1 * s2) * 2.0 / static_cast<double>(samples.size());
}

TEST(PreviewSynthTest, SineAtPitch69Measures440HertzAtItsPeak)
{
    PreviewSynth synth;
    synth.prepare(44100.0);
    synth.noteOn(69, 127, sine, synth.clock(), 44100 * 3, VoiceOwner::playback, 1);
    const auto samples = render(synth, 44100 * 2);

    // Zero crossings upwards after the 5 ms attack, interpolated between samples.
    std::vector<double> crossings;
    float peak = 0.0f;
    for (std::size_t i = 1000; i < samples.size(); ++i)
    {
        peak = std::max(peak, std::abs(samples[i]));
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            crossings.push_back(static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]));
    }
    ASSERT_GT(crossings.size(), 100u);
    const double frequency =
        (static_cast<double>(crossings.size()) - 1.0) * 44100.0 / (crossings.back() - crossings.front());
    EXPECT_NEAR(frequency, 440.0, 0.5);
    EXPECT_NEAR(peak, 0.25f * 0.35f, 0.25f * 0.35f * 1e-3f);
}

TEST(PreviewSynthTest, FortyNinthNoteTakesOverTheEarliestVoice)
{
    PreviewSynth synth;
    // The earliest voice is not the first one in voice order; only it plays on lane 1.
    synth.noteOn(60, 100, organ, 10, 100000, VoiceOwner::playback, 2);
    synth.noteOn(62, 100, organ, 5, 100000, VoiceOwner::playback, 1);
    for (int i = 2; i < 48; ++i)
        synth.noteOn(40 + i, 100, organ, 20 + i, 100000, VoiceOwner::playback, 2);
    EXPECT_EQ(synth.activeVoices(), 48);
    render(synth, 200);

    const PreviewSynth::PartGains vocalsOnly{1.0, 1.0, 0.0, 0.0};
    const auto before = render(synth, 200, vocalsOnly);
    EXPECT_GT(*std::max_element(before.begin(), before.end()), 0.0f);

    synth.noteOn(90, 100, organ, synth.clock(), 100000, VoiceOwner::playback, 3);
    EXPECT_EQ(synth.activeVoices(), 48);
    for (float sample : render(synth, 400, vocalsOnly))
        ASSERT_EQ(sample, 0.0f);
    const PreviewSynth::PartGains bassOnly{1.0, 0.0, 0.0, 1.0};
    const auto bass = render(synth, 400, bassOnly);
    EXPECT_GT(*std::max_element(bass.begin(), bass.end()), 0.0f);
}

TEST(PreviewSynthTest, HarmonicsAboveTheAliasingLimitAreDropped)
{
    // Pitch 100 (2637 Hz) at 44100 Hz: harmonic 7 (18.5 kHz) is below 0.45 × rate, harmonic 8 (21.1 kHz) is not.
    PreviewSynth synth;
    synth.prepare(44100.0);
    synth.noteOn(100, 127, synthBass, synth.clock(), 44100, VoiceOwner::playback, 1);
    render(synth, 2000);
    const auto samples = render(synth, 8192);
    const double fundamental = 440.0 * std::pow(2.0, 31.0 / 12.0);
    EXPECT_GT(goertzelMagnitude(samples, 7.0 * fundamental, 44100.0), 1e-3);
    EXPECT_LT(goertzelMagnitude(samples, 8.0 * fundamental, 44100.0), 1e-5);

    // At 22050 Hz pitch 127 has no harmonic below the limit: silent, yet it runs its envelope.
    PreviewSynth slow;
    slow.prepare(22050.0);
    slow.noteOn(127, 127, softKeys, slow.clock(), 100, VoiceOwner::playback, 1);
    EXPECT_EQ(slow.activeVoices(), 1);
    for (float sample : render(slow, 100))
        ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(slow.activeVoices(), 1);
    EXPECT_GT(samplesUntilSilent(slow, 22050), 0);
}

TEST(PreviewSynthTest, VoiceLifetimesFollowTheEnvelope)
{
    struct Case
    {
        const char* what;
        int sound;
        std::int64_t length;
        int expectedSamples; // until the voice is off
    };
    // At 44100 Hz: Sine releases over 1764 samples; Pluck and Bell end with their decay (sustain 0).
    const Case cases[] = {
        {"length 0 releases one sample after the start", sine, 0, 1 + 1764},
        {"held sine releases at its end", sine, 1000, 1000 + 1764},
        {"pluck ends after its decay while held", pluck, 44100, 44 + 7938},
        {"bell ends after its decay while held", bell, 441000, 44 + 61740},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PreviewSynth synth;
        synth.noteOn(60, 127, c.sound, 0, c.length, VoiceOwner::playback, 1);
        EXPECT_NEAR(samplesUntilSilent(synth, 200000), c.expectedSamples, 3 + c.expectedSamples / 1000); // float steps drift
    }

    // Organ has no decay: after its attack it holds the full level.
    PreviewSynth organSynth;
    organSynth.noteOn(69, 127, organ, 0, 44100, VoiceOwner::playback, 1);
    render(organSynth, 300);
    const auto held = render(organSynth, 4000);
    const auto later = render(organSynth, 4000);
    EXPECT_NEAR(*std::max_element(held.begin(), held.end()), *std::max_element(later.begin(), later.end()), 1e-6);
}

TEST(PreviewSynthTest, ReleasingPlaybackSparesAuditionsAndPrepareKeepsTheClock)
{
    PreviewSynth synth;
    synth.noteOn(60, 100, organ, 0, 44100, VoiceOwner::playback, 1);
    synth.noteOn(64, 100, organ, 1000, 44100, VoiceOwner::playback, 1);
    synth.noteOn(67, 100, organ, 0, 44100, VoiceOwner::audition, 2);
    render(synth, 500);
    ASSERT_EQ(synth.activeVoices(), 3);

    synth.releaseScheduled();
    EXPECT_EQ(synth.activeVoices(), 2); // the future note is gone at once
    render(synth, 2000);                // Organ releases over 40 ms
    EXPECT_EQ(synth.activeVoices(), 1);
    const PreviewSynth::PartGains musicOnly{1.0, 0.0, 1.0, 0.0};
    const auto audition = render(synth, 200, musicOnly);
    EXPECT_GT(*std::max_element(audition.begin(), audition.end()), 0.0f);

    const auto clock = synth.clock();
    synth.prepare(48000.0);
    EXPECT_EQ(synth.activeVoices(), 0);
    EXPECT_EQ(synth.clock(), clock);
    for (float sample : render(synth, 10))
        ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(synth.clock(), clock + 10);
}

// Voices are stepped side by side: one voice's envelope and phase must not depend on what the
// other voices do. A voice on lane 1 sounds the same alone and among 46 others on a muted lane that
// start, end, release and are switched off around it.
TEST(PreviewSynthTest, AVoiceSoundsTheSameAloneAndAmongOthers)
{
    const PreviewSynth::PartGains laneOneOnly{1.0, 0.7, 0.0, 0.0};
    PreviewSynth alone;
    PreviewSynth crowded;
    alone.prepare(48000.0);
    crowded.prepare(48000.0);
    for (auto* synth : {&alone, &crowded})
        synth->noteOn(64, 90, bell, 300, 20000, VoiceOwner::audition, 1);

    const unsigned seed = 20261230u;
    SCOPED_TRACE(seed);
    std::uint32_t state = seed;
    auto next = [&state](std::uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    std::vector<float> soloSamples, crowdSamples;
    int mostVoices = 0;
    for (int block = 0; block < 60; ++block)
    {
        mostVoices = std::max(mostVoices, crowded.activeVoices());
        for (int k = 0; k < 3 && crowded.activeVoices() < 47; ++k)
            crowded.noteOn(30 + static_cast<int>(next(80)), 1 + static_cast<int>(next(127)),
                           static_cast<int>(next(10)), crowded.clock() + next(200), next(3000),
                           VoiceOwner::playback, 2 + next(2));
        if (block % 7 == 6)
            crowded.releaseScheduled();
        for (int i = 0; i < 256; ++i)
        {
            soloSamples.push_back(alone.renderSample(laneOneOnly));
            crowdSamples.push_back(crowded.renderSample(laneOneOnly));
        }
    }
    EXPECT_GT(mostVoices, 24);
    EXPECT_GT(*std::max_element(soloSamples.begin(), soloSamples.end()), 0.01f);
    EXPECT_EQ(soloSamples, crowdSamples);
}

} // namespace
