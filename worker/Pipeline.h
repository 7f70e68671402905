#pragma once

#include "engine/analysis/Analysis.h"
#include "worker/Stage.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace zv::stems
{
struct Options;
}

namespace nurvo
{

struct PipelineOptions
{
    std::filesystem::path stemModel; // stem-separation model file (Multi mode only)
    std::filesystem::path noteModel; // note-model folder; "c11.onnx" in it selects the C11 model
    std::int32_t threads = 0;        // for the separator and the note models; 0 lets them choose
    bool writeStems = false;
    std::filesystem::path stemsDir;
    bool single = false; // no separation: the mix is the Music part
    std::int32_t c11Provider = 0;
};

using StageProgress = std::function<void(Stage, float)>;
using PartProgress = std::function<void(float)>;
using CancelTest = std::function<bool()>;

// The classic flow over a stereo mix at 44,100 Hz. Progress and the cancel test may be empty; both are
// called on the caller's thread. Throws Cancelled, ModelError (model files, any separator failure other
// than a cancel), Error, and the file-system and WAV errors of the stem export. `mixRead`, when given, is
// called once the mix has been read for the last time (after the split), so that its owner may free it
// before the note models run.
Analysis analyse(const float* left, const float* right, std::size_t frames, const PipelineOptions& options,
                 const StageProgress& progress, const CancelTest& cancelled,
                 const std::function<void()>& mixRead = {});

// Copies frames [first, first + count) of a stereo mix at 44,100 Hz into left and right; thread-safe.
using MixReader = std::function<void(std::size_t first, std::size_t count, float* left, float* right)>;

// The same over a mix read a stretch at a time, never held whole by the flow (Multi's split reads each
// chunk's span as it needs it); the reader's own exceptions pass through.
Analysis analyse(const MixReader& mix, std::size_t frames, const PipelineOptions& options,
                 const StageProgress& progress, const CancelTest& cancelled);

// The separator's options as the Multi flow makes them: the runtime's tensors and the masks of the chunks in
// flight come from the pool of blocks kept for the next chunk (engine1::tensorBlocks(), trimmed by the flow
// after the split). From the heap, the freed tensors of chunks side by side leave holes that the heap keeps,
// about half again as much as the chunks use at once.
zv::stems::Options stemOptions(const std::filesystem::path& model, std::int32_t threads);

} // namespace nurvo
