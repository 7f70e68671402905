// Text of the paint context: legibility, the rendered text image and its whole-pixel blit.
#include "zvui/render/SkiaPaintContext.h"

#include "zvui/render/SkiaTypefaceCollectionImpl.h"
#include "zvui/render/TabularDigits.h"
#include "zvui/render/Utf8.h"

#include FT_ADVANCES_H
#include FT_GLYPH_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zvui
{

namespace
{

// This name skips the collection's faces only when the colour is drawn into the image; in mask
// mode it is looked up like any other family.
constexpr std::string_view defaultSansFamily = "__juce_default_sans__";

// These tables are asked before the collection's lock is taken, so text this thread has recently
// used can be found without waiting. The collection's token goes with each lookup, since one
// thread may serve several collections.
thread_local ThreadFrontTable<TextImageKey, NativeTextMask> threadTextImages;
thread_local ThreadFrontTable<TextRunKey, TextRun> threadTextRuns;

// Narrowing a double such as 0.99999999 to float gives exactly 1, which obtainTextImage refuses as
// an offset. Clamping to this value keeps the fraction below 1.
float largestBelowOne()
{
    return std::nextafter(1.0f, 0.0f);
}

// Face resolution with the one-step fallback for code points the face lacks. Under the lock.
std::optional<std::size_t> resolveFace(SkiaTypefaceCollection::Impl& impl, std::string_view family,
                                       int32_t weight, const std::vector<char32_t>& codePoints)
{
    // The choice is made for the whole text: one missing character moves all of it to the fallback
    // face. The fallback is not checked for coverage itself, and if its family cannot be found the
    // first face is kept.
    auto face = impl.findFaceLocked(family, weight);
    if (!face)
        return std::nullopt;
    const TypefaceFace& found = impl.faces[*face];
    if (found.fallbackFamily.empty())
        return face;
    for (char32_t c : codePoints)
        if (FT_Get_Char_Index(found.face, c) == 0)
        {
            if (auto fallback = impl.findFaceLocked(found.fallbackFamily, weight))
                return fallback;
            break;
        }
    return face;
}

// Sizes are whole pixels, or 64ths of a pixel when fractional is set. At 72 dots per inch a point
// equals a pixel, so 1248 means 19.5 pixels. The recorded size must match the FreeType face, so
// all resizing has to go through here or the early return would leave a wrong size active.
bool setFaceSize(TypefaceFace& face, int64_t pixelSize, bool fractional)
{
    if (face.pixelSize == pixelSize && face.fractional == fractional)
        return true;
    const FT_Error error = fractional
                               ? FT_Set_Char_Size(face.face, 0, static_cast<FT_F26Dot6>(pixelSize), 72, 72)
                               : FT_Set_Pixel_Sizes(face.face, 0, static_cast<FT_UInt>(pixelSize));
    if (error != 0)
        return false;
    face.pixelSize = pixelSize;
    face.fractional = fractional;
    return true;
}

// Returns nothing if the face lacks the character or FreeType fails to load it. A cached glyph is
// returned without touching the face's size, so callers that next read size-dependent data must
// call setFaceSize themselves.
std::optional<RasterGlyph> glyphFor(TypefaceFace& face, char32_t codePoint, bool tabular, int64_t pixelSize,
                                    bool fractional)
{
    uint32_t index = FT_Get_Char_Index(face.face, codePoint);
    if (tabular && codePoint >= U'0' && codePoint <= U'9' && face.tabularDigits[codePoint - U'0'] != 0)
        index = face.tabularDigits[codePoint - U'0'];
    if (index == 0)
        return std::nullopt;
    // The fractional flag belongs in the key because the same number means different sizes: 64 is
    // 64 pixels without it and 1 pixel with it.
    const auto key = std::make_tuple(pixelSize, fractional, index);
    if (auto hit = face.glyphs.find(key); hit != face.glyphs.end())
        return hit->second;
    if (!setFaceSize(face, pixelSize, fractional) || FT_Load_Glyph(face.face, index, FT_LOAD_RENDER) != 0)
        return std::nullopt;
    const FT_GlyphSlot slot = face.face->glyph;
    // FreeType reuses the slot at the next load, so the numbers are copied out now. The advance is
    // in 64ths of a pixel: 832 becomes 13.
    RasterGlyph glyph{static_cast<float>(slot->advance.x) / 64.0f, slot->bitmap_left, slot->bitmap_top,
                      index};
    face.glyphs.emplace(key, glyph);
    return glyph;
}

juce::Justification justificationFor(const TextOptions& options)
{
    int flags = 0;
    flags |= options.horizontalAlignment == 0   ? juce::Justification::left
             : options.horizontalAlignment == 2 ? juce::Justification::right
                                                : juce::Justification::horizontallyCentred;
    // Both 2 and 3 align to the bottom; values other than 0, 2 and 3 centre the text vertically.
    flags |= options.verticalAlignment == 0 ? juce::Justification::top
             : (options.verticalAlignment == 2 || options.verticalAlignment == 3)
                 ? juce::Justification::bottom
                 : juce::Justification::verticallyCentred;
    return juce::Justification(flags);
}

struct TextImageRequest
{
    TextImageKey key;
    Rect box;
    TextOptions options;
};

// Looks in this thread's table, then under the lock in the shared map, and only then renders. The
// lock is held through rendering, so threads that miss wait for each other but do not draw the
// same image twice. An empty result without an error means there is nothing to draw.
TextImageResult obtainTextImage(SkiaTypefaceCollection& collection, TextImageRequest request)
{
    TextImageKey& key = request.key;
    const Rect& box = request.box;
    if (!box.isValid() || !std::isfinite(key.deviceScale) || key.deviceScale <= 0 ||
        !std::isfinite(key.backingScale) || key.backingScale <= 0 || !std::isfinite(key.offsetX) ||
        !std::isfinite(key.offsetY) || key.offsetX < 0 || key.offsetX >= 1 || key.offsetY < 0 ||
        key.offsetY >= 1)
        return {{}, PaintError::InvalidArgument};
    // Size zero draws nothing, but malformed UTF-8 is still reported.
    if (key.size == 0.0f)
        return {{}, decodeUtf8(key.text) ? PaintError::None : PaintError::InvalidArgument};
    // The sub-pixel offset is part of the size, since it pushes the text to the right and down: a
    // box 100.2 wide at scale 2 with offset 0.5 needs ceil(200.9) = 201 columns.
    const double w = std::max(1.0, std::ceil(static_cast<double>(box.width) * key.deviceScale + key.offsetX));
    const double h =
        std::max(1.0, std::ceil(static_cast<double>(box.height) * key.deviceScale + key.offsetY));
    // The area limit is the tighter one for large images: 4096 by 4096 is just allowed, while
    // 16384 by 4096 passes both side limits and is refused by area.
    if (w > 16384 || h > 4096 || w * h > 16777216.0)
        return {{}, PaintError::TextFailed};
    key.width = static_cast<int32_t>(w);
    key.height = static_cast<int32_t>(h);
    // Text is laid out in backing pixels and scaled to device pixels when drawn, so line breaks
    // and fitting do not change while the canvas is zoomed.
    const float e = key.backingScale;
    const int bw = std::max(1, static_cast<int>(std::lround(box.width * e)));
    const int bh = std::max(1, static_cast<int>(std::lround(box.height * e)));
    // A mask holds coverage only, so its colour is left out of the key and the same text in red
    // and in blue shares one image.
    if (key.colourInImage != 1)
        key.colour = 0;

    // The hash has to follow the changes to width, height and colour above, or equal requests
    // would hash differently.
    const uint64_t hash = key.hash();
    SkiaTypefaceCollection::Impl& impl = collection.impl();
    if (auto hit = threadTextImages.find(impl.token, hash, key))
        return {hit, PaintError::None};
    std::lock_guard lock(impl.mutex);
    if (auto hit = impl.textImages.find(key); hit != impl.textImages.end())
    {
        threadTextImages.insert(impl.token, hash, key, hit->second);
        return {hit->second, PaintError::None};
    }
    // Decoding waits until both lookups have missed. Malformed text never gets this far into the
    // caches, because entries are stored only after it succeeds.
    const auto codePoints = decodeUtf8(key.text);
    if (!codePoints)
        return {{}, PaintError::InvalidArgument};
    if (codePoints->empty())
        return {};

    const bool colourMode = key.colourInImage == 1;
    juce::Font font;
    if (colourMode && key.family == defaultSansFamily)
        font = juce::Font(juce::Font::getDefaultSansSerifFontName(), e * key.size, juce::Font::plain);
    else
    {
        const auto faceIndex = resolveFace(impl, key.family, key.weight, *codePoints);
        if (!faceIndex)
            return {{}, PaintError::UnknownFamily};
        TypefaceFace& face = impl.faces[*faceIndex];
        // Created on first use and kept on the face, under the lock that guards it.
        if (face.typeface == nullptr)
            face.typeface = juce::Typeface::createSystemTypefaceFor(face.bytes.data(), face.bytes.size());
        if (face.typeface == nullptr)
            return {{}, PaintError::TypefaceUnavailable};
        font = juce::Font(face.typeface).withHeight(e * key.size);
    }
    // The framework takes extra spacing as a fraction of the font height: 0.5 units at size 10
    // becomes 0.05, which stays right at any backing scale.
    if (key.size > 0.0f)
        font.setExtraKerningFactor(key.letterSpacing / key.size);

    // A software image keeps its pixels in plain memory with the byte order that the copy further
    // down relies on.
    juce::Image image(juce::Image::ARGB, key.width, key.height, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        // Mask mode draws black on opaque white, so darkness can be read back as coverage. Colour
        // mode keeps the transparent background.
        if (!colourMode)
            g.fillAll(juce::Colours::white);
        // Scale comes first and the offset second, so the offset stays in device pixels. At
        // backing scale 2 and device scale 3 the layout is enlarged by 1.5.
        g.addTransform(
            juce::AffineTransform::scale(key.deviceScale / e).translated(key.offsetX, key.offsetY));
        g.setFont(font);
        g.setColour(colourMode ? juce::Colour(Colour(key.colour).toFramework()) : juce::Colours::black);
        const juce::Justification justification = justificationFor(request.options);
        juce::String text = juce::String::fromUTF8(key.text.data(), static_cast<int>(key.text.size()));
        const bool tabular = key.tabular != 0 && hasDigits(text);
        const auto widthOf = [&](const juce::String& line)
        { return tabular ? tabularWidth(font, line) : font.getStringWidthFloat(line); };
        // Widths are compared in backing pixels, the units of both font and bw. Characters are
        // dropped from the end until the rest fits together with the ellipsis; if none fits, the
        // ellipsis stands alone.
        if (key.fit == 1 && widthOf(text) > static_cast<float>(bw))
        {
            const juce::String ellipsis = juce::String::charToString(static_cast<juce::juce_wchar>(0x2026));
            while (text.isNotEmpty() && widthOf(text + ellipsis) > static_cast<float>(bw))
                text = text.dropLastCharacters(1);
            text += ellipsis;
        }
        // Colour mode aligns within the exact scaled box, mask mode within the box rounded to
        // whole backing pixels.
        const juce::Rectangle<float> area = colourMode
                                                ? juce::Rectangle<float>(0, 0, e * box.width, e * box.height)
                                                : juce::Rectangle<int>(0, 0, bw, bh).toFloat();
        // A text that fits on one line is drawn there as the fitted drawing would; one that must be squeezed
        // or broken keeps the framework's own fitting, digits and all.
        if (key.fit == 2 && tabular && !text.containsAnyOf("\r\n") &&
            tabularWidth(font, text.trim()) <= static_cast<float>(bw))
            drawTabularLine(g, font, text.trim(), juce::Rectangle<int>(0, 0, bw, bh).toFloat(),
                            justification);
        else if (key.fit == 2)
            g.drawFittedText(text, 0, 0, bw, bh, justification, std::max(1, key.maxLines),
                             key.minHorizontalScale);
        else if (tabular)
            drawTabularLine(g, font, text, area, justification);
        else if (colourMode)
            g.drawText(text, area, justification, false);
        else
            g.drawText(text, juce::Rectangle<int>(0, 0, bw, bh), justification, false);
    }

    auto mask = std::make_shared<NativeTextMask>();
    mask->width = key.width;
    mask->height = key.height;
    mask->colour = colourMode;
    // A mask needs one byte per pixel, a coloured image four.
    mask->image = adoptSurface(cairo_image_surface_create(colourMode ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_A8,
                                                          key.width, key.height));
    if (!mask->image)
        return {{}, PaintError::TextFailed};
    {
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
        // Cairo requires a flush before its pixels are touched directly, and the dirty mark
        // afterwards so that it does not go on using older contents.
        cairo_surface_flush(mask->image.get());
        unsigned char* out = cairo_image_surface_get_data(mask->image.get());
        const int stride = cairo_image_surface_get_stride(mask->image.get());
        for (int y = 0; y < key.height; ++y)
        {
            const uint8_t* row = pixels.getLinePointer(y);
            // Rows are copied one by one because the two images may pad their rows differently.
            unsigned char* target = out + static_cast<std::size_t>(y) * stride;
            if (colourMode)
            {
                // Both sides are premultiplied blue, green, red, alpha in memory.
                std::memcpy(target, row, static_cast<std::size_t>(key.width) * 4);
                continue;
            }
            for (int x = 0; x < key.width; ++x)
            {
                // Black on white makes the colour channels fall as coverage rises, so red alone is
                // enough: 155 gives 100.
                const int red = row[x * pixels.pixelStride + 2];
                int alpha = 255 - red;
                // Near-empty and near-full coverage is snapped to the ends: 5 becomes 0 and 249
                // becomes 255, while 100 is kept.
                alpha = alpha <= 8 ? 0 : (alpha >= 247 ? 255 : alpha);
                target[x] = static_cast<unsigned char>(alpha);
            }
        }
        cairo_surface_mark_dirty(mask->image.get());
    }
    const std::size_t bytes = static_cast<std::size_t>(cairo_image_surface_get_stride(mask->image.get())) *
                              static_cast<std::size_t>(key.height);
    // A full cache is emptied as a whole rather than entry by entry. Images still in use survive
    // through their shared pointers. The byte count must be reset with the map, or the budget
    // would stay used up.
    if (impl.textImages.size() >= SkiaTypefaceCollection::textImageLimit ||
        impl.textImageBytes + bytes > SkiaTypefaceCollection::textImageByteBudget)
    {
        impl.textImages.clear();
        impl.textImageBytes = 0;
    }
    std::shared_ptr<const NativeTextMask> shared = mask;
    impl.textImages.emplace(key, shared);
    impl.textImageBytes += bytes;
    threadTextImages.insert(impl.token, hash, key, shared);
    return {shared, PaintError::None};
}

} // namespace

// Measures a text in two ways at once: from the rendered glyphs at the requested pixel size, and
// from unhinted font units as the framework lays it out. drawText uses the second, through
// frameworkWidth. Lookup follows the same order as for images: thread table, lock, shared map,
// then the work.
TextRunResult measureText(SkiaTypefaceCollection& collection, const TextRunKey& request)
{
    if (request.pixelSize == 0)
        return {decodeUtf8(request.text) ? std::make_shared<const TextRun>() : nullptr,
                decodeUtf8(request.text) ? PaintError::None : PaintError::InvalidArgument};
    SkiaTypefaceCollection::Impl& impl = collection.impl();
    const uint64_t hash = request.hash();
    if (auto hit = threadTextRuns.find(impl.token, hash, request))
        return {hit, PaintError::None};
    std::lock_guard lock(impl.mutex);
    if (auto hit = impl.textRuns.find(request); hit != impl.textRuns.end())
    {
        threadTextRuns.insert(impl.token, hash, request, hit->second);
        return {hit->second, PaintError::None};
    }
    const auto codePoints = decodeUtf8(request.text);
    if (!codePoints)
        return {{}, PaintError::InvalidArgument};
    const auto faceIndex = resolveFace(impl, request.family, request.weight, *codePoints);
    if (!faceIndex)
        return {{}, PaintError::UnknownFamily};
    TypefaceFace& face = impl.faces[*faceIndex];
    const float d = request.deviceScale;
    // Must agree with how the caller chose the unit of pixelSize; drawText applies the same test.
    // A scale of 2.0005 counts as whole, 1.5 as fractional.
    const bool fractional = std::fabs(d - std::round(d)) > 0.001f;
    if (!setFaceSize(face, request.pixelSize, fractional))
        return {{}, PaintError::TextFailed};
    auto run = std::make_shared<TextRun>();
    const bool kerning = FT_HAS_KERNING(face.face);
    // The framework's layout: unhinted advances in font units, the plain glyph of each character, pair
    // kerning unscaled, all over the face's ascender minus descender. Tabular digits are drawn there in
    // cells of the widest digit's advance, with no kerning after them.
    const auto plainAdvance = [&](uint32_t index)
    {
        // A glyph whose advance cannot be read counts as zero width and does not fail the run.
        FT_Fixed units = 0;
        return FT_Get_Advance(face.face, index, FT_LOAD_NO_SCALE, &units) == 0 ? static_cast<double>(units)
                                                                               : 0.0;
    };
    const auto isDigit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
    // With tabular digits every digit takes the width of the widest: if 1 is 400 units and 8 is
    // 560, the text 18 takes 1120.
    double digitCell = 0.0;
    if (request.tabular != 0)
        for (char32_t digit = U'0'; digit <= U'9'; ++digit)
            digitCell = std::max(digitCell, plainAdvance(FT_Get_Char_Index(face.face, digit)));
    double frameworkUnits = 0.0;
    uint32_t previousPlain = 0;
    for (std::size_t i = 0; i < codePoints->size(); ++i)
    {
        auto glyph = glyphFor(face, (*codePoints)[i], request.tabular != 0, request.pixelSize, fractional);
        if (!glyph)
            return {{}, PaintError::TextFailed};
        // Framework widths use the character's ordinary glyph, while the run above may hold a
        // tabular one, so the two indices are kept apart.
        const uint32_t plain = FT_Get_Char_Index(face.face, (*codePoints)[i]);
        const bool cell = request.tabular != 0 && isDigit((*codePoints)[i]);
        frameworkUnits += cell ? digitCell : plainAdvance(plain);
        if (kerning && i > 0 && !(request.tabular != 0 && isDigit((*codePoints)[i - 1])))
        {
            FT_Vector pair{};
            if (FT_Get_Kerning(face.face, previousPlain, plain, FT_KERNING_UNSCALED, &pair) == 0)
                frameworkUnits += static_cast<double>(pair.x);
        }
        previousPlain = plain;
        // Spacing and kerning lie between glyphs, so three characters get two gaps and a single
        // one gets none.
        if (i > 0)
        {
            float extra = request.letterSpacing;
            if (kerning)
            {
                FT_Vector delta{};
                // The glyph may have come from the cache and left the face at another size; this
                // kerning is scaled to the active size, so the size is set again first.
                setFaceSize(face, request.pixelSize, fractional);
                FT_Get_Kerning(face.face, run->glyphs.back().glyphIndex, glyph->glyphIndex,
                               FT_KERNING_DEFAULT, &delta);
                // Converts from 64ths of a device pixel to units before scaling: -64 at a device
                // scale of 2 is -0.5.
                extra += static_cast<float>(delta.x) / (64.0f * d);
            }
            run->glyphs.back().advance += extra;
            run->width += extra;
        }
        run->width += glyph->advance / d;
        run->glyphs.push_back(*glyph);
    }
    const double frameworkHeight = static_cast<double>(face.face->ascender - face.face->descender);
    // Dividing by the face's height makes the advance independent of size: 3000 units over a
    // height of 1200 give 2.5. A face without a positive height gives 0.
    run->frameworkAdvance = frameworkHeight > 0.0 ? static_cast<float>(frameworkUnits / frameworkHeight) : 0.0f;
    run->characters = codePoints->size();
    // Capital height is read from the top of a rendered T; in a face without that letter it keeps
    // its default.
    if (auto capital = glyphFor(face, U'T', false, request.pixelSize, fractional))
        run->capHeight = static_cast<float>(capital->topBearing) / d;
    // Line metrics belong to the active size, which the T above may have left untouched if it was
    // cached. The shift drops the 64ths, leaving whole pixels.
    setFaceSize(face, request.pixelSize, fractional);
    run->lineHeight = static_cast<float>(face.face->size->metrics.height >> 6) / d;
    if (impl.textRuns.size() >= SkiaTypefaceCollection::textRunLimit)
        impl.textRuns.clear();
    std::shared_ptr<const TextRun> shared = run;
    impl.textRuns.emplace(request, shared);
    threadTextRuns.insert(impl.token, hash, request, shared);
    return {shared, PaintError::None};
}

// Chooses the final size, obtains the text as an image, and places that image on the canvas.
// Errors from the image step are recorded on the context like argument errors.
void SkiaPaintContext::drawText(std::string_view utf8, const Rect& box, const Font& font, Colour colour,
                                const TextOptions& options)
{
    if (!check(box.isValid() && font.family != nullptr && font.family[0] != '\0' &&
               std::isfinite(font.size) && font.size >= 0.0f && font.weight >= 1 && font.weight <= 1000 &&
               std::isfinite(font.letterSpacing) && options.maximumLines >= 1 &&
               std::isfinite(options.minimumHorizontalScale) && options.minimumHorizontalScale >= 0.0f &&
               options.minimumHorizontalScale <= 1.0f))
        return;
    if (utf8.empty() || box.isEmpty())
        return;
    uint8_t fit = options.fitMode;
    // Fitting to the box needs the font's consent as well; without its flag the text is drawn as
    // in mode 0.
    if (fit == 2 && font.fittingFlag == 0)
        fit = 0;

    cairo_matrix_t m;
    cairo_get_matrix(canvas, &m);
    // Takes the longer of the two transformed unit vectors, so rotation does not matter: a quarter
    // turn at scale 2 has xx = 0 and yx = 2, and still gives 2.
    const double deviceScale = std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
    if (!check(std::isfinite(deviceScale) && deviceScale > 0.0))
        return;
    const float d = static_cast<float>(deviceScale);
    const Rect snapped = snapRect(box, scaleOfBacking);

    float size = font.size;
    float letterSpacing = font.letterSpacing;
    const TextLegibility& legibility = textLegibility();
    // Enlarges text that would come out smaller than the legible minimum, but only as far as its
    // box allows.
    if (!legibility.off && legibility.minPixelSize > 0.0f && legibility.maxScale > 1.0f &&
        legibility.minPixelSize > d * size)
    {
        float width = 0.0f;
        const bool fractional = std::fabs(d - std::round(d)) > 0.001f;
        const int64_t pixelSize = std::max<int64_t>(0, std::llround(size * d * (fractional ? 64.0f : 1.0f)));
        TextRunResult measured = measureText(collection, {font.family, font.weight, pixelSize, letterSpacing,
                                                          font.typefaceFlag, d, std::string(utf8)});
        // A failed measurement is not recorded as an error here. The width stays 0, which merely
        // removes the width limit below, and the image step reports what it finds itself.
        if (measured.run)
            width = measured.run->frameworkWidth(size, letterSpacing);
        const bool hasInkBelow = utf8.find_first_of("gjpqy(),;[]{}|_@$Q") != std::string_view::npos;
        // Text with none of these characters is taken to need only 0.76 of its size in height,
        // which leaves it more room to grow.
        const float ink = hasInkBelow ? 1.0f : 0.76f;
        // The smallest limit wins. At scale 1, size 10 with a minimum of 12 asks for 1.2; a text
        // 90 wide in a 99 wide box lowers that to 1.1.
        float factor = std::min(legibility.maxScale, legibility.minPixelSize / (d * size));
        if (width > 0.0f)
            factor = std::min(factor, snapped.width / width);
        factor = std::min(factor, snapped.height / (ink * size));
        // Text that already overflows its box gives a factor below 1; this keeps the step from
        // ever shrinking it.
        factor = std::max(factor, 1.0f);
        if (factor > 1.0f)
        {
            size *= factor;
            // Spacing grows with the size so that the proportions of the text stay the same.
            letterSpacing *= factor;
        }
    }

    const bool aligned = m.xx > 0 && std::fabs(m.yx) <= 0.001 && m.yy > 0 && std::fabs(m.xy) <= 0.001;
    double deviceX = snapped.x, deviceY = snapped.y;
    cairo_user_to_device(canvas, &deviceX, &deviceY);
    float fx = 0.0f, fy = 0.0f;
    if (aligned)
    {
        // The fraction is rendered into the image so that the image can sit on a whole pixel:
        // device position 10.25 gives an offset of 0.25 and placement at 10. Other matrices keep
        // offset 0 and rely on filtering.
        fx = std::clamp(static_cast<float>(deviceX - std::floor(deviceX)), 0.0f, largestBelowOne());
        fy = std::clamp(static_cast<float>(deviceY - std::floor(deviceY)), 0.0f, largestBelowOne());
    }
    TextImageRequest request;
    // The two zeros are the image's width and height, which obtainTextImage fills in from the box
    // before looking the key up.
    request.key = {font.family,
                   font.weight,
                   size,
                   letterSpacing,
                   font.typefaceFlag,
                   d,
                   scaleOfBacking,
                   fx,
                   fy,
                   0,
                   0,
                   std::string(utf8),
                   options.horizontalAlignment,
                   options.verticalAlignment,
                   fit,
                   options.renderFlag,
                   options.maximumLines,
                   options.minimumHorizontalScale,
                   colour.value};
    request.box = snapped;
    request.options = options;
    const TextImageResult result = obtainTextImage(collection, std::move(request));
    if (result.error != PaintError::None)
        return fail(result.error);
    if (!result.mask)
        return;

    const NativeTextMask& mask = *result.mask;
    cairo_save(canvas);
    cairo_new_path(canvas);
    // The clip is set while the canvas still has its own matrix. Cairo keeps it in device space,
    // so the identity matrix set below does not move it.
    appendRect(snapped);
    cairo_set_antialias(canvas, CAIRO_ANTIALIAS_NONE);
    cairo_clip(canvas);
    setColour(options.renderFlag == 1 ? Colour(0xffffffffu) : colour);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask.image.get());
    cairo_matrix_t placement;
    if (aligned)
    {
        // Must come before the pattern is used, because Cairo ties a pattern to the matrix in
        // force at that moment.
        cairo_identity_matrix(canvas);
        cairo_matrix_init_translate(&placement, -std::floor(deviceX), -std::floor(deviceY));
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    }
    else
    {
        // Maps user space to image pixels, with the translation acting first: a point 4 units
        // right of the box's edge at scale 2 reads column 8.
        cairo_matrix_init_scale(&placement, d, d);
        cairo_matrix_translate(&placement, -snapped.x, -snapped.y);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    }
    cairo_pattern_set_matrix(pattern, &placement);
    // A coloured image is painted with its own colours, replacing the source set above; a mask
    // lets that source through in proportion to its coverage.
    if (mask.colour)
    {
        cairo_set_source(canvas, pattern);
        cairo_paint(canvas);
    }
    else
        cairo_mask(canvas, pattern);
    cairo_pattern_destroy(pattern);
    cairo_restore(canvas);
}

} // namespace zvui
