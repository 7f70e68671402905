#pragma once

#include "engine/analysis/NoteEvent.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace nurvo
{

struct SingleEvidence;

// One part's five C11 frame maps, each frames x 88 values, row-major (frame f, key k at f * 88 + k).
struct C11Maps
{
    std::uint32_t frames = 0;
    std::int64_t samples = 0; // 22050 Hz samples the maps were computed from
    std::vector<float> attack;
    std::vector<float> held;
    std::vector<float> end;
    std::vector<float> offset;
    std::vector<float> attackLogit;
    std::shared_ptr<SingleEvidence> single; // only in slot 1 of a Single analysis by Engine 1.0
};

// The Single-mode evidence of an Engine 1.0 analysis.
struct SingleEvidence
{
    std::int32_t registerOffset = 0; // semitones, a multiple of 12 in -48..48
    std::vector<NoteEvent> accepted;
    C11Maps opening;
};

// One part record of an analysis.
struct PartAnalysis
{
    std::uint8_t partId = 0;
    bool silent = false;
    float rms = 0.0f;          // level in dB full scale
    std::uint32_t frames = 0;  // frame count of note and onset (model 0 only)
    std::vector<float> note;   // frames x 88 note posterior (model 0)
    std::vector<float> onset;  // frames x 88 onset posterior (model 0)
    C11Maps c11;               // model 1 only
};

// One worker result. On the plug-in side it is shared as std::shared_ptr<const Analysis>.
struct Analysis
{
    double seconds = 0.0;
    std::uint8_t model = 0; // 0: note and onset posteriors, 1: C11 maps
    std::array<PartAnalysis, 3> parts;
};

} // namespace nurvo
