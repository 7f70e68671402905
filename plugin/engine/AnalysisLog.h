#pragma once

#include <juce_core/juce_core.h>

namespace nurvo::engine
{

// The analysis log: "analysis.log" in the folder "Engine1" beside the per-user models folder.
juce::File analysisLogFile();

// Appends one line (local time, a space, the text, CR LF) to the analysis log. Never fails visibly:
// when the folder cannot be made, nothing is written. The folder and the log are the user's alone, and
// a log that would pass 1 MB becomes "analysis.log.1" (replacing an older one) before the line goes in.
void appendLog(const juce::String& text);

// appendLog into a given log file; the folder is created when missing.
void appendLogTo(const juce::File& logFile, const juce::String& text);

} // namespace nurvo::engine
