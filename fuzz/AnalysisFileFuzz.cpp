// The analysis file, as the plug-in reads it back from the worker or from its cache, and the decoding of
// its maps into lanes that follows every read.
#include "engine/analysis/AnalysisFile.h"
#include "engine/analysis/Errors.h"
#include "engine/analysis/PartDecoding.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nurvo::Analysis analysis;
    try
    {
        analysis = nurvo::parseAnalysis(data, size);
    }
    catch (const nurvo::FormatError&)
    {
        return 0;
    }
    try
    {
        nurvo::decodeParts(analysis, 70.0f, 50.0f, nurvo::quantizeModeFor(3), 120.0, 1.0, {}, 50.0f, nullptr, 0);
    }
    catch (const nurvo::Error&)
    {
    }
    return 0;
}
