#pragma once

#include <juce_core/juce_core.h>

namespace nurvo::testing
{

// sox writes the formats the project has no writer of its own for; tests skip without it.
inline bool haveSox()
{
    return juce::File("/usr/bin/sox").existsAsFile();
}

// A stereo 440 Hz sine at 44100 Hz in the format the file's extension names. False when sox fails.
inline bool writeSoxTone(const juce::File& file, double seconds)
{
    juce::ChildProcess process;
    return process.start(juce::StringArray{"/usr/bin/sox", "-n", "-r", "44100", "-c", "2",
                                           file.getFullPathName(), "synth", juce::String(seconds), "sine",
                                           "440"},
                         0) &&
           process.waitForProcessToFinish(30000) && process.getExitCode() == 0 && file.existsAsFile();
}

} // namespace nurvo::testing
