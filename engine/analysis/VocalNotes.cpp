/*
 * Turns a vocal recording into note events. A WAV file is mixed down to one channel and
 * pitch-tracked frame by frame; the frames are cut into notes, and each note gets a value from its
 * level against the loudest one. Segmentation works on frame indexes, the notes hold sample
 * positions, and merging goes back from samples to indexes to measure a pitch again. Cancellation
 * shows up as an ordinary 0 pitch or an empty list, so the flag has to be tested again before such
 * a result is used.
 */
#include "engine/analysis/VocalNotes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace nurvo
{

namespace
{

bool cancelled(const std::atomic<bool>* cancel)
{
    return cancel != nullptr && cancel->load();
}

// Halves go away from zero: 60.5 counts as 61. The pitch must be finite for the conversion to be
// defined.
std::int64_t roundedPitch(float pitch)
{
    return static_cast<std::int64_t>(std::round(pitch));
}

// The first frame whose position is at or after the sample; positions are not strictly ordered,
// so this scans.
std::int64_t firstFrameAtOrAfter(const std::vector<PitchFrame>& frames, std::int64_t sample)
{
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].position >= sample)
            return static_cast<std::int64_t>(i);
    return static_cast<std::int64_t>(frames.size());
}

} // namespace

// Averages the raw frame pitches, each weighted by its place in the range and by how little the
// pitch varies around it. Indexes outside the track are clamped, and an empty range gives 0.
float notePitch(const PitchTrack& track, std::int64_t first, std::int64_t end, const std::atomic<bool>* cancel)
{
    const auto& frames = track.frames;
    first = std::max<std::int64_t>(first, 0);
    end = std::min<std::int64_t>(end, static_cast<std::int64_t>(frames.size()));
    const std::int64_t length = end - first;
    if (length <= 0)
        return 0.0f;
    const std::int64_t half = std::max<std::int64_t>(length / 10, 2);

    double weightedSum = 0.0, weightSum = 0.0, plainSum = 0.0;
    std::int64_t voicedCount = 0;
    for (std::int64_t i = first; i < end; ++i)
    {
        if ((i - first) % 64 == 0 && cancelled(cancel))
            return 0.0f;
        const PitchFrame& frame = frames[static_cast<std::size_t>(i)];
        if (!frame.voiced)
            continue;
        double sum = 0.0, squares = 0.0;
        std::int64_t counted = 0;
        for (std::int64_t k = std::max(i - half, first); k <= std::min(i + half, end - 1); ++k)
        {
            const PitchFrame& neighbour = frames[static_cast<std::size_t>(k)];
            if (!neighbour.voiced)
                continue;
            sum += neighbour.pitch;
            squares += static_cast<double>(neighbour.pitch) * neighbour.pitch;
            ++counted;
        }
        double variance = 0.0;
        if (counted >= 2)
        {
            const double mean = sum / static_cast<double>(counted);
            variance = std::max(squares / static_cast<double>(counted) - mean * mean, 0.0);
        }
        // The half-frame offset keeps the sine above zero at both ends; with a length of 1 it is
        // the sine of pi / 2, which is 1. The second factor falls to 1/e at a variance of 0.0288,
        // a spread of about 0.17 semitones.
        const double weight =
            std::sqrt(std::sin(std::numbers::pi * (static_cast<double>(i - first) + 0.5) / static_cast<double>(length)))
            * std::exp(-variance / 0.0288);
        weightedSum += weight * frame.pitch;
        weightSum += weight;
        plainSum += frame.pitch;
        ++voicedCount;
    }
    // The weights can all underflow: frames alternating evenly between 60 and 72 have a variance
    // near 36, and exp(-1250) is 0 in double precision. The plain mean then stands in.
    if (weightSum > 0.0)
        return static_cast<float>(weightedSum / weightSum);
    return voicedCount > 0 ? static_cast<float>(plainSum / static_cast<double>(voicedCount)) : 0.0f;
}

