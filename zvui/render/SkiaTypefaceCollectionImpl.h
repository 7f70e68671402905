#pragma once

#include "zvui/render/SkiaTypefaceCollection.h"
#include "zvui/render/ThreadFrontTable.h"

#include <juce_graphics/juce_graphics.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>

namespace zvui
{

struct RasterGlyph
{
    float advance = 0.0f;
    int32_t leftBearing = 0;
    int32_t topBearing = 0;
    uint32_t glyphIndex = 0;
};

struct TextRun
{
    std::vector<RasterGlyph> glyphs;
    float width = 0.0f;
    float capHeight = 0.0f;
    float lineHeight = 0.0f;
    // The advance of the text as the framework lays it out at a font height of 1 (it scales a face by its
    // ascender minus descender, not by its em), without letter spacing; the framework adds the spacing once
    // per character.
    float frameworkAdvance = 0.0f;
    std::size_t characters = 0;

    // The width the framework draws the text at: what the legibility rule compares with the box.
    float frameworkWidth(float size, float letterSpacing) const
    {
        return frameworkAdvance * size + static_cast<float>(characters) * letterSpacing;
    }
};

// A rendered text box: coverage only (tinted when drawn) or, in colour mode, premultiplied colour.
struct NativeTextMask
{
    SurfaceHandle image;
    int32_t width = 0;
    int32_t height = 0;
    bool colour = false;
};

struct TypefaceFace
{
    std::string family;
    std::string fallbackFamily;
    int32_t weight = 400;
    std::span<const uint8_t> bytes;
    FT_Face face = nullptr;
    juce::Typeface::Ptr typeface;
    int64_t pixelSize = -1;
    bool fractional = false;
    std::array<uint32_t, 10> tabularDigits{};
    std::map<std::tuple<int64_t, bool, uint32_t>, RasterGlyph> glyphs;
};

struct TextRunKey
{
    std::string family;
    int32_t weight = 0;
    int64_t pixelSize = 0;
    float letterSpacing = 0;
    uint8_t tabular = 0;
    float deviceScale = 0;
    std::string text;

    bool operator==(const TextRunKey&) const = default;
    uint64_t hash() const;
};

struct TextImageKey
{
    std::string family;
    int32_t weight = 0;
    float size = 0, letterSpacing = 0;
    uint8_t tabular = 0;
    float deviceScale = 0, backingScale = 0, offsetX = 0, offsetY = 0;
    int32_t width = 0, height = 0;
    std::string text;
    uint8_t hAlign = 0, vAlign = 0, fit = 0, colourInImage = 0;
    int32_t maxLines = 0;
    float minHorizontalScale = 0;
    uint32_t colour = 0;

    bool operator==(const TextImageKey&) const = default;
    uint64_t hash() const;
};

struct KeyHasher
{
    template <typename Key> std::size_t operator()(const Key& key) const
    {
        return static_cast<std::size_t>(key.hash());
    }
};

struct ImageKey
{
    const uint8_t* pixels = nullptr;
    std::size_t sizeInBytes = 0;
    int32_t width = 0, height = 0;
    std::size_t rowStride = 0;
    uint64_t cacheId = 0, generation = 0;

    bool operator==(const ImageKey&) const = default;
    uint64_t hash() const;
};

struct SkiaTypefaceCollection::Impl
{
    FT_Library library = nullptr;
    PaintError failure = PaintError::None;
    uint64_t token = 0;

    std::mutex mutex;
    std::vector<TypefaceFace> faces;
    std::unordered_map<TextRunKey, std::shared_ptr<const TextRun>, KeyHasher> textRuns;
    std::unordered_map<TextImageKey, std::shared_ptr<const NativeTextMask>, KeyHasher> textImages;
    std::size_t textImageBytes = 0;
    std::unordered_map<ImageKey, SurfaceHandle, KeyHasher> images;
    std::unordered_map<uint32_t, std::shared_ptr<const BlurMaskFilter>> blurFilters;
    std::vector<std::pair<LayerKey, LayerEntry>> layers;
    std::size_t layerBytes = 0;
    std::vector<std::pair<PanelKey, SurfaceHandle>> panels;
    std::size_t panelBytes = 0;

    // Under the lock.
    std::optional<std::size_t> findFaceLocked(std::string_view family, int32_t weight) const;
};

// The text operations' lookups behind drawText; defined with the text drawing.
struct TextImageResult
{
    std::shared_ptr<const NativeTextMask> mask;
    PaintError error = PaintError::None;
};

struct TextRunResult
{
    std::shared_ptr<const TextRun> run;
    PaintError error = PaintError::None;
};

TextRunResult measureText(SkiaTypefaceCollection& collection, const TextRunKey& request);

} // namespace zvui
