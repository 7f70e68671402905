#pragma once

#include "engine/analysis/Analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace nurvo::testing
{

// Maps that look like a model's output: notes of a few pitches with onset spikes, sustained levels that
// decay, and low noise everywhere else. Deterministic for a given random engine state.
struct SyntheticMapOptions
{
    // At 256 samples per frame and 22050 Hz, 2000 frames last about 23.2 s.
    std::uint32_t frames = 2000;
    double notesPerSecond = 4.0;
    int lowestKey = 20;
    int highestKey = 60;
};

// Overwrites the whole map, so it has to run before notes are written.
inline void addNoise(std::vector<float>& map, std::mt19937& random, float level)
{
    std::uniform_real_distribution<float> noise(0.0f, level);
    for (auto& v : map)
        v = noise(random);
}

inline PartAnalysis syntheticPosteriors(std::mt19937& random, std::uint8_t partId, const SyntheticMapOptions& options)
{
    PartAnalysis part;
    part.partId = partId;
    part.frames = options.frames;
    const auto cells = static_cast<std::size_t>(options.frames) * 88;
    part.note.resize(cells);
    part.onset.resize(cells);
    addNoise(part.note, random, 0.12f);
    addNoise(part.onset, random, 0.08f);

    // For the default options 2000 / 86.13 * 4 = 92.9, cut to 92 notes.
    const auto noteCount = static_cast<int>(options.frames / (22050.0 / 256.0) * options.notesPerSecond);
    std::uniform_int_distribution<int> key(options.lowestKey, options.highestKey);
    // Needs at least one frame; with none the upper bound would be -1, below the lower one.
    std::uniform_int_distribution<int> start(0, static_cast<int>(options.frames) - 1);
    std::uniform_int_distribution<int> length(4, 60);
    std::uniform_real_distribution<float> level(0.55f, 1.0f);
    for (int i = 0; i < noteCount; ++i)
    {
        const int k = key(random);
        const int first = start(random);
        const int end = std::min(first + length(random), static_cast<int>(options.frames));
        const float peak = level(random);
        for (int f = first; f < end; ++f)
        {
            // Falls by up to 40 % over 60 frames. Even the softest peak of 0.55 ends near 0.33,
            // well above the noise limit of 0.12.
            const float decayed = peak * (1.0f - 0.4f * static_cast<float>(f - first) / 60.0f);
            auto& cell = part.note[static_cast<std::size_t>(f * 88 + k)];
            // Where notes of the same key overlap, the louder level stays.
            cell = std::max(cell, decayed);
        }
        part.onset[static_cast<std::size_t>(first * 88 + k)] = level(random);
    }
    return part;
}

inline C11Maps syntheticC11Maps(std::mt19937& random, const SyntheticMapOptions& options)
{
    C11Maps maps;
    maps.frames = options.frames;
    maps.samples = static_cast<std::int64_t>(options.frames) * 256;
    const auto cells = static_cast<std::size_t>(options.frames) * 88;
    for (auto* map : {&maps.attack, &maps.held, &maps.end, &maps.offset})
        map->resize(cells);
    addNoise(maps.attack, random, 0.05f);
    addNoise(maps.held, random, 0.1f);
    addNoise(maps.end, random, 0.05f);
    // Notes leave this map untouched, so it holds noise alone.
    addNoise(maps.offset, random, 0.5f);

    const auto noteCount = static_cast<int>(options.frames / (22050.0 / 256.0) * options.notesPerSecond);
    std::uniform_int_distribution<int> key(options.lowestKey, options.highestKey);
    std::uniform_int_distribution<int> start(0, static_cast<int>(options.frames) - 1);
    std::uniform_int_distribution<int> length(3, 60);
    std::uniform_real_distribution<float> level(0.3f, 0.99f);
    for (int i = 0; i < noteCount; ++i)
    {
        const int k = key(random);
        const int first = start(random);
        const int end = std::min(first + length(random), static_cast<int>(options.frames));
        maps.attack[static_cast<std::size_t>(first * 88 + k)] = level(random);
        // A note from frame 10 with length 5 has its attack at 10, is held from 11 to 14 and has
        // its end mark at 15. Held levels are raised to at least 0.6.
        for (int f = first + 1; f < end; ++f)
            maps.held[static_cast<std::size_t>(f * 88 + k)] = std::max(0.6f, level(random));
        // A note cut off by the end of the map gets no end mark, since that frame doesn't exist.
        if (end < static_cast<int>(options.frames))
            maps.end[static_cast<std::size_t>(end * 88 + k)] = level(random);
    }
    maps.attackLogit.resize(cells);
    for (std::size_t i = 0; i < cells; ++i)
    {
        // Keeps the logarithm finite: a probability of 0 becomes about -13.8 instead of minus
        // infinity. This runs after the notes are written, so both attack maps agree.
        const float p = std::clamp(maps.attack[i], 1e-6f, 1.0f - 1e-6f);
        maps.attackLogit[i] = std::log(p / (1.0f - p));
    }
    return maps;
}

// An analysis of three parts (ids 0, 1, 2) with maps of the given model.
inline Analysis syntheticAnalysis(std::mt19937& random, std::uint8_t model, const SyntheticMapOptions& options)
{
    Analysis analysis;
    analysis.model = model;
    analysis.seconds = options.frames * 256.0 / 22050.0;
    for (std::uint8_t id = 0; id < 3; ++id)
    {
        // Model 1 fills just the c11 maps and needs its id set here; the other branch replaces the
        // whole part, id included.
        if (model == 1)
        {
            analysis.parts[id].partId = id;
            analysis.parts[id].c11 = syntheticC11Maps(random, options);
        }
        else
            analysis.parts[id] = syntheticPosteriors(random, id, options);
    }
    return analysis;
}

} // namespace nurvo::testing
