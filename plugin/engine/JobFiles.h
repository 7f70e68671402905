#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace nurvo::engine
{

// The files one analysis job exchanges with nurvo-worker, all in the runner's work folder.
struct JobFiles
{
    juce::File inputWav;
    juce::File analysisFile;
    juce::File partFile;    // the worker's temporary output
    juce::File cancelFile;
    juce::File stemsFolder; // Multi mode only; empty otherwise
    juce::Array<juce::File> list; // in deletion order: input, analysis, part, cancel, then stems and their folder

    // Names the files "job" + id + "-" + random hex with their endings.
    static JobFiles name(const juce::File& workFolder, std::uint64_t jobId, bool withStems);

    // Deletes every listed file that exists, in list order, so the stems folder goes after its files.
    void deleteAll() const;
};

} // namespace nurvo::engine
