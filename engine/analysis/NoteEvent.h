#pragma once

#include <cstdint>

namespace nurvo
{

// One decoded note in seconds from the start of the audio.
struct NoteEvent
{
    double start = 0.0;
    double end = 0.0;
    std::int32_t pitch = 0; // MIDI note number
    float value = 0.0f;     // strength or velocity, 0 to 1
};

} // namespace nurvo
