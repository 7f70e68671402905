// Pitch tracking and vocal note tracking of 5 minutes of vocal-like audio at 44,100 Hz, as a fraction
// of real time (the audio's own duration is the baseline; goal <= 0.02).
#include "bench/common/BenchTimer.h"
#include "engine/analysis/PitchTracker.h"
#include "engine/analysis/VocalNotes.h"
#include "engine/analysis/tests/support/SungTones.h"

#include <cstdio>
#include <random>

int main(int argc, char** argv)
{
    const double rate = 44100.0;
    const double seconds = 300.0;
    const unsigned seed = argc > 1 ? static_cast<unsigned>(std::stoul(argv[1])) : std::random_device{}();
    std::printf("seed %u\n", seed);

    // A melody of phrases: notes of 150 to 900 ms between MIDI 48 and 76, with short breaths.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> length(0.15, 0.9);
    std::uniform_int_distribution<int> pitch(48, 76);
    std::uniform_real_distribution<double> level(-30.0, -6.0);
    std::uniform_real_distribution<double> gap(0.0, 0.3);
    std::vector<nurvo::testing::SungNote> melody;
    for (double t = 0.1; t < seconds - 1.0;)
    {
        const double noteLength = length(generator);
        melody.push_back({440.0 * std::exp2((pitch(generator) - 69) / 12.0), t, noteLength, level(generator)});
        t += noteLength + gap(generator);
    }
    const std::vector<float> audio = nurvo::testing::sungTones(melody, seconds, rate);
    const auto count = static_cast<std::int64_t>(audio.size());

    std::size_t frames = 0;
    const double trackSeconds = nurvo::bench::bestSeconds(3, [&] {
        frames = nurvo::trackPitch(audio.data(), count, rate, 75.0f, 1100.0f, nullptr, nullptr).frames.size();
    });
    std::size_t notes = 0;
    const double notesSeconds =
        nurvo::bench::bestSeconds(3, [&] { notes = nurvo::vocalNotes(audio.data(), count, rate, nullptr).size(); });

    std::printf("%zu sung notes, %zu frames, %zu notes found\n", melody.size(), frames, notes);
    nurvo::bench::report("trackPitch, 5 min at 44.1 kHz", trackSeconds, "real time", seconds);
    nurvo::bench::report("vocalNotes, 5 min at 44.1 kHz", notesSeconds, "real time", seconds);
    std::printf("pitch tracking: %.4fx real time; vocal notes: %.4fx real time (goal <= 0.02x)\n",
                trackSeconds / seconds, notesSeconds / seconds);
    return 0;
}
