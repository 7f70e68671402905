#pragma once

#include "zvui/core/Geometry.h"

#include <cstdint>

namespace zvui::jucehost
{

// The size the renderer is told for a component of width x height framework units at a display scale.
struct RendererSize
{
    Size logical;
    float scale = 1.0f;
};

// With nativeSize the logical size is the component's own; otherwise it is the pixel size divided by the
// scale, nudged up so that logical size times scale never falls short of the pixels the window has.
RendererSize rendererSizeFor(int32_t width, int32_t height, float scale, bool nativeSize);

// A rectangle in the top-level component's coordinates, already multiplied by its desktop scale.
struct FloatBox
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const FloatBox&) const = default;
};

// Where the component is and which part of it can be seen; the visible box is all zeros when nothing is.
struct VisibleRegionRecord
{
    bool valid = true;
    FloatBox component;
    FloatBox visible;
};

// The window region of the surface, in surface pixels.
struct SurfaceClip
{
    bool clipped = false;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const SurfaceClip&) const = default;
};

// Not clipped when the whole component is visible; clipped to nothing when no part of it is or the numbers
// cannot be trusted.
SurfaceClip surfaceClipFor(const VisibleRegionRecord& region, float deviceScale);

// Whether a rectangle, already taken into the target's coordinates, covers the target's bounds, allowing
// one unit of rounding on each side.
bool coversWithinOneUnit(FloatBox rectangle, FloatBox target);

// The seed of a frame's fingerprint: size and snap scale take part, so that a change of either is a new
// picture even when the tree paints the same calls.
uint64_t fingerprintSeed(float width, float height, float snapScale);

} // namespace zvui::jucehost
