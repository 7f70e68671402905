#pragma once

#include "engine1/acoustic/Note.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace nurvo::engine1
{

inline constexpr std::size_t streamCount = 12;
inline constexpr std::size_t frontCount = 4;
inline constexpr std::size_t levelCount = 4;

using Streams = std::array<std::vector<Note>, streamCount>;
using Fronts = std::array<std::vector<Note>, frontCount>;
// The "ema" map decoded at the level thresholds, each list sorted; level 0 holds stream 0's notes.
using Levels = std::array<std::vector<Note>, levelCount>;

// What the selection stage hands to the later stages.
struct Selection
{
    std::vector<Note> home; // the stage's final candidates
    std::vector<Note> link; // the chosen level after register moves, pruning and chord additions
    std::vector<Note> raw;  // the raw refinement of link
    Streams stream;
    Fronts front;
    std::array<std::int32_t, 3> registerValues{}; // register shifts in semitones
    // One evidence row of 25 values per note of level 0, computed on the "raw" map.
    std::vector<std::vector<double>> featureRows;
};

// How stream i is decoded from the Observation's maps.
struct StreamDecode
{
    std::string_view map;
    double threshold = 0.0;
    double hold = 0.0;
    bool sorted = false; // otherwise the decoder's own order
};

inline constexpr std::array<StreamDecode, streamCount> streamTable{{
    {"ema", 0.6, 0.5, false},
    {"raw", 0.6, 0.5, false},
    {"ema", 0.99, 0.8, false},
    {"lower", 0.6, 0.5, true},
    {"upper", 0.6, 0.5, true},
    {"focus", 0.6, 0.5, false},
    {"joint", 0.6, 0.5, false},
    {"wide", 0.6, 0.5, false},
    {"wide", 0.99, 0.8, false},
    {"wide", 0.25, 0.5, false},
    {"rl", 0.6, 0.5, false},
    {"supervised", 0.6, 0.5, false},
}};

// The streams whose maps come from the deferred tiles; they stay empty while tiles are deferred.
inline constexpr bool isDeferredStream(std::size_t stream)
{
    return stream == 5 || stream == 6 || stream == 10 || stream == 11;
}

inline constexpr std::array<double, levelCount> levelThresholds{0.6, 0.2, 0.9, 0.99};
inline constexpr double levelHold = 0.5;

// Register shifts in semitones; several steps index their outputs by this order.
inline constexpr std::array<std::int32_t, 5> shiftTable{0, 12, -12, 24, -24};

} // namespace nurvo::engine1
