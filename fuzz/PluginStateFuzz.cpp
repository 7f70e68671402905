// The plug-in state that a host hands back from its project file: restored into a fresh processor, then
// saved again, shown as the editor shows it and played as the preview plays it, as a reopened project is.
#include "plugin/processor/NurvoProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{

void playSomeBlocks(nurvo::NurvoProcessor& processor)
{
    const auto published = processor.session.snapshot();
    if (published == nullptr)
        return;
    nurvo::SessionSnapshot shown = *published;
    processor.editSession.fillView(shown);
    processor.refreshPreview(shown);
    processor.prepareToPlay(48000.0, 512);
    processor.setPreviewPosition(0.0, false);
    if (!processor.startPreview(0.0, shown.seconds))
        return;
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        buffer.clear();
        processor.processBlock(buffer, midi);
    }
    processor.setPreviewPosition(shown.seconds * 0.5, true);
    processor.processBlock(buffer, midi);
    processor.stopPreview();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A restored path is opened as audio; keep standard input from being one that blocks.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0)
        ::dup2(null, 0);
    // Never shut down: the fuzzer ends the process from inside its own exit handlers.
    static auto* framework = new juce::ScopedJuceInitialiser_GUI;
    juce::ignoreUnused(framework);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return 0;
    juce::MemoryBlock saved;
    {
        nurvo::NurvoProcessor processor;
        processor.setStateInformation(data, static_cast<int>(size));
        processor.session.waitUntilIdle();
        processor.getStateInformation(saved);
        playSomeBlocks(processor);
    }
    // What the processor saved must restore too.
    nurvo::NurvoProcessor again;
    again.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    again.session.waitUntilIdle();
    return 0;
}
