// The worker's WAV input.
#include "fuzz/FuzzInput.h"
#include "worker/Wav.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = nurvo::fuzz::writeInput("input.wav", data, size);
    try
    {
        nurvo::readWav(path);
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}