// Smoothed pitches decide only where the cuts fall; the pitch a note carries comes from notePitch
// on the raw frames.
std::vector<PitchNote> segmentNotes(const PitchTrack& track, double changeMs, const std::atomic<bool>* cancel)
{
    const auto& frames = track.frames;
    const auto n = static_cast<std::int64_t>(frames.size());
    if (n == 0 || track.hop <= 0 || !(track.sampleRate > 0.0))
        return {};

    const double framePeriodMs = track.hop * 1000.0 / track.sampleRate;
    // Milliseconds become whole frames, rounded down but never to zero. With frames 10 ms apart,
    // smoothing reaches 5 frames each way, gaps of 3 frames are bridged, and a changeMs of 40
    // gives a confirm of 4.
    const std::int64_t halfWidth = std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc(50.0 / framePeriodMs)), 1);
    const std::int64_t gapFrames = std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc(30.0 / framePeriodMs)), 1);
    const std::int64_t confirm =
        std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc(changeMs / framePeriodMs)), 2);
    // Integer division rounds down: a confirm of 4 asks for 3 agreeing frames and a final note of
    // at least 2, a confirm of 2 for 1 and 1.
    const std::int64_t confirmNeeded = 3 * confirm / 4;
    const std::int64_t shortestFinal = confirm / 2;

    // Prefix sums over voiced frames give each smoothing window's mean.
    std::vector<double> pitchSums(static_cast<std::size_t>(n) + 1, 0.0);
    std::vector<std::int64_t> voicedCounts(static_cast<std::size_t>(n) + 1, 0);
    for (std::int64_t i = 0; i < n; ++i)
    {
        const PitchFrame& frame = frames[static_cast<std::size_t>(i)];
        pitchSums[static_cast<std::size_t>(i) + 1] = pitchSums[static_cast<std::size_t>(i)] + (frame.voiced ? frame.pitch : 0.0);
        voicedCounts[static_cast<std::size_t>(i) + 1] = voicedCounts[static_cast<std::size_t>(i)] + (frame.voiced ? 1 : 0);
    }
    std::vector<float> smoothed(static_cast<std::size_t>(n), 0.0f);
    for (std::int64_t i = 0; i < n; ++i)
    {
        if (i % 64 == 0 && cancelled(cancel))
            return {};
        if (!frames[static_cast<std::size_t>(i)].voiced)
            continue;
        const auto low = static_cast<std::size_t>(std::max<std::int64_t>(i - halfWidth, 0));
        // One past the window's last frame, as the prefix sums need. Frame i itself is voiced, so
        // the count difference is at least 1 and the division is defined.
        const auto high = static_cast<std::size_t>(std::min(i + halfWidth, n - 1)) + 1;
        smoothed[static_cast<std::size_t>(i)] =
            static_cast<float>((pitchSums[high] - pitchSums[low]) / static_cast<double>(voicedCounts[high] - voicedCounts[low]));
    }

    const auto voicedAt = [&](std::int64_t i) { return frames[static_cast<std::size_t>(i)].voiced; };
    const auto positionOf = [&](std::int64_t i) { return frames[static_cast<std::size_t>(i)].position; };
    const auto roundedAt = [&](std::int64_t i) { return roundedPitch(smoothed[static_cast<std::size_t>(i)]); };

    std::vector<PitchNote> notes;
    std::int64_t j = 0;
    while (j < n)
    {
        if (!voicedAt(j))
        {
            ++j;
            continue;
        }
        // Finds the end of the stretch that starts at j. With gapFrames at 3, three unvoiced
        // frames in a row are bridged and the fourth ends it; lastVoiced leaves the trailing
        // unvoiced frames out.
        std::int64_t lastVoiced = j;
        std::int64_t walk = j + 1;
        for (std::int64_t unvoicedRun = 0; walk < n; ++walk)
        {
            if (voicedAt(walk))
            {
                lastVoiced = walk;
                unvoicedRun = 0;
            }
            else if (++unvoicedRun > gapFrames)
                break;
        }
        // When the loop broke off, the frame at walk is known to be unvoiced and can be skipped.
        const std::int64_t next = std::min(walk + 1, n);

        std::int64_t current = roundedAt(j);
        for (std::int64_t k = j + 1; k <= lastVoiced; ++k)
        {
            if (k % 64 == 0 && cancelled(cancel))
                return {};
            if (!voicedAt(k))
                continue;
            const std::int64_t candidate = roundedAt(k);
            if (candidate == current)
                continue;
            std::int64_t agreeing = 0;
            for (std::int64_t m = k; m < std::min(k + confirm, lastVoiced + 1); ++m)
                if (voicedAt(m) && roundedAt(m) == candidate)
                    ++agreeing;
            // A change that comes too soon or is not confirmed leaves current as it is and is
            // tried again at later frames. With a confirm of 4, a change 2 frames into a note can
            // cut no earlier than its frame 4.
            if (agreeing >= confirmNeeded && k - j >= confirm)
            {
                notes.push_back({positionOf(j), positionOf(k), notePitch(track, j, k, cancel)});
                current = candidate;
                j = k;
            }
        }
        // What is left after the last cut, dropped when too short. The end lies one hop past the
        // last voiced frame's position, so a single frame has a length too.
        if (lastVoiced + 1 - j >= shortestFinal)
            notes.push_back({positionOf(j), positionOf(lastVoiced) + track.hop, notePitch(track, j, lastVoiced + 1, cancel)});
        j = next;
    }
    // A cancelled notePitch gives 0, so notes pushed above may carry a false pitch; they are
    // discarded here.
    if (cancelled(cancel))
        return {};

    const auto shortNote = static_cast<std::int64_t>(std::trunc(0.11 * track.sampleRate));
    const auto mergeGap = static_cast<std::int64_t>(std::trunc(0.03 * track.sampleRate));
    // One merge a pass, then the search starts over, because indexes have moved and the merged
    // note may still be short. Each merge removes a note, so the loop ends.
    while (notes.size() >= 2)
    {
        if (cancelled(cancel))
            return {};
        std::size_t from = notes.size();
        std::size_t into = notes.size();
        for (std::size_t i = 0; i < notes.size(); ++i)
        {
            if (notes[i].endSample - notes[i].startSample >= shortNote)
                continue;
            // The following note is preferred to the preceding one. Overlapping notes have a
            // negative gap and count as close; a short note without a close neighbour stays.
            if (i + 1 < notes.size() && notes[i + 1].startSample - notes[i].endSample < mergeGap)
                into = i + 1;
            else if (i > 0 && notes[i].startSample - notes[i - 1].endSample < mergeGap)
                into = i - 1;
            else
                continue;
            from = i;
            break;
        }
        if (from == notes.size())
            break;
        // A reference into the vector, so the receiver must be finished before the erase below
        // moves elements.
        PitchNote& receiver = notes[into];
        receiver.startSample = std::min(receiver.startSample, notes[from].startSample);
        receiver.endSample = std::max(receiver.endSample, notes[from].endSample);
        const std::int64_t firstFrame = firstFrameAtOrAfter(frames, receiver.startSample);
        // At least one frame is asked for even when both positions lead to the same index. The
        // pitch is measured afresh over the joined span, not averaged from the two notes.
        const std::int64_t endFrame = std::max(firstFrame + 1, firstFrameAtOrAfter(frames, receiver.endSample));
        receiver.pitch = notePitch(track, firstFrame, endFrame, cancel);
        notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(from));
    }
    return notes;
}

