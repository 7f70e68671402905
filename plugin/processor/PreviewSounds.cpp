/*
 * Holds the two constant tables behind the preview sounds: the presets and one sine period. Both
 * are built on the first call and shared by reference afterwards.
 */
#include "plugin/processor/PreviewSounds.h"

#include <cmath>

namespace nurvo::preview
{

// A sound number is an index into this table, so moving a row changes what existing numbers play.
// A missing row would still compile, as an entry of zeros and empty values.
const std::array<SoundPreset, soundCount>& soundPresets()
{
    static const std::array<SoundPreset, soundCount> presets{{
        {"Soft Keys", {1.0f, 0.5f, 0.25f, 0.12f, 0.06f, 0.03f}, 6, 0.003, 0.6, 0.25, 0.12, 1.0f},
        {"E-Piano", {1.0f, 0.35f, 0.15f, 0.08f, 0.0f, 0.05f}, 6, 0.002, 0.9, 0.2, 0.25, 0.801f},
        {"Pluck", {1.0f, 0.7f, 0.5f, 0.35f, 0.25f, 0.18f, 0.12f, 0.08f}, 8, 0.001, 0.18, 0.0, 0.06, 1.96f},
        {"Bell", {1.0f, 0.2f, 0.6f, 0.1f, 0.35f, 0.0f, 0.25f, 0.15f}, 8, 0.001, 1.4, 0.0, 0.8, 1.042f},
        {"Organ", {1.0f, 0.6f, 0.0f, 0.3f}, 4, 0.005, 0.0, 1.0, 0.04, 0.49f},
        {"Pad", {1.0f, 0.5f, 0.33f, 0.25f, 0.2f, 0.16f, 0.14f, 0.12f}, 8, 0.35, 0.5, 0.8, 0.6, 0.884f},
        {"Lead", {1.0f, 0.0f, 0.33f, 0.0f, 0.2f, 0.0f, 0.14f, 0.0f}, 8, 0.01, 0.2, 0.7, 0.08, 0.736f},
        {"Synth Bass", {1.0f, 0.5f, 0.33f, 0.25f, 0.2f, 0.16f, 0.14f, 0.12f}, 8, 0.003, 0.25, 0.5, 0.06, 1.181f},
        {"Sub Bass", {1.0f, 0.15f}, 2, 0.005, 0.0, 1.0, 0.05, 0.387f},
        {"Sine", {1.0f}, 1, 0.005, 0.0, 1.0, 0.04, 0.35f},
    }};
    return presets;
}

const std::array<float, sineTableSize + 1>& sineTable()
{
    static const std::array<float, sineTableSize + 1> table = []
    {
        std::array<float, sineTableSize + 1> values{};
        const double twoPi = 2.0 * 3.14159265358979323846;
        for (int i = 0; i < sineTableSize; ++i)
            values[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(twoPi * i / sineTableSize));
        // The extra entry repeats the first, so interpolating between entries i and i + 1 works up
        // to the last step without wrapping the index.
        values[sineTableSize] = values[0];
        return values;
    }();
    return table;
}

} // namespace nurvo::preview
