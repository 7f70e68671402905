/*
 * Loads embedded fonts into FreeType faces once, at construction, and then serves lookups over
 * them and over caches of images, blur filters, layers and panels. The cache methods take the one
 * mutex in the shared state, so calls from several threads are serialised. A cache that would pass
 * its limit is emptied whole rather than trimmed by age. Layers and panels are bounded by running
 * byte totals, which must change together with their containers; images and blur filters are
 * bounded by entry count.
 */
#include "zvui/render/SkiaTypefaceCollectionImpl.h"

#include <atomic>
#include <bit>
#include <cstring>

namespace zvui
{

namespace
{

// Each collection takes the next number, so one built at the address of a destroyed collection
// still gets a different token.
std::atomic<uint64_t> nextCollectionToken{0};

// FNV-1a over the bytes. The loop reads unsigned char so that bytes of 128 and above are not
// sign-extended before the xor.
uint64_t hashBytes(std::string_view bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}

uint64_t floatBits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

constexpr const char* tabularDigitNames[10] = {"zero.tf", "one.tf", "two.tf",   "three.tf", "four.tf",
                                               "five.tf", "six.tf", "seven.tf", "eight.tf", "nine.tf"};

} // namespace

// A collision costs only an extra comparison, because the map confirms a match with the defaulted
// operator==. Each string is reduced to one 64-bit value before it is mixed in.
uint64_t TextRunKey::hash() const
{
    uint64_t h = hashBytes(family);
    for (uint64_t v :
         {static_cast<uint64_t>(weight), static_cast<uint64_t>(pixelSize), floatBits(letterSpacing),
          static_cast<uint64_t>(tabular), floatBits(deviceScale), hashBytes(text)})
        h = combineHash(h, v);
    return h;
}

uint64_t TextImageKey::hash() const
{
    uint64_t h = hashBytes(family);
    for (uint64_t v :
         {static_cast<uint64_t>(weight), floatBits(size), floatBits(letterSpacing),
          static_cast<uint64_t>(tabular), floatBits(deviceScale), floatBits(backingScale), floatBits(offsetX),
          floatBits(offsetY), static_cast<uint64_t>(width), static_cast<uint64_t>(height), hashBytes(text),
          static_cast<uint64_t>(hAlign), static_cast<uint64_t>(vAlign), static_cast<uint64_t>(fit),
          static_cast<uint64_t>(colourInImage), static_cast<uint64_t>(maxLines),
          floatBits(minHorizontalScale), static_cast<uint64_t>(colour)})
        h = combineHash(h, v);
    return h;
}

// Hashes the pixel address, not the pixels. Pixels changed in place are therefore noticed only if
// another field, such as generation, changes too.
uint64_t ImageKey::hash() const
{
    uint64_t h = reinterpret_cast<uintptr_t>(pixels);
    for (uint64_t v : {static_cast<uint64_t>(sizeInBytes), static_cast<uint64_t>(width),
                       static_cast<uint64_t>(height), static_cast<uint64_t>(rowStride), cacheId, generation})
        h = combineHash(h, v);
    return h;
}

// The caller must hold the mutex. Family names must match exactly, and fallbackFamily is not
// consulted. With faces of 400 and 600, a request for 500 finds both at distance 100 and picks
// 400; for two faces of equal weight the earlier one stays.
std::optional<std::size_t> SkiaTypefaceCollection::Impl::findFaceLocked(std::string_view family,
                                                                        int32_t weight) const
{
    std::optional<std::size_t> best;
    int64_t bestDistance = 0;
    for (std::size_t i = 0; i < faces.size(); ++i)
    {
        if (faces[i].family != family)
            continue;
        // Widened to 64 bits so that an extreme requested weight cannot overflow the subtraction.
        const int64_t distance = std::abs(static_cast<int64_t>(faces[i].weight) - weight);
        if (!best || distance < bestDistance ||
            (distance == bestDistance && faces[i].weight < faces[*best].weight))
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

SkiaTypefaceCollection::SkiaTypefaceCollection(std::span<const jucehost::EmbeddedFont> fonts)
    : state(std::make_unique<Impl>())
{
    Impl& s = *state;
    s.token = nextCollectionToken.fetch_add(1);
    // An empty font list is not a failure: the library stays null and isReady() returns true.
    if (fonts.empty())
        return;
    if (FT_Init_FreeType(&s.library) != 0)
    {
        s.library = nullptr;
        s.failure = PaintError::TypefaceUnavailable;
        return;
    }
    // Keeps the first error only. Later fonts are still loaded, so a collection can report a
    // failure and yet hold usable faces.
    auto fail = [&s](PaintError code)
    {
        if (s.failure == PaintError::None)
            s.failure = code;
    };
    for (const jucehost::EmbeddedFont& font : fonts)
    {
        // The size limit of 2^31 keeps the cast to FT_Long below positive on platforms where long
        // has 32 bits.
        const bool accepted = !font.family.empty() && font.weight >= 1 && font.weight <= 1000 &&
                              !font.data.empty() && font.data.size() < (std::size_t{1} << 31);
        if (!accepted)
        {
            fail(PaintError::InvalidArgument);
            continue;
        }
        FT_Face face = nullptr;
        // FreeType reads from this memory without copying it, so the font data must outlive the
        // face.
        if (FT_New_Memory_Face(s.library, font.data.data(), static_cast<FT_Long>(font.data.size()), 0,
                               &face) != 0)
        {
            fail(PaintError::TypefaceUnavailable);
            continue;
        }
        TypefaceFace entry;
        entry.family = font.family;
        entry.fallbackFamily = font.fallbackFamily;
        entry.weight = font.weight;
        entry.bytes = font.data;
        entry.face = face;
        // Index 0 marks a digit without a tabular glyph; FT_Get_Name_Index also returns 0 for a
        // name it does not find.
        for (std::size_t digit = 0; digit < 10; ++digit)
            entry.tabularDigits[digit] =
                FT_HAS_GLYPH_NAMES(face) ? FT_Get_Name_Index(face, tabularDigitNames[digit]) : 0;
        s.faces.push_back(std::move(entry));
    }
}

SkiaTypefaceCollection::~SkiaTypefaceCollection()
{
    // Faces go before the library, since FT_Done_FreeType destroys any faces left and their
    // handles would then dangle.
    for (TypefaceFace& face : state->faces)
        FT_Done_Face(face.face);
    if (state->library != nullptr)
        FT_Done_FreeType(state->library);
}

bool SkiaTypefaceCollection::isReady() const
{
    return state->failure == PaintError::None;
}

PaintError SkiaTypefaceCollection::failureCode() const
{
    return state->failure;
}

uint64_t SkiaTypefaceCollection::identityToken() const
{
    return state->token;
}

std::optional<std::size_t> SkiaTypefaceCollection::findFace(std::string_view family, int32_t weight) const
{
    // The mutex is not recursive, so code that already holds it must call findFaceLocked instead.
    std::lock_guard lock(state->mutex);
    return state->findFaceLocked(family, weight);
}

ImageLookup SkiaTypefaceCollection::obtainImage(const Image& image)
{
    if (!image.isValid())
        return {{}, PaintError::InvalidArgument};
    const ImageKey key{image.pixels,    image.sizeInBytes, image.width,     image.height,
                       image.rowStride, image.cacheId,     image.generation};
    std::lock_guard lock(state->mutex);
    auto& images = state->images;
    if (auto hit = images.find(key); hit != images.end())
        return {hit->second, PaintError::None};
    // A nonzero cacheId keeps at most one entry: a new generation or size replaces the old one.
    // Images with cacheId 0 stay until the cache is cleared.
    if (image.cacheId != 0)
        std::erase_if(images, [&](const auto& entry) { return entry.first.cacheId == image.cacheId; });
    SurfaceHandle surface = makeArgbSurface(image.width, image.height);
    if (!surface)
        return {{}, PaintError::InvalidArgument};
    // Cairo requires a flush before its pixels are accessed directly, and mark_dirty after they
    // are written.
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    // Copied row by row because the two strides may differ. A row 5 pixels wide copies 20 bytes,
    // whatever padding either side has.
    for (int32_t y = 0; y < image.height; ++y)
        std::memcpy(data + static_cast<std::size_t>(y) * stride, image.pixels + y * image.rowStride,
                    static_cast<std::size_t>(image.width) * 4);
    cairo_surface_mark_dirty(surface.get());
    if (images.size() >= imageCacheLimit)
        images.clear();
    images.emplace(key, surface);
    return {surface, PaintError::None};
}

// Filters are keyed by the exact bits of sigma, so 1.0 is stored under 0x3f800000. A zero,
// negative or non-finite sigma gives a null pointer and is never stored.
std::shared_ptr<const BlurMaskFilter> SkiaTypefaceCollection::obtainBlurFilter(float sigma)
{
    const uint32_t bits = std::bit_cast<uint32_t>(sigma);
    std::lock_guard lock(state->mutex);
    auto& filters = state->blurFilters;
    if (auto hit = filters.find(bits); hit != filters.end())
        return hit->second;
    if (!std::isfinite(sigma) || sigma <= 0.0f)
        return {};
    if (filters.size() >= blurFilterLimit)
        filters.clear();
    auto filter = std::make_shared<const BlurMaskFilter>(BlurMaskFilter{sigma});
    filters.emplace(bits, filter);
    return filter;
}

std::optional<LayerEntry> SkiaTypefaceCollection::findLayer(const LayerKey& key)
{
    std::lock_guard lock(state->mutex);
    for (const auto& [entryKey, entry] : state->layers)
        if (entryKey == key)
            return entry;
    return std::nullopt;
}

// The whole key must match, geometry included. The cost is subtracted here, so a caller that puts
// the layer back through insertLayer has it counted once.
std::optional<LayerEntry> SkiaTypefaceCollection::takeLayer(const LayerKey& key)
{
    std::lock_guard lock(state->mutex);
    auto& layers = state->layers;
    for (auto it = layers.begin(); it != layers.end(); ++it)
        if (it->first == key)
        {
            LayerEntry entry = std::move(it->second);
            state->layerBytes -= entry.cost;
            layers.erase(it);
            return entry;
        }
    return std::nullopt;
}

void SkiaTypefaceCollection::insertLayer(const LayerKey& key, LayerEntry entry)
{
    std::lock_guard lock(state->mutex);
    auto& layers = state->layers;
    // Drops entries of the same id even if their geometry differs, so a resized layer does not
    // leave its old surfaces behind. This runs before the budget check, so an oversized layer
    // still evicts its predecessor.
    std::erase_if(layers,
                  [&](const auto& item)
                  {
                      if (item.first.id != key.id)
                          return false;
                      state->layerBytes -= item.second.cost;
                      return true;
                  });
    if (entry.cost > layerByteBudget)
        return;
    // With 100 MiB held, a 40 MiB layer would pass the 128 MiB budget, so the cache is emptied and
    // ends at 40 MiB.
    if (state->layerBytes + entry.cost > layerByteBudget)
    {
        layers.clear();
        state->layerBytes = 0;
    }
    state->layerBytes += entry.cost;
    layers.emplace_back(key, std::move(entry));
}

void SkiaTypefaceCollection::purgeLayerCache()
{
    std::lock_guard lock(state->mutex);
    state->layers.clear();
    state->layerBytes = 0;
}

SurfaceHandle SkiaTypefaceCollection::findPanel(const PanelKey& key)
{
    std::lock_guard lock(state->mutex);
    for (const auto& [entryKey, image] : state->panels)
        if (entryKey == key)
            return image;
    return {};
}

void SkiaTypefaceCollection::insertPanel(const PanelKey& key, SurfaceHandle image)
{
    // Four bytes per pixel, widened before multiplying. A 1920 by 1080 panel costs 8294400 bytes,
    // so 16 fit the budget and a 17th clears the cache first.
    const std::size_t cost = static_cast<std::size_t>(key.width) * static_cast<std::size_t>(key.height) * 4;
    std::lock_guard lock(state->mutex);
    if (cost > panelByteBudget)
        return;
    if (state->panelBytes + cost > panelByteBudget)
    {
        state->panels.clear();
        state->panelBytes = 0;
    }
    state->panelBytes += cost;
    state->panels.emplace_back(key, std::move(image));
}

SkiaTypefaceCollection::CacheCounts SkiaTypefaceCollection::cacheCounts() const
{
    // One lock spans all the reads, so the counts and byte totals belong to the same moment.
    std::lock_guard lock(state->mutex);
    CacheCounts counts;
    counts.images = state->images.size();
    counts.blurFilters = state->blurFilters.size();
    counts.layers = state->layers.size();
    counts.layerBytes = state->layerBytes;
    counts.panels = state->panels.size();
    counts.textRuns = state->textRuns.size();
    counts.textImages = state->textImages.size();
    counts.textImageBytes = state->textImageBytes;
    return counts;
}

} // namespace zvui