std::vector<NoteEvent> vocalNotes(const float* samples, std::int64_t count, double sampleRate,
                                  const std::atomic<bool>* cancel)
{
    if (samples == nullptr || count <= 0 || !(sampleRate > 0.0))
        return {};
    const PitchTrack track = trackPitch(samples, count, sampleRate, 75.0f, 1100.0f, cancel, nullptr);
    if (cancelled(cancel))
        return {};
    std::vector<PitchNote> notes = segmentNotes(track, 20.0, cancel);
    if (cancelled(cancel))
        return {};

    // The first frames' positions lie before the signal starts; a note there begins at 0, and one
    // that leaves nothing is dropped, so that every stored note is one the companion file accepts.
    std::erase_if(notes, [](PitchNote& note) {
        note.startSample = std::max<std::int64_t>(note.startSample, 0);
        return note.startSample >= note.endSample || !std::isfinite(note.pitch);
    });

    std::vector<float> levels(notes.size());
    float loudest = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        // Both ends are held within the signal; a note wholly past its end gets an empty span and
        // an rms of 0.
        const std::int64_t first = std::clamp<std::int64_t>(notes[i].startSample, 0, count);
        const std::int64_t last = std::min(std::max(notes[i].endSample, first), count);
        double squares = 0.0;
        for (std::int64_t s = first; s < last; ++s)
            squares += static_cast<double>(samples[s]) * samples[s];
        const double rms = last > first ? std::sqrt(squares / static_cast<double>(last - first)) : 0.0;
        // The floor keeps the logarithm finite: silence gives -180 dB.
        levels[i] = static_cast<float>(20.0 * std::log10(std::max(rms, 1e-9)));
        loudest = std::max(loudest, levels[i]);
    }

    std::vector<NoteEvent> events;
    events.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const PitchNote& note = notes[i];
        NoteEvent event;
        event.start = static_cast<double>(note.startSample) / sampleRate;
        event.end = static_cast<double>(note.endSample) / sampleRate;
        event.pitch = static_cast<std::int32_t>(std::clamp<std::int64_t>(roundedPitch(note.pitch), 0, 127));
        // The loudest note gets 1, one 20 dB below it 0.5, and one 30 dB or more below it the
        // minimum of 0.25.
        event.value = std::clamp((levels[i] - loudest) / 40.0f + 1.0f, 0.25f, 1.0f);
        events.push_back(event);
    }
    return events;
}

std::optional<std::vector<NoteEvent>> trackVocalNotes(const juce::File& wavFile, const std::atomic<bool>* cancel)
{
    if (cancelled(cancel))
        return std::nullopt;
    std::unique_ptr<juce::FileInputStream> stream = wavFile.createInputStream();
    if (stream == nullptr || !stream->openedOk())
        return std::nullopt;
    juce::WavAudioFormat format;
    // The reader takes over the stream; with true as the second argument the stream is deleted
    // even when the format refuses it.
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(stream.release(), true));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0)
        return std::nullopt;

    const int channels = static_cast<int>(std::min<unsigned int>(reader->numChannels, 2));
    // The buffer is sized with ints, so a longer file is read only up to 2^31 - 1 samples.
    const auto length = static_cast<int>(std::min<juce::int64>(reader->lengthInSamples, std::numeric_limits<std::int32_t>::max()));
    juce::AudioBuffer<float> buffer(channels, length);
    if (!reader->read(&buffer, 0, length, 0, true, channels > 1))
        return std::nullopt;

    std::vector<float> mono(static_cast<std::size_t>(length));
    const float* left = buffer.getReadPointer(0);
    if (channels == 1)
        std::copy(left, left + length, mono.begin());
    else
    {
        const float* right = buffer.getReadPointer(1);
        for (int i = 0; i < length; ++i)
            mono[static_cast<std::size_t>(i)] = (left[i] + right[i]) * 0.5f;
    }
    return vocalNotes(mono.data(), length, reader->sampleRate, cancel);
}

} // namespace nurvo
