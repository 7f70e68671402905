#pragma once

#include "engine/analysis/Analysis.h"

#include <onnxruntime_cxx_api.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace nurvo::engine1
{

// The attack thresholds and hold levels at which an entry's maps are decoded, and nothing else.
struct DecodeLevels
{
    std::vector<double> attack;
    std::vector<double> hold;
};

// What decoding an entry's maps at known levels reads of them, kept in a fraction of their size. The
// decoder compares the held map with the hold levels (and 0.65) only, so a code per cell does; the end map
// matters only at 0.5 and above, the attack map at its lowest threshold and above; the attack, its logit and
// the offset matter exactly only at those attack cells and, for the peaks among them, in the frames around
// the note start the offset gives, on the pitch and an octave either side. expand() gives maps that decode
// to the same notes at those levels as the original maps.
class DecodeForm
{
  public:
    // Farthest a note start may lie from its peak's frame, in frames; further is a model error.
    static constexpr std::int64_t reach = 8;

    DecodeForm(std::int64_t frames, const DecodeLevels& levels);

    // Takes frames from .. to - 1 of maps that hold frames firstStored .. firstStored + maps.frames - 1, all
    // final, as are the frames up to `reach` before and after them. Throws ModelError "nonfinite acoustic
    // map" for a value that is not finite, "unexpected note offset" for a start further than `reach` away.
    void take(const C11Maps& maps, std::int64_t firstStored, std::int64_t from, std::int64_t to);

    // The maps of `samples` samples that decode to the original notes at the form's levels.
    C11Maps expand() const;

    std::int64_t samples = 0;

  private:
    using Cells = std::vector<std::pair<std::uint32_t, float>>;

    // The held map's code of a cell: how many hold levels its value reaches.
    void setHeldCode(std::size_t cell, unsigned code);
    unsigned heldCode(std::size_t cell) const;

    std::int64_t frames;
    float lowestAttack;
    std::vector<float> holdLevels; // ascending, 0.65 among them
    // The codes packed in as few bits as they need, 2 for the usual two or three levels: a byte a cell would
    // be 9 MB for every entry of 20 minutes, and a long analysis keeps nine such entries.
    unsigned codeBits;
    std::vector<std::uint8_t> heldCodes;
    Cells attack, end, offset, attackLogit;
};

// Blends the tiles of an acoustic pass into the decode form of an entry: a window of the maps holds the
// tiles around the one being blended, and frames go into the form once they and their reach are final.
class DecodeFormBuilder
{
  public:
    DecodeFormBuilder(std::int64_t T, std::int64_t F, const DecodeLevels& levels);

    // Tile t's four outputs; tiles come in order.
    void blend(const std::vector<Ort::Value>& outputs, std::int64_t t);

    // After the last tile; the waveform's sample count.
    DecodeForm finish(std::int64_t samples);

  private:
    void moveWindowTo(std::int64_t first, std::int64_t end);

    std::int64_t T, F;
    DecodeForm form;
    C11Maps window;
    std::int64_t windowFirst = 0;
    std::int64_t taken = 0; // frames below this one are in the form
};

} // namespace nurvo::engine1
