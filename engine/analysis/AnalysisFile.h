#pragma once

#include "engine/analysis/Analysis.h"

#include <cstddef>
#include <filesystem>

namespace nurvo
{

// The 8-byte magic that starts every analysis file: "NRVOAN1" and a zero byte.
inline constexpr char analysisMagic[8] = {'N', 'R', 'V', 'O', 'A', 'N', '1', '\0'};

// Upper bound of a part's frame count (about 36 days of audio); anything larger is a corrupt file.
inline constexpr std::uint32_t maxAnalysisFrames = 268435456u;

// Reads a whole ".nurvoan" file. Throws FormatError ("nurvo: cannot open " + path, or a parse fault).
Analysis loadAnalysis(const std::filesystem::path& path);

// Parses a complete analysis file image. Every fault throws FormatError; no partial result is returned.
Analysis parseAnalysis(const void* bytes, std::size_t size);

} // namespace nurvo
