/*
 * Tests the path from sung audio to note events, on synthetic tones whose pitch, timing and level
 * are known. Most tests hand samples straight to vocalNotes through notesOf; others go through WAV
 * files and trackVocalNotes, or call trackPitch and segmentNotes to see the raw segments. Expected
 * pitches are MIDI numbers, and a note's value expresses its level relative to the loudest note of
 * the take.
 */
#include "engine/analysis/CompanionNotes.h"
#include "engine/analysis/VocalNotes.h"
#include "engine/analysis/tests/support/SungTones.h"
#include "testing/ScratchFolder.h"
#include "testing/WavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{

using nurvo::testing::SungNote;
constexpr double rate = 44100.0;

std::vector<nurvo::NoteEvent> notesOf(const std::vector<float>& samples)
{
    return nurvo::vocalNotes(samples.data(), static_cast<std::int64_t>(samples.size()), rate, nullptr);
}

// Each channel gets the same samples. The assertion inside leaves just this helper, not the
// calling test, so a failed write also shows up in the checks that follow it.
void writeWav(const juce::File& file, const std::vector<float>& samples, int channels)
{
    juce::AudioBuffer<float> buffer(channels, static_cast<int>(samples.size()));
    for (int channel = 0; channel < channels; ++channel)
        buffer.copyFrom(channel, 0, samples.data(), static_cast<int>(samples.size()));
    ASSERT_TRUE(nurvo::testing::writeWavFile(file, buffer, rate, 32));
}

TEST(VocalNotes, SungTonesGiveTheirPitchesStartsAndLengths)
{
    // Fields are frequency, start, length and level in dB. The loudest note comes last, so its
    // level can't be known when the first notes are found.
    const std::vector<SungNote> sung = {
        {220.0, 0.30, 0.70, -12.0},
        {246.94, 1.20, 0.50, -24.0},
        {261.63, 1.90, 0.80, -6.0},
    };
    const auto notes = notesOf(nurvo::testing::sungTones(sung, 3.0, rate));
    ASSERT_EQ(notes.size(), 3u);
    // 220 Hz is MIDI note 57 (A3), 246.94 Hz is 59 and 261.63 Hz is 60.
    const int pitches[] = {57, 59, 60};
    for (std::size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(notes[i].pitch, pitches[i]);
        EXPECT_NEAR(notes[i].start, sung[i].startSeconds, 0.03);
        EXPECT_NEAR(notes[i].end - notes[i].start, sung[i].lengthSeconds, 0.05);
    }
    // The loudest note, at -6 dB, has value 1, and 40 dB below it would be a full step down. The
    // note at -12 dB is 6 dB lower and gets 0.85, the one at -24 dB is 18 dB lower and gets 0.55.
    EXPECT_FLOAT_EQ(notes[2].value, 1.0f);
    EXPECT_NEAR(notes[0].value, 1.0f - 6.0f / 40.0f, 0.03f);
    EXPECT_NEAR(notes[1].value, 1.0f - 18.0f / 40.0f, 0.03f);
}

TEST(VocalNotes, LegatoPitchChangeSplitsAtTheChange)
{
    // The first note ends at 0.2 + 0.8 = 1.0 s, just where the second begins, so no silence
    // separates them and the pitch has to make the split. Vibrato is halved to 15 cents, small
    // against the step of two semitones.
    const auto notes = notesOf(nurvo::testing::sungTones(
        {{220.0, 0.2, 0.8, -12.0}, {246.94, 1.0, 0.8, -12.0}}, 2.0, rate, 15.0));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].pitch, 57);
    EXPECT_EQ(notes[1].pitch, 59);
    EXPECT_NEAR(notes[0].end, 1.0, 0.04);
    EXPECT_NEAR(notes[1].start, 1.0, 0.04);
}

TEST(VocalNotes, ValuesFollowTheLevelBelowTheLoudestNote)
{
    const auto notes = notesOf(nurvo::testing::sungTones(
        {{220.0, 0.2, 0.6, -6.0}, {220.0, 1.0, 0.6, -26.0}, {220.0, 1.8, 0.6, -40.0}}, 2.6, rate));
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_FLOAT_EQ(notes[0].value, 1.0f);
    // 20 dB below the loudest note: 1 - 20 / 40 = 0.5.
    EXPECT_NEAR(notes[1].value, 0.5f, 0.03f);
    // 34 dB below would give 0.15, but values don't fall under 0.25.
    EXPECT_FLOAT_EQ(notes[2].value, 0.25f);
}

