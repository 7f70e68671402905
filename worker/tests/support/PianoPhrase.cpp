/*
 * Lays out a piano phrase and renders notes to a WAV file in one of two ways. renderPiano first
 * writes a MIDI file and runs fluidsynth on it; if the program or sound font is absent, or the run
 * fails, it computes the samples itself. Either way the result is in the WAV file, and the
 * returned text tells which way was taken, so callers can run on machines without the synthesizer.
 */
#include "worker/tests/support/PianoPhrase.h"

#include "worker/Wav.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace nurvo::test
{
namespace
{

// The one General MIDI sound set the project renders with (Debian's musescore-general-soundfont-small).
const char* const soundFont = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";
const char* const fluidsynth = "/usr/bin/fluidsynth";

// Writes a MIDI variable-length number, putting higher 7-bit groups in front with the top bit set
// as a sign that more bytes follow. 480 gives 0x83 0x60, and 0 still gives one byte.
void putVariable(std::string& out, std::uint32_t value)
{
    std::string bytes(1, static_cast<char>(value & 0x7F));
    while ((value >>= 7) != 0)
        bytes.insert(bytes.begin(), static_cast<char>((value & 0x7F) | 0x80));
    out += bytes;
}

// MIDI chunk lengths and header fields are big-endian: 480 in two bytes is 0x01 0xE0.
void putBigEndian(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A format-0 MIDI file at 120 BPM with 480 ticks per beat, so one tick is 1/960 s.
void writeMidi(const std::vector<PhraseNote>& notes, const std::filesystem::path& path)
{
    struct Event
    {
        std::uint32_t tick;
        int order; // note-offs first at equal ticks
        int pitch;
    };
    std::vector<Event> events;
    for (const PhraseNote& note : notes)
    {
        events.push_back({static_cast<std::uint32_t>(std::lround(note.start * 960.0)), 1, note.pitch});
        events.push_back({static_cast<std::uint32_t>(std::lround(note.end * 960.0)), 0, note.pitch});
    }
    // If one note ends and another of the same pitch starts at 0.5 s, both events fall on tick
    // 480. The note-off has to go first, or it would silence the note that has just begun.
    std::sort(events.begin(), events.end(),
              [](const Event& a, const Event& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });
    std::string track;
    std::uint32_t last = 0;
    for (const Event& event : events)
    {
        putVariable(track, event.tick - last);
        last = event.tick;
        // Both status bytes address channel 1. No program change is sent, so the notes use the
        // synthesizer's default program.
        track += static_cast<char>(event.order == 1 ? 0x90 : 0x80);
        track += static_cast<char>(event.pitch);
        track += static_cast<char>(event.order == 1 ? 90 : 0);
    }
    // The explicit length is needed because the literal begins with a zero byte, at which a plain
    // C string would end. The bytes are a zero delta and the end-of-track event.
    track += std::string("\x00\xFF\x2F\x00", 4);
    std::string file = "MThd";
    putBigEndian(file, 6, 4);
    putBigEndian(file, 0, 2);
    putBigEndian(file, 1, 2);
    putBigEndian(file, 480, 2);
    file += "MTrk";
    putBigEndian(file, static_cast<std::uint32_t>(track.size()), 4);
    file += track;
    std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
}

bool runFluidsynth(const std::filesystem::path& midi, const std::filesystem::path& wav)
{
    std::vector<std::string> arguments = {fluidsynth, "-ni", "-q", "-r", "44100", "-F", wav.string(), soundFont,
                                          midi.string()};
    // The pointers refer to the strings in `arguments`, which must stay unchanged until the spawn
    // call returns.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 0, 0);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, fluidsynth, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(wav);
}

void synthesize(const std::vector<PhraseNote>& notes, double seconds, const std::filesystem::path& wav)
{
    const int rate = 44100;
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate), 0.0f);
    for (const PhraseNote& note : notes)
    {
        // Equal temperament around A4: pitch 69 gives 440 Hz, pitch 60 about 261.6 Hz.
        const double frequency = 440.0 * std::pow(2.0, (note.pitch - 69) / 12.0);
        const auto first = static_cast<std::size_t>(note.start * rate);
        // Each note runs 50 ms past its end to leave room for the release, which has fallen to
        // exp(-3), about 5 %, by then. The clamp cuts notes that would run beyond the buffer.
        const auto last = std::min(samples.size(), static_cast<std::size_t>((note.end + 0.05) * rate));
        for (std::size_t i = first; i < last; ++i)
        {
            const double t = static_cast<double>(i) / rate - note.start;
            const double release = t > note.end - note.start ? std::exp(-(t - (note.end - note.start)) * 60.0) : 1.0;
            // A 3 ms linear attack avoids a click at the start; the decay brings a note to about
            // 30 % after 0.4 s.
            const double envelope = std::min(1.0, t / 0.003) * std::exp(-t * 3.0) * release;
            double value = 0.0;
            // Harmonic n has weight 1/n², and the six weights add up to about 1.49, so one note
            // stays below 0.38 after the 0.25 gain. Overlapping notes add up.
            for (int harmonic = 1; harmonic <= 6; ++harmonic)
                value += std::sin(2.0 * std::numbers::pi * frequency * harmonic * t) / (harmonic * harmonic);
            samples[i] += static_cast<float>(0.25 * envelope * value);
        }
    }
    writeWav(wav, rate, {samples.data(), samples.data()}, samples.size());
}

} // namespace

std::vector<PhraseNote> pianoPhrase(double seconds)
{
    // The closing 60 is left out because the next round begins with it; otherwise it would sound
    // twice in a row.
    const int scale[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62};
    std::vector<PhraseNote> notes;
    const double step = 0.5;
    // A note is added only if its whole half-second step fits. For 2 seconds that gives three
    // notes, at 0.25, 0.75 and 1.25 s, the last ending at 1.65 s; below 0.75 seconds the phrase is
    // empty.
    for (int i = 0; (i + 1) * step + 0.25 <= seconds; ++i)
        notes.push_back({scale[i % 14], 0.25 + i * step, 0.25 + i * step + 0.4});
    return notes;
}

std::string renderPiano(const std::vector<PhraseNote>& notes, double seconds, const std::filesystem::path& wav)
{
    const std::filesystem::path midi = std::filesystem::path(wav).replace_extension(".mid");
    if (std::filesystem::exists(fluidsynth) && std::filesystem::exists(soundFont))
    {
        writeMidi(notes, midi);
        if (runFluidsynth(midi, wav))
            return "MuseScore General";
    }
    synthesize(notes, seconds, wav);
    return "synthesized";
}

} // namespace nurvo::test
