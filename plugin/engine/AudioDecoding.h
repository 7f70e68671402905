#pragma once

#include "plugin/engine/SessionRecords.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace nurvo
{

enum class AudioDecodeOutcome
{
    decoded,
    unreadable,
    tooLong,
    cancelled,
};

struct AudioDecodeResult
{
    AudioDecodeOutcome outcome = AudioDecodeOutcome::unreadable;
    std::shared_ptr<DecodedAudio> audio; // only when decoded
};

inline constexpr double longestAudioSeconds = 1200.0;
inline constexpr double highestAudioSampleRate = 192000.0;

// Decodes the user's audio file (see openAudioSource) into its first two channels. Too long: a sample
// rate above highestAudioSampleRate, or more than longestAudioSeconds of audio, whether the headers
// claim it or the decoder delivers it; so the buffer never grows beyond that limit. Unreadable: no
// decoder takes the file, no samples, damaged data, or a decoder that stops making progress (it runs on a
// thread of its own: see decodeGuarded). Samples that are not numbers read as 0 and the rest are bounded
// to +-16, so the preview, every mode and the worker see the same sane audio. Polls `cancel` before the
// open and before each block, and returns within a moment of it being set. Any thread.
AudioDecodeResult decodeAudioFile(const juce::File& file, const std::atomic<bool>& cancel);

// Whether decodeAudioFile would start well: the headers as it judges them and the first second of
// samples (decoded, unreadable or tooLong, never cancelled). Damage later in the file shows only when
// the whole file is decoded. Reads at most one second of audio, so it suits the message thread; like
// decodeAudioFile it runs on a thread of its own and is unreadable when the decoder stops making progress
// (after 1 s of its CPU time or 10 s without a step).
AudioDecodeOutcome probeAudioFile(const juce::File& file);

// The same decode on the calling thread, counting each block in `progress`: what decodeAudioFile runs
// on its own thread, and what the fuzz targets call, so that a decoder that hangs shows as a hang.
AudioDecodeResult decodeAudioFileHere(const juce::File& file, const std::atomic<bool>& cancel,
                                      std::atomic<std::uint64_t>* progress = nullptr);

} // namespace nurvo
