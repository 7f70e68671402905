#pragma once

#include "engine/analysis/Analysis.h"
#include "worker/Pipeline.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace nurvo
{

class NoteModel;
class C11Model;

// Present parts through the classic note model, a record each: the RMS level, the silent flag (false: a
// present part is analysed whatever its level) and, for a part with audio, the note and onset maps at
// 22,050 Hz; progress(i, x) for the i-th of `parts`. The windows of all of them go through the model side by side, each part's
// audio is resampled while the windows of the parts before it are under way, and it goes once it is
// resampled. Throws Error "nurvo::analysePart: no note model" when a part that must be analysed meets no
// model.
std::vector<PartAnalysis> analyseParts(const std::vector<int>& parts, std::array<std::vector<float>, 3>& audio,
                                       NoteModel* model, const std::function<void(std::size_t, float)>& progress,
                                       const CancelTest& cancelled);

// The same through the C11 model: the C11 maps in place of the note and onset maps.
PartAnalysis analysePartC11(int part, const std::vector<float>& audio, C11Model* model,
                            const PartProgress& progress, const CancelTest& cancelled,
                            std::optional<bool> forcedSilent);

// The same from the part's RMS level and its audio at half the rate in 16 bits (toInt16), all the C11
// model reads of it.
PartAnalysis analysePartC11(int part, float rms, const std::vector<std::int16_t>& halfRate, C11Model* model,
                            const PartProgress& progress, const CancelTest& cancelled,
                            std::optional<bool> forcedSilent);

} // namespace nurvo
