#pragma once

#include "zvui/core/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace zvui
{

// Red in the lowest byte, then green, blue, and alpha in the highest (0xAABBGGRR). Framework colours
// (0xAARRGGBB) differ only in the places of red and blue.
struct Colour
{
    uint32_t value = 0;

    constexpr Colour() = default;
    constexpr explicit Colour(uint32_t word) : value(word) {}

    static constexpr Colour fromFramework(uint32_t argb) { return Colour(swapRedAndBlue(argb)); }
    constexpr uint32_t toFramework() const { return swapRedAndBlue(value); }

    constexpr uint8_t red() const { return static_cast<uint8_t>(value & 0xff); }
    constexpr uint8_t green() const { return static_cast<uint8_t>((value >> 8) & 0xff); }
    constexpr uint8_t blue() const { return static_cast<uint8_t>((value >> 16) & 0xff); }
    constexpr uint8_t alpha() const { return static_cast<uint8_t>(value >> 24); }
    constexpr Colour withAlphaByte(uint8_t alphaByte) const
    {
        return Colour((value & 0x00ffffffu) | (static_cast<uint32_t>(alphaByte) << 24));
    }

    constexpr bool operator==(const Colour&) const = default;

  private:
    static constexpr uint32_t swapRedAndBlue(uint32_t word)
    {
        return (word & 0xff00ff00u) | ((word & 0xffu) << 16) | ((word >> 16) & 0xffu);
    }
};

struct StrokeStyle
{
    float width = 1.0f;
    uint8_t cap = 0;  // 0 butt, 1 round, 2 square
    uint8_t join = 0; // 0 miter, 1 round, 2 bevel
    float miterLimit = 4.0f;
    // false: the drawn width is at least one device pixel.
    bool exactWidth = false;

    bool isValid() const;
};

struct GradientStop
{
    float position = 0.0f;
    Colour colour;
};

struct Gradient
{
    uint8_t kind = 0; // 0 linear, 1 radial
    Point start;      // the centre of a radial gradient
    Point end;        // linear only; differs from start
    float radius = 0.0f;
    std::span<const GradientStop> stops;
};

struct MeshVertex
{
    Point position;
    Colour colour;
};

struct Mesh
{
    std::span<const MeshVertex> vertices;
    std::span<const uint16_t> indices; // three per triangle
    // Non-zero: the renderer may keep what it built from this mesh under the id while the vertex and index
    // spans stay the same (same data, same counts). 0: built for the one call.
    uint64_t cacheId = 0;
};

// 32-bit premultiplied pixels, bytes blue, green, red, alpha. A non-zero cacheId with its generation names
// the content, so renderers and the fingerprint need not read the pixels.
struct Image
{
    const uint8_t* pixels = nullptr;
    std::size_t sizeInBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::size_t rowStride = 0;
    uint64_t cacheId = 0;
    uint64_t generation = 0;

    bool isValid() const;
};

struct Font
{
    const char* family = "Inter";
    float size = 0.0f;
    int32_t weight = 400;
    float letterSpacing = 0.0f;
    // Given their full meaning by the renderer; the toolkit's own text passes 0, 0 and 1.
    uint8_t firstFlag = 0;
    uint8_t typefaceFlag = 0;
    uint8_t fittingFlag = 1;
};

struct TextOptions
{
    uint8_t horizontalAlignment = 0; // 0 left, 1 centre, 2 right
    uint8_t verticalAlignment = 1;   // 0 top, 1 centre, other values bottom
    uint8_t fitMode = 0;
    uint8_t renderFlag = 1;
    int32_t maximumLines = 1;
    float minimumHorizontalScale = 0.7f;
};

// One line centred vertically, as labels draw it.
inline TextOptions oneLineText(uint8_t horizontalAlignment, uint8_t fitMode = 0)
{
    TextOptions options;
    options.horizontalAlignment = horizontalAlignment;
    options.verticalAlignment = 1;
    options.fitMode = fitMode;
    options.renderFlag = 1;
    options.maximumLines = 1;
    options.minimumHorizontalScale = 0.7f;
    return options;
}

struct TextLegibility
{
    float minPixelSize = 0.0f;
    float maxScale = 1.0f;
    bool off = false;

    bool operator==(const TextLegibility&) const = default;
};

struct BackdropEffect
{
    float blurSigma = 0.0f;
    float saturation = 1.0f;
    float brightness = 1.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    uint8_t mitchellResample = 0;
    uint8_t blurKind = 0;
    uint8_t colourFilterKind = 0;
    float rasterScale = 0.0f; // 0: the device scale
};

} // namespace zvui