TEST(VocalNotes, ANoteFromTheFirstSampleStartsAtZeroAndCanBeStored)
{
    // A high note without an attack is voiced before the analysis window is full, and the positions
    // of those frames, taken back by the analysis latency, lie before the first sample.
    const auto samples = nurvo::testing::sungTones({{880.0, 0.0, 0.6, -6.0, 0.0}}, 1.0, rate);
    const auto track = nurvo::trackPitch(samples.data(), static_cast<std::int64_t>(samples.size()), rate, 75.0f,
                                         1100.0f, nullptr, nullptr);
    const auto raw = nurvo::segmentNotes(track, 20.0, nullptr);
    ASSERT_EQ(raw.size(), 1u);
    // Makes sure the signal really produces a negative start. Without this, the check for zero
    // below could pass without testing the correction.
    EXPECT_LT(raw[0].startSample, 0);

    const auto notes = notesOf(samples);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].start, 0.0);
    EXPECT_EQ(notes[0].pitch, 81);
    EXPECT_GT(notes[0].end, 0.5);

    nurvo::testing::ScratchFolder scratch;
    const juce::File file((scratch / "notes.marlune").string());
    // The notes go to disk and back, as a start before zero could make the file unusable.
    ASSERT_TRUE(nurvo::writeCompanionNotes(file, notes));
    const auto read = nurvo::readCompanionNotes(file);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), 1u);
}

TEST(VocalNotes, SilenceAndCancelGiveNoNotes)
{
    EXPECT_TRUE(notesOf(std::vector<float>(44100, 0.0f)).empty());
    const auto samples = nurvo::testing::sungTones({{220.0, 0.2, 0.6, -12.0}}, 1.0, rate);
    std::atomic<bool> cancel{true};
    EXPECT_TRUE(nurvo::vocalNotes(samples.data(), static_cast<std::int64_t>(samples.size()), rate, &cancel).empty());
    // A null pointer has to be caught even though the length says there are samples.
    EXPECT_TRUE(nurvo::vocalNotes(nullptr, 10, rate, nullptr).empty());
    EXPECT_TRUE(nurvo::vocalNotes(samples.data(), static_cast<std::int64_t>(samples.size()), 0.0, nullptr).empty());
}

TEST(VocalNotes, WavFilesMonoAndEqualStereoAgree)
{
    nurvo::testing::ScratchFolder scratch;
    // Both files are written from this one vector, so the results below are compared for equality
    // without tolerance.
    const auto samples = nurvo::testing::sungTones({{220.0, 0.2, 0.5, -12.0}, {261.63, 0.9, 0.5, -12.0}}, 1.6, rate);
    const juce::File mono((scratch / "mono.wav").string());
    const juce::File stereo((scratch / "stereo.wav").string());
    writeWav(mono, samples, 1);
    writeWav(stereo, samples, 2);

    const auto fromMono = nurvo::trackVocalNotes(mono, nullptr);
    const auto fromStereo = nurvo::trackVocalNotes(stereo, nullptr);
    ASSERT_TRUE(fromMono.has_value());
    ASSERT_TRUE(fromStereo.has_value());
    ASSERT_EQ(fromMono->size(), 2u);
    ASSERT_EQ(fromStereo->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ((*fromMono)[i].start, (*fromStereo)[i].start);
        EXPECT_EQ((*fromMono)[i].end, (*fromStereo)[i].end);
        EXPECT_EQ((*fromMono)[i].pitch, (*fromStereo)[i].pitch);
        EXPECT_EQ((*fromMono)[i].value, (*fromStereo)[i].value);
    }
    EXPECT_EQ((*fromMono)[0].pitch, 57);
    EXPECT_EQ((*fromMono)[1].pitch, 60);
}

TEST(VocalNotes, UnreadableFilesGiveNoResultAndSilenceAnEmptyOne)
{
    nurvo::testing::ScratchFolder scratch;
    // No value means that there is no analysis, while an empty list means that the file was
    // analysed and holds no notes. Callers have to keep the two apart.
    EXPECT_FALSE(nurvo::trackVocalNotes(juce::File((scratch / "missing.wav").string()), nullptr).has_value());
    const juce::File text((scratch / "text.wav").string());
    text.replaceWithText("not a wave file");
    EXPECT_FALSE(nurvo::trackVocalNotes(text, nullptr).has_value());

    const juce::File silent((scratch / "silent.wav").string());
    writeWav(silent, std::vector<float>(22050, 0.0f), 2);
    const auto result = nurvo::trackVocalNotes(silent, nullptr);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->empty());

    std::atomic<bool> cancel{true};
    // The same file gave an empty list above, so here the flag alone causes the missing value.
    // vocalNotes differs: it answers a cancel with an empty list.
    EXPECT_FALSE(nurvo::trackVocalNotes(silent, &cancel).has_value());
}

TEST(VocalNotes, ShortNoteCloseToTheNextIsMergedIntoIt)
{
    // A 50 ms note 20 ms before a longer one: the longer note takes it over and starts earlier.
    const auto notes = notesOf(nurvo::testing::sungTones(
        {{329.63, 0.30, 0.05, -12.0}, {220.0, 0.37, 0.6, -12.0}}, 1.2, rate, 0.0));
    ASSERT_EQ(notes.size(), 1u);
    // 57 is the pitch of the longer note; the short one at 329.63 Hz would be 64.
    EXPECT_EQ(notes[0].pitch, 57);
    // The tolerance rules out 0.37 s, the longer note's own start, so the merged note must have
    // taken over the earlier one.
    EXPECT_NEAR(notes[0].start, 0.30, 0.03);
}

} // namespace
