#pragma once

#include <string>
#include <vector>

namespace nurvo::testing
{

enum class M4aCodec
{
    aac,
    alac,
};

// Writes planar float audio (one vector a channel, all of one length) as an MP4 file holding AAC at the
// given bit rate or 16-bit ALAC. False when the libraries refuse.
bool writeM4a(const std::string& path, const std::vector<std::vector<float>>& channels, int sampleRate,
              M4aCodec codec, int bitRate = 192000);

} // namespace nurvo::testing
