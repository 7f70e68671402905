// "operating.json" in a note model's folder.
#include "engine/analysis/Errors.h"
#include "engine/analysis/OperatingPoint.h"
#include "fuzz/FuzzInput.h"

// Writes the input, then passes its folder, not the file, to readOperatingPoint(); a ModelError
// counts as an ordinary rejection.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = nurvo::fuzz::writeInput("operating.json", data, size);
    try
    {
        nurvo::readOperatingPoint(path.parent_path());
    }
    catch (const nurvo::ModelError&)
    {
    }
    return 0;
}
