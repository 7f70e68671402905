/*
 * Turns a sequence of paint calls into a 64-bit hash instead of drawing. A drawing or state call
 * first folds in its own tag through begin, then its arguments through the mix helpers, which all
 * end in fold and mix64. The running hash depends on all that was folded before, so the order of
 * calls and arguments is part of the result. Equal call sequences from equal seeds and equal text
 * settings give equal hashes, which allows two paint passes to be compared without pixels.
 */
#include "zvui/core/FingerprintPaintContext.h"

#include <bit>
#include <cstring>

namespace zvui
{

namespace
{
// The ASCII text "zvuifpr1" read big-endian.
constexpr uint64_t seedSalt = 0x7a76756966707231ull;
// Added to the small call tags, so that save, tag 0x01, folds 0xC0DE000000000001 and does not look
// like an argument such as a count of 1.
constexpr uint64_t tagBase = 0xC0DE000000000000ull;

// Uses the bit pattern, not the value, so 0.0f and -0.0f hash differently. The widening to 64 bits
// is what lets callers shift the result left by 32.
uint64_t bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// Builds the number byte by byte, so neither the host's byte order nor the alignment of the data
// matters: bytes 0x01, 0x02 give 0x0201. The count must not exceed 8, or the shift would reach the
// width of the type.
uint64_t readLittleEndian(const uint8_t* bytes, std::size_t count)
{
    uint64_t value = 0;
    for (std::size_t index = 0; index < count; ++index)
        value |= static_cast<uint64_t>(bytes[index]) << (8 * index);
    return value;
}
} // namespace

// The finishing step of the SplitMix64 generator. Each step can be reversed, so different inputs
// give different outputs, and zero stays zero.
uint64_t FingerprintPaintContext::mix64(uint64_t z)
{
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ull;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebull;
    z ^= z >> 31;
    return z;
}

// Different seed inputs give different starting hashes, since both the xor and mix64 are
// reversible. The text mode callback may be empty; otherwise drawText calls it each time.
FingerprintPaintContext::FingerprintPaintContext(uint64_t seedInput, std::function<uint64_t()> textMode)
    : runningHash(mix64(seedInput ^ seedSalt)), textModeProvider(std::move(textMode))
{
}

// Combines the value with shifted copies of the old hash, then scrambles the sum; unsigned
// overflow simply wraps. From the same state, two different values cannot give the same new hash.
// Changing this formula, or the order of folds in a caller, changes the fingerprints.
void FingerprintPaintContext::fold(uint64_t value)
{
    uint64_t h = runningHash;
    h ^= value + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    runningHash = mix64(h);
}

// Must come before the arguments, so that calls with the same arguments still differ: fillRect and
// fillEllipse are told apart by this tag alone. It also counts the call.
void FingerprintPaintContext::begin(uint64_t tag)
{
    ++calls;
    fold(tagBase + tag);
}

void FingerprintPaintContext::mixFloat(float value)
{
    fold(bits(value));
}

// One fold carries both coordinates, x in the upper 32 bits and y in the lower, so swapping
// unequal ones changes the value.
void FingerprintPaintContext::mixPoint(Point point)
{
    fold((bits(point.x) << 32) | bits(point.y));
}

// The halves do not overlap, so the addition does the same as the bitwise or in mixPoint.
void FingerprintPaintContext::mixRect(const Rect& rect)
{
    fold((bits(rect.x) << 32) + bits(rect.y));
    fold((bits(rect.width) << 32) + bits(rect.height));
}

// Packs the four channels as ARGB: opaque blue becomes 0xff0000ff.
void FingerprintPaintContext::mixColour(Colour colour)
{
    fold(static_cast<uint64_t>(colour.alpha()) << 24 | static_cast<uint64_t>(colour.red()) << 16 |
         static_cast<uint64_t>(colour.green()) << 8 | colour.blue());
}

void FingerprintPaintContext::mixStroke(const StrokeStyle& stroke)
{
    fold(bits(stroke.width));
    fold(bits(stroke.miterLimit));
    // Each field gets bits of its own, with the exact width flag in the lowest one.
    fold(static_cast<uint64_t>(stroke.cap) << 16 | static_cast<uint64_t>(stroke.join) << 8 |
         (stroke.exactWidth ? 1u : 0u));
}

void FingerprintPaintContext::mixStops(std::span<const GradientStop> stops)
{
    // The count comes first, so that the end of the list is fixed and later folds cannot pass for
    // further stops.
    fold(stops.size());
    for (const GradientStop& stop : stops)
    {
        fold(bits(stop.position));
        mixColour(stop.colour);
    }
}

// Hashes the geometry and the fill rule but not the path's id, so a path rebuilt with the same
// elements gives the same result. The fill rule sits above the low 32 bits that hold the verb
// count.
void FingerprintPaintContext::mixPath(const Path& path)
{
    const auto verbs = path.verbs();
    fold(static_cast<uint64_t>(verbs.size()) | static_cast<uint64_t>(path.fillRule()) << 32);
    for (const PathVerb& verb : verbs)
    {
        fold((static_cast<uint64_t>(verb.kind) << 8) + verb.pointCount);
        // Limits reading to three points, the number a cubic needs, while the fold above still
        // takes the stated count unchanged.
        const uint8_t count = verb.pointCount < 3 ? verb.pointCount : 3;
        for (uint8_t index = 0; index < count; ++index)
            mixPoint(verb.points[index]);
    }
}

void FingerprintPaintContext::mixImage(const Image& image)
{
    // The casts through uint32_t keep a negative size from spreading its sign bits into the other
    // half.
    fold((static_cast<uint64_t>(static_cast<uint32_t>(image.width)) << 32) +
         static_cast<uint32_t>(image.height));
    fold(image.rowStride);
    // An image without a cache id is hashed by its pixels, with null pixels counting as no bytes.
    // With an id the pixels are not read, so a change to them shows only if the generation, or
    // another folded field, changes too.
    if (image.cacheId == 0)
        mixBytes(image.pixels, image.pixels != nullptr ? image.sizeInBytes : 0);
    else
    {
        fold(image.cacheId);
        fold(image.generation);
    }
}

// Folds the length, then whole 8-byte words, then the rest padded with zeros. Eleven bytes give
// the length 11, one word and a 3-byte tail. The length separates {1} from {1, 0}, whose padded
// tails are equal.
void FingerprintPaintContext::mixBytes(const void* data, std::size_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    fold(length);
    std::size_t offset = 0;
    for (; offset + 8 <= length; offset += 8)
        fold(readLittleEndian(bytes + offset, 8));
    // A final word is folded even when nothing is left over. With length 0 the data is not
    // touched, so a null pointer is allowed then.
    fold(length > offset ? readLittleEndian(bytes + offset, length - offset) : 0);
}

void FingerprintPaintContext::mixMesh(const Mesh& mesh)
{
    fold(mesh.vertices.size());
    for (const MeshVertex& vertex : mesh.vertices)
    {
        mixPoint(vertex.position);
        mixColour(vertex.colour);
    }
    // The indices are hashed as raw memory, four 16-bit indices to a word, so this part follows
    // the host's byte order.
    mixBytes(mesh.indices.data(), mesh.indices.size() * sizeof(uint16_t));
}

void FingerprintPaintContext::mixEffect(const BackdropEffect& effect)
{
    mixFloat(effect.blurSigma);
    mixFloat(effect.saturation);
    mixFloat(effect.brightness);
    mixFloat(effect.scaleX);
    mixFloat(effect.scaleY);
    fold(bits(effect.rasterScale));
    fold(static_cast<uint64_t>(effect.colourFilterKind) << 16 | static_cast<uint64_t>(effect.blurKind) << 8 |
         (effect.mitchellResample ? 1u : 0u));
}

void FingerprintPaintContext::save()
{
    begin(0x01);
}

void FingerprintPaintContext::restore()
{
    begin(0x02);
}

void FingerprintPaintContext::translate(Point offset)
{
    begin(0x03);
    mixPoint(offset);
}

void FingerprintPaintContext::scale(Point factors)
{
    begin(0x04);
    mixPoint(factors);
}

void FingerprintPaintContext::rotate(float radians)
{
    begin(0x05);
    mixFloat(radians);
}

// Passes through rotate, so it counts as one call and matches a rotate by the same radians. A
// begin of its own would count the call twice.
void FingerprintPaintContext::rotateDegrees(float degrees)
{
    rotate(degrees * radiansPerDegree);
}

void FingerprintPaintContext::applyOpacity(float alpha)
{
    begin(0x06);
    mixFloat(alpha);
}

void FingerprintPaintContext::clipRect(const Rect& rect)
{
    begin(0x07);
    mixRect(rect);
}

void FingerprintPaintContext::clipPath(const Path& path)
{
    begin(0x08);
    mixPath(path);
}

// Answers that nothing can be skipped, so a painter that asks first still issues its calls. The
// question itself is neither counted nor folded.
bool FingerprintPaintContext::quickReject(const Rect&)
{
    return false;
}

void FingerprintPaintContext::fillRect(const Rect& rect, Colour colour)
{
    begin(0x0A);
    mixRect(rect);
    mixColour(colour);
}

void FingerprintPaintContext::strokeRect(const Rect& rect, Colour colour, const StrokeStyle& stroke)
{
    begin(0x0B);
    mixRect(rect);
    mixColour(colour);
    mixStroke(stroke);
}

void FingerprintPaintContext::fillRoundedRect(const Rect& rect, float radius, Colour colour)
{
    begin(0x0C);
    mixRect(rect);
    mixFloat(radius);
    mixColour(colour);
}

void FingerprintPaintContext::strokeRoundedRect(const Rect& rect, float radius, Colour colour,
                                                const StrokeStyle& stroke)
{
    begin(0x0D);
    mixRect(rect);
    mixFloat(radius);
    mixColour(colour);
    mixStroke(stroke);
}

void FingerprintPaintContext::fillEllipse(const Rect& rect, Colour colour)
{
    begin(0x0E);
    mixRect(rect);
    mixColour(colour);
}

void FingerprintPaintContext::fillBlurredEllipse(const Rect& rect, Colour colour, float blurSigma)
{
    begin(0x0F);
    mixRect(rect);
    mixColour(colour);
    mixFloat(blurSigma);
}

void FingerprintPaintContext::strokeEllipse(const Rect& rect, Colour colour, const StrokeStyle& stroke)
{
    begin(0x10);
    mixRect(rect);
    mixColour(colour);
    mixStroke(stroke);
}

void FingerprintPaintContext::drawLine(Point from, Point to, Colour colour, const StrokeStyle& stroke)
{
    begin(0x11);
    mixPoint(from);
    mixPoint(to);
    mixColour(colour);
    mixStroke(stroke);
}

void FingerprintPaintContext::fillPath(const Path& path, Colour colour)
{
    begin(0x12);
    mixPath(path);
    mixColour(colour);
}

void FingerprintPaintContext::fillBlurredPath(const Path& path, Colour colour, float blurSigma)
{
    begin(0x13);
    mixPath(path);
    mixColour(colour);
    mixFloat(blurSigma);
}

// Has a tag of its own, so it differs from fillPathLinearStops even when two stops describe the
// same gradient.
void FingerprintPaintContext::fillPathLinear(const Path& path, Point start, Point end, Colour startColour,
                                             Colour endColour)
{
    begin(0x14);
    mixPath(path);
    mixPoint(start);
    mixPoint(end);
    mixColour(startColour);
    mixColour(endColour);
}

void FingerprintPaintContext::fillPathLinearStops(const Path& path, Point start, Point end,
                                                  std::span<const GradientStop> stops)
{
    begin(0x15);
    mixPath(path);
    mixPoint(start);
    mixPoint(end);
    mixStops(stops);
}

void FingerprintPaintContext::fillPathRadial(const Path& path, Point centre, float radius, Colour innerColour,
                                             Colour outerColour)
{
    begin(0x16);
    mixPath(path);
    mixPoint(centre);
    mixFloat(radius);
    mixColour(innerColour);
    mixColour(outerColour);
}

void FingerprintPaintContext::strokePathLinear(const Path& path, Point start, Point end, Colour startColour,
                                               Colour endColour, const StrokeStyle& stroke)
{
    begin(0x17);
    mixPath(path);
    mixPoint(start);
    mixPoint(end);
    mixColour(startColour);
    mixColour(endColour);
    mixStroke(stroke);
}

void FingerprintPaintContext::fillPathGradient(const Path& path, const Gradient& gradient)
{
    begin(0x18);
    mixPath(path);
    // The kind and all the geometry are folded whatever the kind is, so a changed radius alters
    // the hash for every gradient.
    fold(gradient.kind);
    mixPoint(gradient.start);
    mixPoint(gradient.end);
    mixFloat(gradient.radius);
    mixStops(gradient.stops);
}

void FingerprintPaintContext::fillPathLinearColours(const Path& path, Point start, Point end,
                                                    std::span<const Colour> colours,
                                                    std::span<const float> positions, uint8_t dither)
{
    // Tags need only be unique, not in the order of the methods.
    begin(0x26);
    mixPath(path);
    mixPoint(start);
    mixPoint(end);
    fold(colours.size());
    for (Colour colour : colours)
        mixColour(colour);
    // Colours and positions carry separate counts, as the two spans may differ in length; without
    // them a value could move from one list to the other unnoticed.
    fold(positions.size());
    for (float position : positions)
        mixFloat(position);
    fold(dither);
}

void FingerprintPaintContext::strokePath(const Path& path, Colour colour, const StrokeStyle& stroke)
{
    begin(0x19);
    mixPath(path);
    mixColour(colour);
    mixStroke(stroke);
}

void FingerprintPaintContext::strokeArc(Point centre, float radius, float startAngle, float sweepAngle,
                                        Colour colour, const StrokeStyle& stroke)
{
    begin(0x1A);
    mixPoint(centre);
    mixFloat(radius);
    // Angles are folded as given, so two arcs that look alike but start a full turn apart hash
    // differently.
    mixFloat(startAngle);
    mixFloat(sweepAngle);
    mixColour(colour);
    mixStroke(stroke);
}

void FingerprintPaintContext::drawMesh(const Mesh& mesh)
{
    begin(0x1B);
    mixMesh(mesh);
}

void FingerprintPaintContext::drawMeshLinear(const Mesh& mesh, Point start, Point end,
                                             std::span<const GradientStop> stops)
{
    begin(0x1C);
    mixMesh(mesh);
    mixPoint(start);
    mixPoint(end);
    mixStops(stops);
}

void FingerprintPaintContext::drawImage(const Rect& destination, const Image& image)
{
    begin(0x1D);
    mixRect(destination);
    mixImage(image);
}

void FingerprintPaintContext::drawImageRect(const Rect& destination, const Image& image, const Rect& source,
                                            uint8_t sampling, float alpha)
{
    begin(0x1E);
    mixRect(destination);
    mixImage(image);
    mixRect(source);
    fold(sampling);
    mixFloat(alpha);
}

void FingerprintPaintContext::fillTiledImage(const Rect& rect, const Image& tile, float tileSize)
{
    begin(0x1F);
    mixRect(rect);
    mixImage(tile);
    mixFloat(tileSize);
}

void FingerprintPaintContext::fillTexturedPanel(const Rect& rect, float cornerRadius, Colour top,
                                                Colour bottom, const Image& texture, float textureSize)
{
    begin(0x20);
    mixRect(rect);
    mixFloat(cornerRadius);
    mixColour(top);
    mixColour(bottom);
    mixImage(texture);
    mixFloat(textureSize);
}

// The painter is not run. Its content counts only through the cache id and generation, so a caller
// must change one of them for new content to show in the hash.
void FingerprintPaintContext::paintCached(uint64_t cacheId, uint64_t generation, const Rect& bounds,
                                          bool opaque, const Painter&)
{
    begin(0x21);
    fold(cacheId);
    fold(generation);
    mixRect(bounds);
    fold(opaque ? 1u : 0u);
}

// As with paintCached, the painter is ignored; the effect and the outset are folded because they
// are not covered by the id and generation.
void FingerprintPaintContext::paintFrosted(uint64_t cacheId, uint64_t generation, const Rect& bounds,
                                           float cornerRadius, const BackdropEffect& effect, const Painter&,
                                           float outset)
{
    begin(0x22);
    fold(cacheId);
    fold(generation);
    mixRect(bounds);
    mixFloat(cornerRadius);
    mixEffect(effect);
    mixFloat(outset);
}

uint64_t FingerprintPaintContext::beginBackdropLayer(const Rect& bounds, float cornerRadius,
                                                     const BackdropEffect& effect)
{
    begin(0x23);
    mixRect(bounds);
    mixFloat(cornerRadius);
    mixEffect(effect);
    // The hash so far serves as the layer's return value, so it repeats when the same calls
    // repeat. What is painted up to endLayer is folded like other calls.
    return runningHash;
}

void FingerprintPaintContext::endLayer()
{
    begin(0x24);
}

void FingerprintPaintContext::drawText(std::string_view utf8, const Rect& box, const Font& font,
                                       Colour colour, const TextOptions& options)
{
    begin(0x25);
    mixBytes(utf8.data(), utf8.size());
    mixRect(box);
    // A null family folds nothing, while an empty name still folds its length. The name must end
    // in a null character for strlen.
    if (font.family != nullptr)
        mixBytes(font.family, std::strlen(font.family));
    mixFloat(font.size);
    fold(static_cast<uint32_t>(font.weight));
    mixFloat(font.letterSpacing);
    // The fitting flag is inverted: its bit, 4, is set when the flag is off. All three off gives
    // 4, and all three on gives 2 + 1 = 3.
    fold((font.firstFlag ? 2u : 0u) + (font.typefaceFlag ? 1u : 0u) + (font.fittingFlag ? 0u : 4u));
    mixColour(colour);
    fold((static_cast<uint64_t>(options.horizontalAlignment) << 24) +
         (static_cast<uint64_t>(options.verticalAlignment) << 16) +
         (static_cast<uint64_t>(options.fitMode) << 8) + options.renderFlag);
    fold(static_cast<uint32_t>(options.maximumLines));
    mixFloat(options.minimumHorizontalScale);
    // These settings are not arguments of the call, yet they are folded, so changing them changes
    // the fingerprint of otherwise equal text.
    const TextLegibility& legibility = textLegibility();
    mixFloat(legibility.minPixelSize);
    mixFloat(legibility.maxScale);
    fold(legibility.off ? 1u : 0u);
    // Asked anew for each text call, so a mode that changes between two calls shows up from the
    // second one on.
    if (textModeProvider)
        fold(textModeProvider());
}

} // namespace zvui
