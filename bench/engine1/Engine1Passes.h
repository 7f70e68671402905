#pragma once

// Which acoustic passes an Engine 1.0 Single analysis of a waveform runs, found by making that analysis in
// this process, and the bare work of exactly those passes (BareChain): what the worker's run is measured
// against.

#include "bench/engine1/BareChain.h"
#include "engine1/Engine1Run.h"
#include "engine1/acoustic/OpeningPass.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace nurvo::bench
{

struct Engine1Passes
{
    bool variant[4] = {};
    bool octave = false; // the 2:1 ratio pass
    bool fifth = false;  // the 3:2 ratio pass
    bool reversed = false;
    bool opening = false;                          // the worker's pass over the waveform with a lead of zeros
    std::vector<engine1::Waveform> reanalysed;     // the selection's passes over resampled copies
};

// The extra passes of one analysis: from the parts of the progress range they report, the selection's
// reanalyses as it asks for them, and the loud start that calls for the opening pass.
inline Engine1Passes engine1Passes(const std::filesystem::path& setFolder, const engine1::Waveform& waveform)
{
    using namespace engine1;
    std::vector<float> values;
    Engine1Passes passes;
    Acoustic engine(setFolder, 1, {}, cpuProvider);
    Stages stages = decisionStages(1);
    const auto select = stages.select;
    stages.select = [&](const Waveform& audio, const Observation& observation, const std::filesystem::path& folder,
                        const Reanalysis& reanalyse)
    {
        const Reanalysis watched = [&](const Waveform& resampled)
        {
            passes.reanalysed.push_back(resampled);
            return reanalyse(resampled);
        };
        return select(audio, observation, folder, watched);
    };
    (void)attempt(engine, waveform, setFolder, {}, {}, [&values](float p) { values.push_back(p); }, stages);
    const auto within = [&values](float from, float to)
    { return std::any_of(values.begin(), values.end(), [=](float v) { return v > from && v < to; }); };
    for (int i = 0; i < 4; ++i)
        passes.variant[i] = within(0.6f + 0.01f * static_cast<float>(i), 0.61f + 0.01f * static_cast<float>(i));
    passes.octave = within(0.65f, 0.81f);
    passes.fifth = within(0.81f, 0.9f);
    passes.reversed = within(0.9f, 0.965f);
    passes.opening = hasLoudStart(waveform);
    return passes;
}

inline void printPasses(const Engine1Passes& passes)
{
    std::printf("extra passes: variant %d%d%d%d, 2:1 %d, 3:2 %d, reversed %d, opening %d, reanalysed %zu\n",
                passes.variant[0], passes.variant[1], passes.variant[2], passes.variant[3], passes.octave,
                passes.fifth, passes.reversed, passes.opening, passes.reanalysed.size());
}

// The bare work of the main pass and of the extra passes, in seconds; featureSeconds gets the features' share.
inline double bareEngine1Work(BareChain& chain, const engine1::Waveform& waveform, const Engine1Passes& passes,
                              double& featureSeconds)
{
    using namespace engine1;
    double features = 0.0;
    double total = bareWork(chain, waveform, features, true);
    featureSeconds = features;
    const auto add = [&](const Waveform& audio, unsigned mask)
    {
        total += bareWork(chain, audio, features, false, mask);
        featureSeconds += features;
    };
    const unsigned masks[4] = {1, 84, 4, 168};
    for (int i = 0; i < 4; ++i)
        if (passes.variant[i])
            add(waveform, masks[i]);
    for (const Waveform& resampled : passes.reanalysed)
        add(resampled, 0);
    if (passes.octave)
        add(resampleWaveform(waveform, 2, 1, 5.0), 0);
    if (passes.fifth)
        add(resampleWaveform(waveform, 3, 2, 5.0), 0);
    if (passes.reversed)
        add(Waveform(waveform.rbegin(), waveform.rend()), 0);
    if (passes.opening)
        add(openingWaveform(waveform), 0);
    return total;
}

} // namespace nurvo::bench
