/*
 * Turns drum hits into mono samples by way of two files: the hits become a MIDI file, an external
 * synthesizer renders it to WAV, and the WAV is read back and averaged. Both file names are fixed,
 * so a second render into the same folder replaces the first. renderDrumHits does not test for the
 * sound font or synthesizer itself; callers ask canRenderDrums first.
 */
#include "worker/tests/support/DrumHits.h"

#include "worker/Wav.h"
#include "worker/tests/support/WorkerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace nurvo::test
{
namespace
{

namespace fs = std::filesystem;

// A one-track MIDI file of the hits on channel 10, 0.1 s each, at the default 120 beats a minute.
void writeDrumMidi(const fs::path& path, const std::vector<DrumHit>& hits)
{
    constexpr double ticksPerSecond = 960.0; // 480 a quarter note
    std::vector<std::uint8_t> track;
    struct Event
    {
        long tick;
        std::uint8_t status, key, velocity;
    };
    std::vector<Event> all;
    for (const DrumHit& hit : hits)
    {
        // Absolute ticks from the start of the file: a hit at 0.5 s lands on tick 480. They become
        // differences only after sorting.
        const long on = std::lround(hit.seconds * ticksPerSecond);
        all.push_back({on, 0x99, static_cast<std::uint8_t>(hit.key), static_cast<std::uint8_t>(hit.velocity)});
        all.push_back({on + 96, 0x89, static_cast<std::uint8_t>(hit.key), 0});
    }
    // Events on one tick keep their insertion order. With two hits of one key 0.1 s apart, listed
    // in time order, the first hit's note-off stays ahead of the second's note-on.
    std::stable_sort(all.begin(), all.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
    long previous = 0;
    // MIDI's variable-length number: groups of 7 bits are collected lowest first, then written
    // highest first, with the top bit set on all but the last byte. 200 ticks become 0x81 0x48.
    // Four bytes reach 2^28 - 1 ticks, about 77 hours.
    const auto delta = [&](long ticks)
    {
        std::uint8_t bytes[4];
        int count = 0;
        do
        {
            bytes[count++] = static_cast<std::uint8_t>(ticks & 0x7f);
            ticks >>= 7;
        } while (ticks > 0);
        while (count > 1)
            track.push_back(static_cast<std::uint8_t>(bytes[--count] | 0x80));
        track.push_back(bytes[0]);
    };
    for (const Event& event : all)
    {
        delta(event.tick - previous);
        previous = event.tick;
        track.insert(track.end(), {event.status, event.key, event.velocity});
    }
    delta(0);
    track.insert(track.end(), {0xff, 0x2f, 0x00});
    const auto size = static_cast<std::uint32_t>(track.size());
    // The header can only be built now, because the track chunk starts with its byte length. 0x01,
    // 0xe0 is the division, 480.
    std::vector<std::uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0, 'M', 'T', 'r', 'k',
                                   static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                                   static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
    file.insert(file.end(), track.begin(), track.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
}

} // namespace

bool canRenderDrums()
{
    return fs::exists(drumSoundFont) && fs::exists(drumSynthesizer);
}

std::vector<float> renderDrumHits(const std::vector<DrumHit>& hits, const fs::path& folder)
{
    const fs::path midi = folder / "drums.mid";
    const fs::path rendered = folder / "drums.wav";
    writeDrumMidi(midi, hits);
    const auto render = runWorkerProgram({"-n", "-i", "-q", "-F", rendered.string(), "-r", "44100", "-T", "wav",
                                          drumSoundFont.string(), midi.string()},
                                         {}, drumSynthesizer.string());
    EXPECT_EQ(render.exitCode, 0) << render.lastLine();
    if (render.exitCode != 0)
        return {};
    const auto audio = readWav(rendered);
    EXPECT_EQ(audio.sampleRate, 44100);
    if (audio.channels.empty())
        return {};
    std::vector<float> mono(audio.channels[0].size());
    for (const auto& channel : audio.channels)
        for (std::size_t i = 0; i < mono.size(); ++i)
            mono[i] += channel[i] / static_cast<float>(audio.channels.size());
    return mono;
}

} // namespace nurvo::test
