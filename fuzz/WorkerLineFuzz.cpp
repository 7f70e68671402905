// The worker's standard output, line by line, as the worker runner reads it. The first byte picks the mode.
#include "plugin/engine/WorkerOutput.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool single = (data[0] & 1) != 0;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    nurvo::engine::WorkerProgress progress;
    double elapsed = 0.0;
    while (!rest.empty())
    {
        const auto end = rest.find('\n');
        nurvo::engine::readWorkerLine(progress, rest.substr(0, end), single, 62.0, elapsed);
        elapsed += 0.25;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return 0;
}
