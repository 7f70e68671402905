/*
 * Offers the same drawing interface as a real painting context, so an unchanged paint pass can run
 * against it and yield a number instead of pixels. Painters issue their usual calls, and
 * afterwards the host reads hash() and callCount(). State is two counters and an optional text
 * mode callback; the class declares no reset, so a new frame takes a new object.
 */
#pragma once

#include "zvui/core/PaintContext.h"

#include <cstdint>
#include <functional>

namespace zvui
{

// Draws nothing: folds every call and its arguments into a 64-bit hash, so that the host can recognise a
// frame identical to the last one presented. Never runs the painters of cached layers or frosted panels;
// their cache id and generation stand for their content. Lives for one frame on the painting thread.
class FingerprintPaintContext : public PaintContext
{
  public:
    // textMode, when set, is folded into every text run (the renderer's current text rendering mode).
    FingerprintPaintContext(uint64_t seedInput, std::function<uint64_t()> textMode);

    // Returns the accumulator as it stands, with no finishing step. A value read before painting
    // ends covers just the calls made so far.
    uint64_t hash() const { return runningHash; }
    uint64_t callCount() const { return calls; }

    // Static, so it needs no context and cannot touch runningHash; the scrambled value comes back
    // to the caller.
    static uint64_t mix64(uint64_t z);

    void save() override;
    void restore() override;
    void translate(Point offset) override;
    void scale(Point factors) override;
    void rotate(float radians) override;
    void rotateDegrees(float degrees) override;
    void applyOpacity(float alpha) override;
    void clipRect(const Rect& rect) override;
    void clipPath(const Path& path) override;
    // Unlike the void calls, this one answers the painter, which may skip drawing when told true.
    // The answer can therefore decide which calls follow, and with them the final hash.
    bool quickReject(const Rect& rect) override;
    void fillRect(const Rect& rect, Colour colour) override;
    void strokeRect(const Rect& rect, Colour colour, const StrokeStyle& stroke) override;
    void fillRoundedRect(const Rect& rect, float radius, Colour colour) override;
    void strokeRoundedRect(const Rect& rect, float radius, Colour colour, const StrokeStyle& stroke) override;
    void fillEllipse(const Rect& rect, Colour colour) override;
    void fillBlurredEllipse(const Rect& rect, Colour colour, float blurSigma) override;
    void strokeEllipse(const Rect& rect, Colour colour, const StrokeStyle& stroke) override;
    void drawLine(Point from, Point to, Colour colour, const StrokeStyle& stroke) override;
    void fillPath(const Path& path, Colour colour) override;
    void fillBlurredPath(const Path& path, Colour colour, float blurSigma) override;
    void fillPathLinear(const Path& path, Point start, Point end, Colour startColour,
                        Colour endColour) override;
    void fillPathLinearStops(const Path& path, Point start, Point end,
                             std::span<const GradientStop> stops) override;
    void fillPathRadial(const Path& path, Point centre, float radius, Colour innerColour,
                        Colour outerColour) override;
    void strokePathLinear(const Path& path, Point start, Point end, Colour startColour, Colour endColour,
                          const StrokeStyle& stroke) override;
    void fillPathGradient(const Path& path, const Gradient& gradient) override;
    // Colours and positions are separate spans with separate lengths, and neither owns its
    // elements.
    void fillPathLinearColours(const Path& path, Point start, Point end, std::span<const Colour> colours,
                               std::span<const float> positions, uint8_t dither) override;
    void strokePath(const Path& path, Colour colour, const StrokeStyle& stroke) override;
    void strokeArc(Point centre, float radius, float startAngle, float sweepAngle, Colour colour,
                   const StrokeStyle& stroke) override;
    void drawMesh(const Mesh& mesh) override;
    void drawMeshLinear(const Mesh& mesh, Point start, Point end,
                        std::span<const GradientStop> stops) override;
    void drawImage(const Rect& destination, const Image& image) override;
    void drawImageRect(const Rect& destination, const Image& image, const Rect& source, uint8_t sampling,
                       float alpha) override;
    void fillTiledImage(const Rect& rect, const Image& tile, float tileSize) override;
    void fillTexturedPanel(const Rect& rect, float cornerRadius, Colour top, Colour bottom,
                           const Image& texture, float textureSize) override;
    // Since painter is not run, a change in the layer's content shows up only through its
    // arguments. Content that changes under the same cacheId and generation looks like the same
    // call.
    void paintCached(uint64_t cacheId, uint64_t generation, const Rect& bounds, bool opaque,
                     const Painter& painter) override;
    void paintFrosted(uint64_t cacheId, uint64_t generation, const Rect& bounds, float cornerRadius,
                      const BackdropEffect& effect, const Painter& backdrop, float outset) override;
    // Takes neither a cache id nor a painter, so nothing stands in for the layer's content. What
    // is drawn before endLayer() counts through its own calls.
    uint64_t beginBackdropLayer(const Rect& bounds, float cornerRadius,
                                const BackdropEffect& effect) override;
    void endLayer() override;
    // A string_view need not end in a zero byte, so the length of the run comes from the view
    // itself.
    void drawText(std::string_view utf8, const Rect& box, const Font& font, Colour colour,
                  const TextOptions& options) override;

    void mixPath(const Path& path);
    void mixImage(const Image& image);
    // Reads raw memory, so pass data without padding. Padding bytes in a struct may differ between
    // two equal values and would give them different hashes.
    void mixBytes(const void* bytes, std::size_t length);

  private:
    void fold(uint64_t value);
    void begin(uint64_t tag);
    void mixFloat(float value);
    void mixPoint(Point point);
    void mixRect(const Rect& rect);
    void mixColour(Colour colour);
    void mixStroke(const StrokeStyle& stroke);
    void mixStops(std::span<const GradientStop> stops);
    void mixMesh(const Mesh& mesh);
    void mixEffect(const BackdropEffect& effect);

    uint64_t runningHash = 0;
    uint64_t calls = 0;
    // May be empty, and calling an empty std::function throws, so test it before use.
    std::function<uint64_t()> textModeProvider;
};

} // namespace zvui
