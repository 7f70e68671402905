#pragma once

#include "zvui/core/Geometry.h"
#include "zvui/core/PaintRecords.h"
#include "zvui/core/Path.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace zvui
{

// The one drawing interface of the toolkit. An operation whose arguments break its rules draws nothing.
// Angles are radians; rects and points are in the current, transformed coordinates.
class PaintContext
{
  public:
    using Painter = std::function<void(PaintContext&)>;

    virtual ~PaintContext() = default;

    virtual void save() = 0;
    // Also closes any opacity layer started since the matching save; never a backdrop layer.
    virtual void restore() = 0;
    virtual void translate(Point offset) = 0;
    virtual void scale(Point factors) = 0;
    virtual void rotate(float radians) = 0;
    virtual void rotateDegrees(float degrees);
    // Only after a save; below 1 it starts a translucent layer that the matching restore composites.
    virtual void applyOpacity(float alpha) = 0;
    virtual void clipRect(const Rect& rect) = 0;
    virtual void clipPath(const Path& path) = 0;
    virtual bool quickReject(const Rect& rect) = 0;

    virtual void fillRect(const Rect& rect, Colour colour) = 0;
    virtual void strokeRect(const Rect& rect, Colour colour, const StrokeStyle& stroke) = 0;
    virtual void fillRoundedRect(const Rect& rect, float radius, Colour colour) = 0;
    virtual void strokeRoundedRect(const Rect& rect, float radius, Colour colour,
                                   const StrokeStyle& stroke) = 0;
    virtual void fillEllipse(const Rect& rect, Colour colour) = 0;
    virtual void fillBlurredEllipse(const Rect& rect, Colour colour, float blurSigma) = 0;
    virtual void strokeEllipse(const Rect& rect, Colour colour, const StrokeStyle& stroke) = 0;
    virtual void drawLine(Point from, Point to, Colour colour, const StrokeStyle& stroke) = 0;
    virtual void fillPath(const Path& path, Colour colour) = 0;
    virtual void fillBlurredPath(const Path& path, Colour colour, float blurSigma) = 0;
    virtual void fillPathLinear(const Path& path, Point start, Point end, Colour startColour,
                                Colour endColour) = 0;
    virtual void fillPathLinearStops(const Path& path, Point start, Point end,
                                     std::span<const GradientStop> stops) = 0;
    virtual void fillPathRadial(const Path& path, Point centre, float radius, Colour innerColour,
                                Colour outerColour) = 0;
    virtual void strokePathLinear(const Path& path, Point start, Point end, Colour startColour,
                                  Colour endColour, const StrokeStyle& stroke) = 0;
    virtual void fillPathGradient(const Path& path, const Gradient& gradient) = 0;
    virtual void fillPathLinearColours(const Path& path, Point start, Point end,
                                       std::span<const Colour> colours, std::span<const float> positions,
                                       uint8_t dither) = 0;
    virtual void strokePath(const Path& path, Colour colour, const StrokeStyle& stroke) = 0;
    virtual void strokeArc(Point centre, float radius, float startAngle, float sweepAngle, Colour colour,
                           const StrokeStyle& stroke) = 0;
    virtual void drawMesh(const Mesh& mesh) = 0;
    virtual void drawMeshLinear(const Mesh& mesh, Point start, Point end,
                                std::span<const GradientStop> stops) = 0;
    virtual void drawImage(const Rect& destination, const Image& image) = 0;
    virtual void drawImageRect(const Rect& destination, const Image& image, const Rect& source,
                               uint8_t sampling, float alpha) = 0;
    virtual void fillTiledImage(const Rect& rect, const Image& tile, float tileSize) = 0;
    virtual void fillTexturedPanel(const Rect& rect, float cornerRadius, Colour top, Colour bottom,
                                   const Image& texture, float textureSize) = 0;
    // The painter runs only when the layer cache has no entry for (cacheId, generation, bounds, opaque).
    virtual void paintCached(uint64_t cacheId, uint64_t generation, const Rect& bounds, bool opaque,
                             const Painter& painter) = 0;
    virtual void paintFrosted(uint64_t cacheId, uint64_t generation, const Rect& bounds, float cornerRadius,
                              const BackdropEffect& effect, const Painter& backdrop, float outset) = 0;
    // Must be closed by endLayer; no caller relies on the value returned.
    virtual uint64_t beginBackdropLayer(const Rect& bounds, float cornerRadius,
                                        const BackdropEffect& effect) = 0;
    virtual void endLayer() = 0;
    virtual void drawText(std::string_view utf8, const Rect& box, const Font& font, Colour colour,
                          const TextOptions& options) = 0;

    const TextLegibility& textLegibility() const { return legibility; }
    void setTextLegibility(const TextLegibility& value) { legibility = value; }
    // A colour the context keeps for its painters; opaque black until set.
    Colour currentColour() const { return colour; }
    void setCurrentColour(Colour value) { colour = value; }

  private:
    TextLegibility legibility;
    Colour colour{0xff000000u};
};

constexpr float radiansPerDegree = 0.017453292f;

} // namespace zvui
