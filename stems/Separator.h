#pragma once

#include "stems/Errors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

// The runtime's types the session hook names; only the separator itself needs their whole header.
namespace Ort
{
struct Env;
struct SessionOptions;
} // namespace Ort

namespace zv::stems
{

struct Options
{
    std::filesystem::path model; // the ONNX stem model
    std::int32_t threads = 0;    // chunks worked on side by side; 0: one a core
    // Called with the runtime environment and the session options before the session is made (may be empty):
    // the caller may give the session an allocator of its own for the runtime's tensors there.
    std::function<void(Ort::Env&, Ort::SessionOptions&)> prepareSession;
};

struct Stem
{
    std::vector<float> left;
    std::vector<float> right;
};

// Stems in the model's order.
enum StemIndex
{
    vocals = 0,
    bass = 1,
    drums = 2,
    other = 3
};

struct Stems
{
    std::int32_t sampleRate = 44100;
    std::array<Stem, 4> stems;
};

// Splits a 44,100 Hz stereo mix into four stereo stems with one mask-predicting ONNX model, in
// half-overlapping 8-second chunks joined by a weighted overlap-add. Up to `threads` chunks (eight at most; 0:
// one a core) are worked on side by side on one shared session, each model run at one intra-op thread, and
// added in chunk order, so the stems are the same for every thread count; threads beyond the chunks in
// flight share each chunk's transforms. The buffers of the chunks in flight are allocated once by the
// constructor; the masks of a run are the runtime's, held only until they are multiplied in. Not shared
// between threads; after a failed or cancelled separate() it stays usable.
class Separator
{
public:
    // Loads and checks the model; throws ModelError (or Error for a negative thread count).
    explicit Separator(const Options& options);
    ~Separator();
    Separator(const Separator&) = delete;
    Separator& operator=(const Separator&) = delete;

    // progress gets fractions 0..1, cancelled is asked before every chunk; both on the caller's thread and
    // either may be empty. Throws Cancelled, or Error for null channels or a failed model run (masks of
    // another shape than the contract's included).
    Stems separate(const float* left, const float* right, std::size_t count,
                   const std::function<void(float)>& progress, const std::function<bool()>& cancelled);

    // Frames [first, first + frames) of the stems, stem s's left in channels[2 * s] and its right in
    // channels[2 * s + 1]; valid only during the call.
    using StemSink = std::function<void(std::size_t first, std::size_t frames,
                                        const std::array<const float*, 8>& channels)>;

    // The same stems handed to `sink` in order, each stretch as soon as it is final (before the progress
    // of its chunk), instead of kept whole; the same errors, and nothing more is handed on after one.
    void separate(const float* left, const float* right, std::size_t count, const StemSink& sink,
                  const std::function<void(float)>& progress, const std::function<bool()>& cancelled);

    // Copies frames [first, first + count) of the mix into left and right; called from the threads the chunks
    // are worked on, several at once, and may throw (separate() then throws that).
    using Source = std::function<void(std::size_t first, std::size_t count, float* left, float* right)>;

    // The same with the mix read a chunk's span at a time, so that it need not be held whole.
    void separate(const Source& source, std::size_t count, const StemSink& sink,
                  const std::function<void(float)>& progress, const std::function<bool()>& cancelled);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace zv::stems
