#pragma once

#include "plugin/engine/SessionRecords.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace nurvo::preview
{

// One note to play, in seconds on the preview timeline (0 is the first audio sample).
struct PreviewEvent
{
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    std::int32_t pitch = 60;
    std::int32_t velocity = 100;
    std::int32_t sound = 0;
    std::int64_t lane = 1; // 1 Vocals, 2 Music, 3 Bass: the part gain that scales the note

    bool operator==(const PreviewEvent&) const = default;
};

// What the player plays. Immutable once handed to the player; created and freed on the message thread.
struct PreviewSchedule
{
    std::shared_ptr<const DecodedAudio> audio; // may be empty: notes only
    std::vector<PreviewEvent> events;          // by start, then pitch, then lane and note order
    double startSeconds = 0.0;                 // first playable time: 0 or the (negative) lead-in
    double lengthSeconds = 0.0;                // last playable time
    bool audioAudible = true;
};

// Audibility in the order Audio, then the lanes at positions 0, 1 and 2.
using PartsAudible = std::array<bool, 4>;
// The preview sound of the lanes at positions 0, 1 and 2.
using SoundChoices = std::array<int, 3>;

// Message thread: the schedule of a snapshot's lanes and the session's decoded audio.
std::unique_ptr<PreviewSchedule> buildSchedule(const SessionSnapshot& snapshot,
                                               std::shared_ptr<const DecodedAudio> audio,
                                               const PartsAudible& audible, const SoundChoices& sounds);

} // namespace nurvo::preview
