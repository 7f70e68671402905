#pragma once

#include "engine1/acoustic/Note.h"

#include <array>
#include <vector>

namespace nurvo::engine1
{

// The phrase stage's seven family lists, built from the twelve selection streams.
using Families = std::array<std::vector<Note>, 7>;

// The phrase stage's result; `leader` goes on to the guard stage.
struct Phrases
{
    std::vector<Note> masked;
    std::vector<Note> cadence;
    std::vector<Note> retrace;
    std::vector<Note> ascend;
    std::vector<Note> direction;
    std::vector<Note> leader;
    std::vector<double> maskedScores;
    std::vector<double> cadenceScores;
    std::vector<double> addScores;
    std::vector<double> tiedScores;

    bool operator==(const Phrases&) const = default;
};

// The attempt's sorted copies of selection streams 0, 2 and 1, in this order.
using GuardStreams = std::array<std::vector<Note>, 3>;

// The guard stage's result; base and guard feed the openings stage, guard also the lazy dry pairing.
struct GuardResult
{
    std::vector<Note> shuffled;
    std::vector<Note> drop;
    std::vector<Note> base;
    std::vector<Note> guard;
    std::vector<float> shuffleScores;
    std::vector<float> guardScores;
    std::vector<double> treeScores;

    bool operator==(const GuardResult&) const = default;
};

// The attempt's decoded note lists that the dry pairing and the openings stage read and fill.
struct Modes
{
    std::vector<Note> native;         // "ema" at 0.6
    std::vector<Note> soft;           // "ema" at 0.2
    std::vector<Note> floor;          // "ema" at 0.02
    std::vector<Note> nativeRestored; // the same three of the time-reversed pass, in forward time
    std::vector<Note> softRestored;
    std::vector<Note> floorRestored;
    std::vector<Note> drypair;
    std::vector<Note> risk4096;
};

// The openings stage's result; riskReverse goes on to the interval stage.
struct OpeningResult
{
    std::vector<Note> paired;
    std::vector<Note> replace;
    std::vector<Note> control;
    std::vector<Note> all;
    std::vector<Note> riskReverse;
    std::vector<float> replaceScores;
    std::vector<float> quietScores;
};

// The interval stage's result; notes are Engine 1.0's final notes.
struct IntervalResult
{
    std::vector<Note> down;
    std::vector<Note> solo;
    std::vector<Note> notes;
    std::vector<float> scores;
};

} // namespace nurvo::engine1
