#pragma once

#include "zvui/core/PaintContext.h"
#include "zvui/render/CairoHandles.h"
#include "zvui/render/PaintError.h"
#include "zvui/render/SkiaTypefaceCollection.h"

#include <cairo.h>

#include <memory>
#include <unordered_map>
#include <vector>

namespace zvui
{

// The paint interface drawn for real on a Cairo context. Every argument is checked first: a bad call draws
// nothing and keeps the first error, so the back end can fail the frame without blanking it. One thread at a
// time; the collection is shared by every context of a back end.
class SkiaPaintContext final : public PaintContext
{
  public:
    // The canvas is not owned; it is returned to its state at construction when the context ends.
    SkiaPaintContext(cairo_t* canvas, SkiaTypefaceCollection& collection, float backingScale);
    ~SkiaPaintContext() override;
    SkiaPaintContext(const SkiaPaintContext&) = delete;
    SkiaPaintContext& operator=(const SkiaPaintContext&) = delete;

    bool isOk() const;
    bool isBalanced() const;
    PaintError error() const { return firstError; }
    float backingScale() const { return scaleOfBacking; }
    // Canvas saves (plain and layer) this context holds open beyond the canvas's state at construction.
    std::size_t openCanvasSaves() const;
    // Mesh patterns built by this context; a cached mesh drawn again unchanged builds none.
    uint64_t meshesBuilt() const { return meshBuilds; }

    void save() override;
    void restore() override;
    void translate(Point offset) override;
    void scale(Point factors) override;
    void rotate(float radians) override;
    void rotateDegrees(float degrees) override;
    void applyOpacity(float alpha) override;
    void clipRect(const Rect& rect) override;
    void clipPath(const Path& path) override;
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
    void paintCached(uint64_t cacheId, uint64_t generation, const Rect& bounds, bool opaque,
                     const Painter& painter) override;
    void paintFrosted(uint64_t cacheId, uint64_t generation, const Rect& bounds, float cornerRadius,
                      const BackdropEffect& effect, const Painter& backdrop, float outset) override;
    uint64_t beginBackdropLayer(const Rect& bounds, float cornerRadius,
                                const BackdropEffect& effect) override;
    void endLayer() override;
    void drawText(std::string_view utf8, const Rect& box, const Font& font, Colour colour,
                  const TextOptions& options) override;

    // Snaps to whole device pixels at backing scale s (left unchanged when s is within 0.001 of 1).
    static Rect snapRect(const Rect& rect, float backingScale);

  private:
    enum class SaveKind : uint8_t
    {
        Plain = 0,
        Backdrop = 1,
    };
    struct SaveEntry
    {
        SaveKind kind = SaveKind::Plain;
        std::vector<float> layerAlphas; // one translucent group per applyOpacity at this level
        Rect backdropBounds;            // backdrop entries: the outline the layer is composited through
        float backdropRadius = 0.0f;
    };

    void fail(PaintError code);
    bool check(bool valid);
    void closeEntry(SaveEntry& entry);
    void setColour(Colour colour);
    void applyStroke(const StrokeStyle& stroke);
    void strokeCurrentPath(const StrokeStyle& stroke);
    void appendRect(const Rect& rect);
    void appendRoundedRect(const Rect& rect, float radius);
    void appendEllipse(const Rect& rect);
    bool appendPath(const Path& path);
    void fillWithPattern(cairo_pattern_t* pattern);
    void fillBlurredCurrentPath(Colour colour, float sigma);
    void drawSurfaceAtWholePixel(cairo_surface_t* image, double deviceX, double deviceY, cairo_operator_t op);
    bool axisAligned(double& scaleX, double& scaleY) const;
    Point deviceOrigin(const Rect& rect) const;
    // Paints the subtree into an offscreen context at the given scale and sub-pixel offset, clipped to the
    // area; false where the nested painting failed (recorded here) or left its states unbalanced.
    bool paintOffscreen(cairo_t* offscreen, const Rect& area, double scaleX, double scaleY, float offsetX,
                        float offsetY, const Painter& painter);
    bool drawMeshInto(const Mesh& mesh, cairo_pattern_t* gradient);
    // The mesh's pattern, from the mesh cache when its id and spans are unchanged; null when Cairo refuses it.
    cairo_pattern_t* obtainMeshPattern(const Mesh& mesh);

    struct PatternDeleter
    {
        void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
    };
    struct CachedMesh
    {
        const MeshVertex* vertices = nullptr;
        std::size_t vertexCount = 0;
        const uint16_t* indices = nullptr;
        std::size_t indexCount = 0;
        std::unique_ptr<cairo_pattern_t, PatternDeleter> pattern;
    };

    cairo_t* canvas;
    SkiaTypefaceCollection& collection;
    float scaleOfBacking = 1.0f;
    PaintError firstError = PaintError::None;
    std::vector<SaveEntry> saveStack;
    bool unbalanced = false;
    std::unordered_map<uint64_t, CachedMesh> meshCache;
    std::unique_ptr<cairo_pattern_t, PatternDeleter> uncachedMesh;
    uint64_t meshBuilds = 0;
};

} // namespace zvui
