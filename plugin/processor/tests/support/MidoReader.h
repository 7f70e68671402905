#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace nurvo::test
{

// Reads a MIDI file with the Debian mido package and prints one line per fact, ticks absolute.
inline constexpr const char* midoScript = R"(import sys
import mido
f = mido.MidiFile(sys.argv[1])
print('format', f.type)
print('ticks', f.ticks_per_beat)
for index, track in enumerate(f.tracks):
    now = 0
    for m in track:
        now += m.time
        if m.type == 'set_tempo':
            print('tempo', m.tempo)
        elif m.type == 'track_name':
            print('name', index, m.name)
        elif m.type == 'note_on' and m.velocity > 0:
            print('on', index, now, m.note, m.velocity)
        elif m.type == 'note_off' or m.type == 'note_on':
            print('off', index, now, m.note)
)";

inline constexpr const char* systemPython = "/usr/bin/python3";

// Runs the program (no shell) and returns its standard output, or nothing when it did not end with 0.
inline std::optional<std::string> outputOf(const juce::StringArray& arguments)
{
    juce::ChildProcess child;
    if (!child.start(arguments, juce::ChildProcess::wantStdOut))
        return std::nullopt;
    const auto output = child.readAllProcessOutput().toStdString();
    if (!child.waitForProcessToFinish(60000) || child.getExitCode() != 0)
        return std::nullopt;
    return output;
}

// Whether the system's Python has mido (setup installs python3-mido).
inline bool midoAvailable()
{
    return juce::File(systemPython).existsAsFile() && outputOf({systemPython, "-c", "import mido"}).has_value();
}

// The facts that midoScript prints for the file; nothing when mido could not read it.
inline std::optional<std::string> readWithMido(const juce::File& file)
{
    return outputOf({systemPython, "-c", midoScript, file.getFullPathName()});
}

} // namespace nurvo::test
