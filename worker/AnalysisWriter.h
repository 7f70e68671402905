#pragma once

#include "engine/analysis/Analysis.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace nurvo
{

// The complete ".nurvoan" image of an analysis: version 1 for posteriors, 2 or 3 for C11 maps (3 when the
// Music slot carries Single evidence). Throws Error for a record that the reader would refuse; nothing is
// returned then.
std::vector<std::uint8_t> saveAnalysis(const Analysis& analysis);

// Checks the record first, so an inconsistent one fails before the file is touched, then writes exactly
// `path` piece by piece, never holding the image (callers that publish atomically pass a temporary name and
// rename it). Throws Error.
void writeAnalysis(const std::filesystem::path& path, const Analysis& analysis);

} // namespace nurvo
