#pragma once

#include "plugin/engine/SessionRecords.h"

#include <juce_core/juce_core.h>

#include <atomic>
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
// decoder takes the file, no samples, or damaged data. Polls `cancel` before each block. Any thread.
AudioDecodeResult decodeAudioFile(const juce::File& file, const std::atomic<bool>& cancel);

// Whether decodeAudioFile would start well: the headers as it judges them and the first second of
// samples (decoded, unreadable or tooLong, never cancelled). Damage later in the file shows only when
// the whole file is decoded. Reads at most one second of audio, so it suits the message thread.
AudioDecodeOutcome probeAudioFile(const juce::File& file);

} // namespace nurvo
