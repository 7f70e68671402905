#pragma once

#include "engine/analysis/NoteDecoding.h"
#include "engine/analysis/ThreadStart.h"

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

// One signal of several for NoteModel::run: its length in samples, known before its samples are made, and
// what makes them (called at most once: on a thread of the model's own when it has more than one window
// worker (where the system refuses that thread, on the thread of the window that first needs it), else on
// the thread of the signal's first window as it comes).
struct NoteSignal
{
    std::int64_t count = 0;
    std::function<std::vector<float>()> make;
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
    // The maps of several signals, each as run() gives it. Each signal is made while the windows of those
    // before it are under way, and with more than one thread the windows of all of them go through the
    // sessions side by side, so that the last windows of one signal leave no thread idle. progress(i, x)
    // reports signal i as run() does, the signals in order; a signal's samples go once its last window is
    // taken. Throws Error when a signal made has another length than its count.
    using SignalProgress = std::function<void(std::size_t signal, float fraction)>;
    std::vector<NoteMaps> run(std::vector<NoteSignal> signals, const SignalProgress& progress,
                              const std::function<bool()>& cancelled);
    // As the run above, with the thread that makes the signals started by startMaker. Where the system
    // refuses it, each signal is made by the thread that takes its first window, and the maps are the same.
    std::vector<NoteMaps> run(std::vector<NoteSignal> signals, const SignalProgress& progress,
                              const std::function<bool()>& cancelled, const ThreadStarter& startMaker);

    const NoteThresholds& operatingPoint() const { return thresholds; }

private:
  // Where the windows of runSignals read their signals: samplesOf(i) is called on the thread of a window of
  // signal i, doneWith(i) once the last window of signal i is taken, ending as the windows end, however they
  // end, before the windows' threads are joined. Either of the last two may be empty.
  struct SignalSamples
  {
      std::function<const float*(std::size_t)> samplesOf;
      std::function<void(std::size_t)> doneWith;
      std::function<void()> ending;
  };
  std::vector<NoteMaps> runSignals(const std::vector<std::int64_t>& counts, const SignalSamples& samples,
                                   const SignalProgress& progress, const std::function<bool()>& cancelled);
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
