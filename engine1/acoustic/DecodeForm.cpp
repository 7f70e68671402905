/*
 * Shrinks an entry's five maps to the cells and level codes that decoding needs, and rebuilds
 * full-size maps from them. DecodeFormBuilder blends tiles in order into a sliding window and
 * passes frames to DecodeForm::take once no later tile can alter them or their surroundings;
 * finish takes the tail and moves the form out, which ends the builder's use. Held values become
 * packed codes, while the other four maps become lists of cell and value, with cells numbered
 * frame * keys + key. expand reverses both, with zero for what was not kept.
 */
#include "engine1/acoustic/DecodeForm.h"

#include "engine/analysis/Errors.h"
#include "engine1/acoustic/TileGeometry.h"
#include "engine1/acoustic/TileMaps.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

namespace nurvo::engine1
{
namespace
{

constexpr std::int64_t keys = tiles::pitches;
// The decoder's own level for a firmly held sound after an early end peak.
constexpr float stutterHold = 0.65f;

bool finite(float value)
{
    // An exponent field of all ones marks infinity or NaN; testing the bits also holds where
    // floating-point options let the compiler assume neither occurs.
    return (std::bit_cast<std::uint32_t>(value) & 0x7f800000u) != 0x7f800000u;
}

// The frame of a note start as the decoder's octave step finds it from the peak's frame and offset.
std::int64_t startFrame(std::int64_t frame, float offset, std::int64_t frames)
{
    // Frame 10 with offset 0.3 gives sample 2636.8, which is 10.3 frames and rounds to 10. A start
    // before the first sample counts as 0.
    const double startSample =
        std::max((static_cast<double>(frame) + static_cast<double>(offset)) * 256.0, 0.0);
    // Dividing and multiplying by 22050 is not a no-op in floating point: it can move a value near
    // a half to the other side, so simplifying it could change the frame found.
    const double nearest = std::nearbyint(startSample / 22050.0 * 22050.0 / 256.0);
    if (!(nearest > 0.0))
        return 0;
    // The cap at 9.0e15 comes before the cast because converting a double beyond the integer's
    // range is undefined.
    return std::min(static_cast<std::int64_t>(std::min(nearest, 9.0e15)), frames - 1);
}

} // namespace

DecodeForm::DecodeForm(std::int64_t framesIn, const DecodeLevels& levels)
    : frames(framesIn), lowestAttack(1.0f)
{
    assert(!levels.attack.empty());
    for (const double level : levels.attack)
        lowestAttack = std::min(lowestAttack, static_cast<float>(level));
    // Levels are compared as floats, so a caller's level that rounds to the same float as this one
    // collapses into it below.
    holdLevels.push_back(stutterHold);
    for (const double level : levels.hold)
        holdLevels.push_back(static_cast<float>(level));
    std::sort(holdLevels.begin(), holdLevels.end());
    holdLevels.erase(std::unique(holdLevels.begin(), holdLevels.end()), holdLevels.end());
    // Cells that were not kept expand to 0, so each threshold has to lie above 0 or those cells
    // would pass it.
    assert(lowestAttack > 0.0f && holdLevels.front() > 0.0f && holdLevels.size() < 255);
    // n levels need n + 1 codes: three levels use 0 to 3 and fit 2 bits, a fourth needs 4 bits.
    // Widths of 2, 4 and 8 divide a byte, so no code straddles two bytes.
    codeBits = holdLevels.size() < 4 ? 2 : holdLevels.size() < 16 ? 4 : 8;
    const auto cells = static_cast<std::size_t>(framesIn * keys);
    heldCodes.assign((cells * codeBits + 7) / 8, 0);
}

void DecodeForm::setHeldCode(std::size_t cell, unsigned code)
{
    // With 2-bit codes, cell 5 starts at bit 10: byte 1, shift 2. The old code is cleared first,
    // so the neighbours in the byte stay and a cell can be set again.
    const std::size_t bit = cell * codeBits;
    const unsigned shift = static_cast<unsigned>(bit % 8);
    const unsigned mask = (1u << codeBits) - 1u;
    std::uint8_t& byte = heldCodes[bit / 8];
    byte = static_cast<std::uint8_t>((byte & ~(mask << shift)) | ((code & mask) << shift));
}

unsigned DecodeForm::heldCode(std::size_t cell) const
{
    const std::size_t bit = cell * codeBits;
    return (heldCodes[bit / 8] >> (bit % 8)) & ((1u << codeBits) - 1u);
}

void DecodeForm::take(const C11Maps& maps, std::int64_t firstStored, std::int64_t from, std::int64_t to)
{
    const auto at = [&](const std::vector<float>& map, std::int64_t frame, std::int64_t key)
    {
        assert(frame >= firstStored && frame < firstStored + static_cast<std::int64_t>(maps.frames));
        return map[static_cast<std::size_t>((frame - firstStored) * keys + key)];
    };
    const auto cellOf = [](std::int64_t frame, std::int64_t key)
    { return static_cast<std::uint32_t>(frame * keys + key); };
    for (std::int64_t f = from; f < to; ++f)
        for (std::int64_t k = 0; k < keys; ++k)
        {
            const float a = at(maps.attack, f, k);
            const float h = at(maps.held, f, k);
            const float e = at(maps.end, f, k);
            const float o = at(maps.offset, f, k);
            const float logit = at(maps.attackLogit, f, k);
            // Checked for each cell, also those that would be dropped, because a NaN would fail
            // the comparisons below and vanish unnoticed.
            if (!finite(a) || !finite(h) || !finite(e) || !finite(o) || !finite(logit))
                throw ModelError("nonfinite acoustic map");
            const std::uint32_t cell = cellOf(f, k);
            // Counts the levels at or below the value: with levels 0.5, 0.65 and 0.8, a value
            // equal to the middle level gives code 2 and 0.4 gives 0.
            setHeldCode(cell, static_cast<unsigned>(
                                  std::upper_bound(holdLevels.begin(), holdLevels.end(), h) - holdLevels.begin()));
            if (e >= 0.5f)
                end.emplace_back(cell, e);
            if (!(a >= lowestAttack))
                continue;
            attack.emplace_back(cell, a);
            offset.emplace_back(cell, o);
            attackLogit.emplace_back(cell, logit);
            // Around the start the octave step reads the attack on the pitch and the logit an octave either
            // side too; two frames more on each side than it reads.
            const std::int64_t r = startFrame(f, o, frames);
            // With a reach of 8, a start may lie at most 6 frames from the peak, so the two extra
            // frames read on each side stay within the reach the caller keeps in the window.
            if (r < f - (reach - 2) || r > f + (reach - 2))
                throw ModelError("unexpected note offset");
            for (std::int64_t g = std::max<std::int64_t>(r - 2, 0); g <= std::min(r + 2, frames - 1); ++g)
            {
                // A cell may be listed several times when starts lie close together; the copies
                // come from the same final maps, so the order in which expand writes them does not
                // matter.
                attack.emplace_back(cellOf(g, k), at(maps.attack, g, k));
                for (const std::int64_t q : {k - 12, k, k + 12})
                    if (q >= 0 && q < keys)
                        attackLogit.emplace_back(cellOf(g, q), at(maps.attackLogit, g, q));
            }
        }
}

C11Maps DecodeForm::expand() const
{
    C11Maps maps;
    maps.frames = static_cast<std::uint32_t>(frames);
    maps.samples = samples;
    const auto size = static_cast<std::size_t>(frames * keys);
    maps.attack.assign(size, 0.0f);
    maps.end.assign(size, 0.0f);
    maps.offset.assign(size, 0.0f);
    maps.attackLogit.assign(size, 0.0f);
    maps.held.resize(size);
    for (std::size_t cell = 0; cell < size; ++cell)
    {
        const unsigned code = heldCode(cell);
        // The highest level reached stands in for the value, so a "reaches this level" test
        // answers as before: code 2 of 0.5, 0.65 and 0.8 becomes 0.65.
        maps.held[cell] = code == 0 ? 0.0f : holdLevels[code - 1u];
    }
    for (const auto& [cells, map] :
         {std::pair{&attack, &maps.attack}, std::pair{&end, &maps.end}, std::pair{&offset, &maps.offset},
          std::pair{&attackLogit, &maps.attackLogit}})
        for (const auto& [cell, value] : *cells)
            (*map)[cell] = value;
    return maps;
}

DecodeFormBuilder::DecodeFormBuilder(std::int64_t tileCount, std::int64_t frameCount,
                                     const DecodeLevels& levels)
    : T(tileCount), F(frameCount), form(frameCount, levels)
{
}

void DecodeFormBuilder::moveWindowTo(std::int64_t first, std::int64_t end)
{
    // Frames kept from the window so far move to its front; new frames start at zero.
    C11Maps moved;
    moved.frames = static_cast<std::uint32_t>(end - first);
    const auto size = static_cast<std::size_t>((end - first) * keys);
    for (auto [from, to] : {std::pair{&window.attack, &moved.attack}, std::pair{&window.held, &moved.held},
                            std::pair{&window.end, &moved.end}, std::pair{&window.offset, &moved.offset},
                            std::pair{&window.attackLogit, &moved.attackLogit}})
    {
        to->assign(size, 0.0f);
        // Only the overlap of the old and new windows is copied. Moving from frames 100 to 149 to
        // a window of 120 to 189 puts old frames 120 to 149 at positions 0 to 29.
        const std::int64_t keepFirst = std::max(first, windowFirst);
        const std::int64_t keepEnd = std::min(end, windowFirst + static_cast<std::int64_t>(window.frames));
        if (keepEnd > keepFirst)
            std::copy(from->begin() + (keepFirst - windowFirst) * keys,
                      from->begin() + (keepEnd - windowFirst) * keys,
                      to->begin() + (keepFirst - first) * keys);
    }
    window = std::move(moved);
    windowFirst = first;
}

void DecodeFormBuilder::blend(const std::vector<Ort::Value>& outputs, std::int64_t t)
{
    const std::int64_t first = t * tiles::hopFrames;
    // The frames still to be taken and their reach back stay in the window.
    moveWindowTo(std::max<std::int64_t>(0, std::min(first, taken) - DecodeForm::reach),
                 std::min(F, first + tiles::frames));
    blendTileInto(window, windowFirst, outputs, t, T, F);
    // The next tile changes nothing below its first frame.
    if (t + 1 < T)
    {
        // A cell in the last frame taken, ready - 1, may read 8 frames on, up to (t + 1) *
        // hopFrames - 1, which is the last frame the next tile leaves alone.
        const std::int64_t ready = (t + 1) * tiles::hopFrames - DecodeForm::reach;
        if (ready > taken)
        {
            form.take(window, windowFirst, taken, ready);
            taken = ready;
        }
    }
}

DecodeForm DecodeFormBuilder::finish(std::int64_t samples)
{
    // blend takes nothing on the last tile, so the tail is taken here; reads past the end are
    // clipped to the last frame and need no further tile.
    if (F > taken)
        form.take(window, windowFirst, taken, F);
    taken = F;
    window = C11Maps{};
    form.samples = samples;
    // The form is a member, so without the move it would be copied.
    return std::move(form);
}

} // namespace nurvo::engine1
