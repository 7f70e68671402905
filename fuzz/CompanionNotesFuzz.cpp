// The companion note file beside a cached analysis, and the Vocals lane that its notes become.
#include "engine/analysis/CompanionNotes.h"
#include "engine/analysis/Errors.h"
#include "engine/analysis/PartDecoding.h"
#include "fuzz/FuzzInput.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = nurvo::fuzz::writeInput("notes.marlune", data, size);
    const auto notes = nurvo::readCompanionNotes(juce::File(path.string()));
    if (!notes)
        return 0;

    nurvo::Analysis analysis;
    analysis.seconds = 10.0;
    analysis.model = 1;
    for (std::uint8_t part = 0; part < 3; ++part)
    {
        analysis.parts[part].partId = part;
        analysis.parts[part].silent = part != 0;
    }
    try
    {
        const auto lanes =
            nurvo::decodeParts(analysis, 70.0f, 50.0f, nurvo::quantizeModeFor(3), 120.0, 1.0, {}, 50.0f, &*notes, 1);
        for (const auto& note : lanes[0].notes)
            if (!std::isfinite(note.start) || !std::isfinite(note.length) || note.start < 0.0 || note.length < 0.0)
                std::abort(); // a lane note the editor cannot place
    }
    catch (const nurvo::Error&)
    {
    }
    return 0;
}
