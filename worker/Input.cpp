#include "worker/Input.h"

#include "engine/analysis/Resample.h"

#include <algorithm>
#include <cmath>

namespace nurvo
{
namespace
{

std::string narrowPath(const std::filesystem::path& path)
{
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

} // namespace

void checkInputLength(std::size_t frames, std::int32_t rate, const std::filesystem::path& path)
{
    if (rate > 0 && static_cast<double>(frames) > longestInputSeconds * rate)
        throw InputError("nurvo: input too long: " + narrowPath(path));
}

void checkInputLength(const WavData& data, const std::filesystem::path& path)
{
    checkInputLength(data.channels.empty() ? 0 : data.channels.front().size(), data.sampleRate, path);
}

void loadInput(const std::filesystem::path& input, std::vector<float>& left, std::vector<float>& right)
{
    WavData data = readWav(input);
    if (data.channels.empty())
        throw std::runtime_error("no audio channels in " + input.string());
    checkInputLength(data, input);
    // A float file can carry them, and the analysis would pass them on into every part's maps.
    const auto finite = [](const std::vector<float>& channel)
    { return std::all_of(channel.begin(), channel.end(), [](float sample) { return std::isfinite(sample); }); };
    if (!finite(data.channels[0]) || (data.channels.size() >= 2 && !finite(data.channels[1])))
        throw std::runtime_error("nonfinite audio in " + narrowPath(input));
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
