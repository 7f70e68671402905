#include "worker/Input.h"

#include "engine/analysis/Resample.h"
#include "worker/Wav.h"

#include <stdexcept>

namespace nurvo
{

void loadInput(const std::filesystem::path& input, std::vector<float>& left, std::vector<float>& right)
{
    WavData data = readWav(input);
    if (data.channels.empty())
        throw std::runtime_error("no audio channels in " + input.string());
    left = std::move(data.channels[0]);
    right = data.channels.size() >= 2 ? std::move(data.channels[1]) : left;
    data.channels.clear();
    if (data.sampleRate != 44100)
    {
        left = resample(left.data(), left.size(), data.sampleRate, 44100.0);
        right = resample(right.data(), right.size(), data.sampleRate, 44100.0);
    }
}

} // namespace nurvo
