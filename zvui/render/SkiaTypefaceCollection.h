#pragma once

#include "zvui/core/PaintRecords.h"
#include "zvui/render/CairoHandles.h"
#include "zvui/render/EmbeddedInterFonts.h"
#include "zvui/render/PaintError.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace zvui
{

// A blur of one sigma (drawing units) applied to coverage masks; scaled by the canvas transform when used.
struct BlurMaskFilter
{
    float sigma = 0.0f;
};

struct LayerKey
{
    uint64_t id = 0;
    int32_t width = 0;
    int32_t height = 0;
    float x = 0, y = 0, boundsWidth = 0, boundsHeight = 0;
    float scaleX = 0, scaleY = 0;
    float offsetX = 0, offsetY = 0;
    float backingScale = 0;
    uint8_t opaque = 0;

    bool operator==(const LayerKey&) const = default;
};

struct LayerEntry
{
    SurfaceHandle image;
    uint64_t stamp = 0;
    std::size_t cost = 0;
    SurfaceHandle contentSurface; // frosted layers keep both surfaces for reuse
    SurfaceHandle resultSurface;
};

struct PanelKey
{
    int32_t width = 0, height = 0;
    float x = 0, y = 0, panelWidth = 0, panelHeight = 0;
    float radius = 0, insetX = 0, insetY = 0;
    uint32_t top = 0, bottom = 0;
    const uint8_t* texturePixels = nullptr;
    std::size_t textureBytes = 0;
    int32_t textureWidth = 0, textureHeight = 0;
    std::size_t textureStride = 0;
    uint64_t textureCacheId = 0, textureGeneration = 0;
    float tileWidth = 0, tileHeight = 0, phaseX = 0, phaseY = 0;

    bool operator==(const PanelKey&) const = default;
};

struct ImageLookup
{
    SurfaceHandle surface;
    PaintError error = PaintError::None;
};

// The fonts of one back end and every cache its paint contexts share. All maps sit behind one mutex;
// the per-thread front tables in front of them are tagged with identityToken().
class SkiaTypefaceCollection
{
  public:
    static constexpr std::size_t imageCacheLimit = 32;
    static constexpr std::size_t blurFilterLimit = 32;
    static constexpr std::size_t textRunLimit = 1024;
    static constexpr std::size_t textImageLimit = 1024;
    static constexpr std::size_t textImageByteBudget = 64u << 20;
    static constexpr std::size_t layerByteBudget = 128u << 20;
    static constexpr std::size_t panelByteBudget = 128u << 20;

    explicit SkiaTypefaceCollection(std::span<const jucehost::EmbeddedFont> fonts);
    ~SkiaTypefaceCollection();
    SkiaTypefaceCollection(const SkiaTypefaceCollection&) = delete;
    SkiaTypefaceCollection& operator=(const SkiaTypefaceCollection&) = delete;

    bool isReady() const;
    PaintError failureCode() const;
    uint64_t identityToken() const;

    // Index of the face of that family nearest in weight (the lighter on a tie), or none.
    std::optional<std::size_t> findFace(std::string_view family, int32_t weight) const;

    ImageLookup obtainImage(const Image& image);
    std::shared_ptr<const BlurMaskFilter> obtainBlurFilter(float sigma);

    std::optional<LayerEntry> findLayer(const LayerKey& key);
    // Removes the entry of that key and hands it back (its surfaces may be reused).
    std::optional<LayerEntry> takeLayer(const LayerKey& key);
    void insertLayer(const LayerKey& key, LayerEntry entry);
    void purgeLayerCache();
    SurfaceHandle findPanel(const PanelKey& key);
    void insertPanel(const PanelKey& key, SurfaceHandle image);

    struct CacheCounts
    {
        std::size_t images = 0, blurFilters = 0, layers = 0, layerBytes = 0, panels = 0, textRuns = 0,
                    textImages = 0, textImageBytes = 0;
    };
    CacheCounts cacheCounts() const;

    struct Impl;
    Impl& impl() { return *state; }

  private:
    std::unique_ptr<Impl> state;
};

} // namespace zvui
