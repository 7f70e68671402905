// The worker's WAV input, read whole and a stretch at a time.
#include "fuzz/FuzzInput.h"
#include "worker/Wav.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

// Reads the same file through both interfaces, each in its own try block, so a rejection by
// readWav() does not skip WavReader.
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
    try
    {
        const nurvo::WavReader reader(path);
        std::vector<float> left(4096), right(4096);
        // The last stretch is cut to what remains: 10,000 frames are read as 4096, 4096 and 1808.
        for (std::size_t first = 0; first < reader.frames(); first += left.size())
            reader.read(first, std::min(left.size(), reader.frames() - first), left.data(), right.data());
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}
