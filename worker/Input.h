#pragma once

#include <filesystem>
#include <vector>

namespace nurvo
{

// Reads the classic flow's input WAV into two channels at 44,100 Hz: a mono file gives two equal channels,
// channels after the second are ignored, another rate is resampled. Throws std::runtime_error (the WAV
// reader's messages) or nurvo::Error (resampling).
void loadInput(const std::filesystem::path& input, std::vector<float>& left, std::vector<float>& right);

} // namespace nurvo
