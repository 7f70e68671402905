#pragma once

#include "engine/analysis/NoteDecoding.h"

#include <onnxruntime_cxx_api.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace nurvo
{

// The classic note model's two posterior maps of one part, frames x 88 values each, row-major
// (frame f, pitch column k at f * 88 + k; column k is MIDI 21 + k).
struct NoteMaps
{
    std::int32_t frames = 0;
    std::vector<float> note;
    std::vector<float> onset;
};

// The classic note model: "frontend.onnx" (audio window -> harmonic features) followed by "notes.onnx"
// (features -> "note" and "onset"), run over overlapping windows of a part's 22,050 Hz audio on the CPU.
// Construction loads and checks both models and the folder's operating point, and throws ModelError
// (or the runtime's own exception) on any failure. Not thread-safe: one run at a time.
class NoteModel
{
public:
    static constexpr std::int64_t windowSamples = 43844;
    static constexpr std::int64_t hopSamples = 36164;
    static constexpr std::int64_t leadInSamples = 3840;
    static constexpr std::int64_t modelFrames = 172;
    static constexpr std::int64_t keptFrames = 142;
    static constexpr std::int64_t firstKeptFrame = 15;
    static constexpr std::int64_t pitches = 88;

    NoteModel(const std::filesystem::path& folder, std::int32_t threads);
    NoteModel(const NoteModel&) = delete;
    NoteModel& operator=(const NoteModel&) = delete;

    // samples: count mono samples at 22,050 Hz. progress gets fractions 0..1 and cancelled is asked before
    // every window (both on the caller's thread; either may be empty). Throws Cancelled when cancelled
    // answers true, ModelError when a model misbehaves. With more than one thread, windows go through the
    // sessions side by side; the maps are the same.
    NoteMaps run(const float* samples, std::int64_t count, const std::function<void(float)>& progress,
                 const std::function<bool()>& cancelled);

    const NoteThresholds& operatingPoint() const { return thresholds; }

private:
  // Window q's two maps into their frames.
  void runWindow(const float* samples, std::int64_t count, std::int64_t q, std::vector<float>& window,
                 NoteMaps& maps);

  // Members in the order in which they must be released, last first.
  Ort::Env env;
  Ort::SessionOptions sessionOptions;
  Ort::Session frontendSession{nullptr};
  Ort::Session notesSession{nullptr};
  Ort::MemoryInfo memoryInfo{nullptr};
  std::string frontendInputName;
  std::string frontendOutputName;
  std::string notesInputName;
  NoteThresholds thresholds;
  int windowWorkers = 1; // windows in work at once
};

} // namespace nurvo
