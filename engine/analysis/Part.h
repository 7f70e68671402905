#pragma once

namespace nurvo
{

// The three analysed parts; the index of lanes, maps and stems everywhere.
enum class Part : int
{
    Vocals = 0,
    Music = 1,
    Bass = 2,
};

inline constexpr int partCount = 3;

// The analysis frame grid: 88 pitches (MIDI 21 to 108) per frame at 22050/256 frames per second.
inline constexpr int keyCount = 88;
inline constexpr int lowestPitch = 21;
inline constexpr int highestPitch = 108;
inline constexpr double analysisSampleRate = 22050.0;
inline constexpr int analysisHop = 256;

} // namespace nurvo
