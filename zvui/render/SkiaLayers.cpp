// Offscreen layers of the paint context: cached subtrees, frosted subtrees, backdrop layers, glass panels.
#include "zvui/render/SkiaPaintContext.h"

#include "zvui/render/ThreadFrontTable.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zvui
{

namespace
{

// Gives the part above the floor, so 10.25 yields 0.25 and -0.25 yields 0.75. For a tiny negative
// value the subtraction can round up to exactly 1, which the clamp turns into the largest float
// below 1 to keep the result in [0, 1).
float subPixel(float value)
{
    const float fraction = value - std::floor(value);
    return std::clamp(fraction, 0.0f, std::nextafter(1.0f, 0.0f));
}

// Collects the geometry a layer's pixels depend on. The generation is left out on purpose: it is
// compared as the entry's stamp, so new content is looked up under the same key as the old.
LayerKey layerKey(uint64_t cacheId, int32_t width, int32_t height, const Rect& area, double scaleX, double scaleY,
                  float offsetX, float offsetY, float backingScale, bool opaque)
{
    return {cacheId,
            width,
            height,
            area.x,
            area.y,
            area.width,
            area.height,
            static_cast<float>(scaleX),
            static_cast<float>(scaleY),
            offsetX,
            offsetY,
            backingScale,
            static_cast<uint8_t>(opaque ? 1 : 0)};
}

// The finite test also rejects NaN. Scales must be above zero because frostPixels divides by them.
bool effectValid(const BackdropEffect& e)
{
    auto nonNegative = [](float v) { return std::isfinite(v) && v >= 0.0f; };
    return nonNegative(e.blurSigma) && nonNegative(e.saturation) && nonNegative(e.brightness) &&
           std::isfinite(e.scaleX) && e.scaleX > 0.0f && std::isfinite(e.scaleY) && e.scaleY > 0.0f;
}

void adjustColour(ArgbPixels& pixels, const BackdropEffect& effect)
{
    // Neutral settings leave the pixels untouched and save a pass over the image.
    if (effect.saturation == 1.0f && effect.brightness == 1.0f)
        return;
    if (effect.colourFilterKind == 1)
        applyHsvAdjustment(pixels, effect.saturation, effect.brightness);
    else
        applyColourMatrix(pixels, effect.saturation, effect.brightness);
}

void blur(ArgbPixels& pixels, const BackdropEffect& effect, float sigmaX, float sigmaY)
{
    if (effect.blurKind == 1)
    {
        // For this kind the sigma is rounded and used as the tent radius: 2.4 becomes radius 2,
        // with weights 1, 2, 3, 2, 1 over 9. A value of 0.4 becomes radius 0, a single weight that
        // leaves the axis alone.
        const auto horizontal = tentKernel(static_cast<int32_t>(std::max(0.0f, std::round(sigmaX))));
        const auto vertical = tentKernel(static_cast<int32_t>(std::max(0.0f, std::round(sigmaY))));
        convolve(pixels, horizontal, vertical, EdgeMode::Clamp);
        return;
    }
    convolve(pixels, gaussianKernel(sigmaX), gaussianKernel(sigmaY), EdgeMode::Clamp);
}

// The frosted filter chain: optional downscale (box pre-filter first when cubic), blur, colour, upscale back.
ArgbPixels frostPixels(const ArgbPixels& content, const BackdropEffect& effect, float blurX, float blurY,
                       bool centred)
{
    const bool downscaled = effect.scaleX != 1.0f || effect.scaleY != 1.0f;
    const ResampleFilter filter =
        effect.mitchellResample == 1 ? ResampleFilter::Cubic : ResampleFilter::Linear;
    const int32_t width = content.width, height = content.height;
    float p = effect.scaleX, q = effect.scaleY;
    float targetWidth = p * static_cast<float>(width), targetHeight = q * static_cast<float>(height);
    // The linear path rounds the reduced size up and the cubic path rounds it to nearest: 101
    // pixels at scale 0.25 are 25.25, giving 26 or 25. Both keep at least one pixel.
    int32_t tw = std::max(1, static_cast<int32_t>(std::ceil(targetWidth)));
    int32_t th = std::max(1, static_cast<int32_t>(std::ceil(targetHeight)));
    AxisScale down{p, q, 0.0f, 0.0f};
    if (effect.mitchellResample == 1)
    {
        tw = std::max(static_cast<int32_t>(std::lround(targetWidth)), 1);
        th = std::max(static_cast<int32_t>(std::lround(targetHeight)), 1);
        if (centred)
        {
            // The scale is refitted so that the outermost pixel centres of both images coincide.
            // For 101 to 25 pixels, p is 24 / 100 = 0.24 and the offset 0.38, so position 0.5 maps
            // to 0.5 and 24.5 maps to 100.5. With one pixel on either side the requested scale
            // stays, since the quotient would be zero or divide by zero.
            if (width > 1 && tw > 1)
                p = static_cast<float>(tw - 1) / static_cast<float>(width - 1);
            if (height > 1 && th > 1)
                q = static_cast<float>(th - 1) / static_cast<float>(height - 1);
            down = {p, q, (1.0f - p) / 2.0f, (1.0f - q) / 2.0f};
        }
    }
    ArgbPixels working = content;
    if (downscaled)
    {
        // Averages over the span of source pixels that merge into one, four pixels at scale 0.25,
        // before the cubic filter samples them. An axis that is not reduced gets an empty kernel
        // and is left alone.
        if (effect.mitchellResample == 1)
            convolve(working, boxKernel(1.0f / effect.scaleX), boxKernel(1.0f / effect.scaleY),
                     EdgeMode::Clamp);
        working = resample(working, tw, th, down, filter);
    }
    // Blur and colour run on the reduced image, so the sigma counts reduced pixels: at scale 0.5 a
    // sigma of 4 spreads over about 8 pixels of the final image.
    blur(working, effect, blurX, blurY);
    adjustColour(working, effect);
    if (downscaled)
    {
        // The exact inverse of the downscale. It is derived from the mapping in down and not from
        // the effect, because the centred case may have altered scale and offset; otherwise the
        // result would shift against the content.
        const AxisScale up{1.0f / down.scaleX, 1.0f / down.scaleY, -down.offsetX / down.scaleX,
                           -down.offsetY / down.scaleY};
        working = resample(working, width, height, up, filter);
    }
    return working;
}

// Folds the generation, the effect settings, the radius and the outset into one number, so a
// change to one of them makes paintFrosted redraw the layer under the same key. Floats are hashed
// by their bits, so even the smallest change counts.
uint64_t frostStamp(uint64_t generation, const BackdropEffect& e, float radius, float outset)
{
    uint64_t h = combineHash(0x51ed27u, generation);
    for (float v :
         {e.blurSigma, e.saturation, e.brightness, e.scaleX, e.scaleY, e.rasterScale, radius, outset})
        h = combineHash(h, std::bit_cast<uint32_t>(v));
    for (uint8_t v : {e.mitchellResample, e.blurKind, e.colourFilterKind})
        h = combineHash(h, v);
    return h;
}

void roundedRectPath(cairo_t* context, double x, double y, double width, double height, double radiusX,
                     double radiusY)
{
    // Radii are capped at half the side, so opposite corners meet at most in the middle and the
    // path cannot cross itself.
    radiusX = std::min(radiusX, width / 2.0);
    radiusY = std::min(radiusY, height / 2.0);
    cairo_new_path(context);
    if (radiusX <= 0.0 || radiusY <= 0.0)
    {
        cairo_rectangle(context, x, y, width, height);
        return;
    }
    // The usual distance of the control points, as a share of the radius, for a Bézier curve that
    // approximates a quarter circle.
    constexpr double k = 0.5522848;
    const double r = x + width, b = y + height;
    cairo_move_to(context, x + radiusX, y);
    cairo_line_to(context, r - radiusX, y);
    cairo_curve_to(context, r - radiusX + radiusX * k, y, r, y + radiusY - radiusY * k, r, y + radiusY);
    cairo_line_to(context, r, b - radiusY);
    cairo_curve_to(context, r, b - radiusY + radiusY * k, r - radiusX + radiusX * k, b, r - radiusX, b);
    cairo_line_to(context, x + radiusX, b);
    cairo_curve_to(context, x + radiusX - radiusX * k, b, x, b - radiusY + radiusY * k, x, b - radiusY);
    cairo_line_to(context, x, y + radiusY);
    cairo_curve_to(context, x, y + radiusY - radiusY * k, x + radiusX - radiusX * k, y, x + radiusX, y);
    cairo_close_path(context);
}

void addColourStop(cairo_pattern_t* pattern, double offset, Colour colour)
{
    cairo_pattern_add_color_stop_rgba(pattern, offset, colour.red() / 255.0, colour.green() / 255.0,
                                      colour.blue() / 255.0, colour.alpha() / 255.0);
}

} // namespace

// Runs the painter on another surface so that a point lands at offset + scale × (point - area
// origin): with area.x 10, scale 2 and offset 0.25, x = 12 lands at 4.25. On false the caller must
// drop the surface, as its content may be incomplete.
bool SkiaPaintContext::paintOffscreen(cairo_t* offscreen, const Rect& area, double scaleX, double scaleY,
                                      float offsetX, float offsetY, const Painter& painter)
{
    // Cairo applies the last transform to a point first, so this offset, set before the scale,
    // stays in surface pixels.
    cairo_translate(offscreen, offsetX, offsetY);
    cairo_scale(offscreen, scaleX, scaleY);
    cairo_translate(offscreen, -area.x, -area.y);
    cairo_rectangle(offscreen, area.x, area.y, area.width, area.height);
    // The clip gets hard edges, so border pixels are not faded by partial coverage. Antialiasing
    // is then switched back on for the painter.
    cairo_set_antialias(offscreen, CAIRO_ANTIALIAS_NONE);
    cairo_clip(offscreen);
    cairo_set_antialias(offscreen, CAIRO_ANTIALIAS_DEFAULT);
    SkiaPaintContext nested(offscreen, collection, scaleOfBacking);
    nested.setTextLegibility(textLegibility());
    painter(nested);
    if (!nested.isOk())
    {
        // Errors inside the nested context would be lost with it, so they are passed to this one.
        // A failed state without a code is reported as InvalidArgument.
        fail(nested.error() != PaintError::None ? nested.error() : PaintError::InvalidArgument);
        return false;
    }
    return nested.isBalanced();
}

// Paints the subtree into a surface once and draws that surface again as long as the key and the
// generation match. When a layer is not possible, the painter runs directly on this context, so
// the content still appears.
void SkiaPaintContext::paintCached(uint64_t cacheId, uint64_t generation, const Rect& bounds, bool opaque,
                                   const Painter& painter)
{
    if (!check(cacheId != 0 && bounds.isValid() && static_cast<bool>(painter)))
        return;
    if (bounds.isEmpty() || quickReject(bounds))
        return;
    double sx = 0, sy = 0;
    const Rect snapped = snapRect(bounds, scaleOfBacking);
    const Point origin = deviceOrigin(snapped);
    // The layer keeps the fraction of its device origin within itself, so it can be placed on
    // whole pixels without resampling. An origin at 10.25 is painted 0.25 into the layer.
    const float fx = subPixel(origin.x), fy = subPixel(origin.y);
    const bool aligned = axisAligned(sx, sy);
    // The fraction can push content into one more pixel: 10 units at scale 1 with fraction 0.25
    // need 11.
    const double w = std::max(1.0, std::ceil(snapped.width * sx + fx));
    const double h = std::max(1.0, std::ceil(snapped.height * sy + fy));
    // The area limit applies besides the side limit: 8192 × 4096 just fits, and at four bytes a
    // pixel that is 128 MiB.
    if (!aligned || !(w <= 16384) || !(h <= 16384) || w * h > 33554432.0)
        return painter(*this);
    const int32_t width = static_cast<int32_t>(w), height = static_cast<int32_t>(h);
    const LayerKey key = layerKey(cacheId, width, height, snapped, sx, sy, fx, fy, scaleOfBacking, opaque);
    // SOURCE replaces the pixels beneath instead of blending, so a painter declared opaque has to
    // cover its whole area; gaps would overwrite the canvas with transparency.
    const cairo_operator_t blend = opaque ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER;
    if (auto entry = collection.findLayer(key); entry && entry->stamp == generation)
        return drawSurfaceAtWholePixel(entry->image.get(), origin.x, origin.y, blend);

    SurfaceHandle surface = makeArgbSurface(width, height);
    if (!check(static_cast<bool>(surface)))
        return;
    {
        // The inner scope ends the drawing context before the surface is flushed and stored.
        ContextHandle offscreen(cairo_create(surface.get()));
        if (!paintOffscreen(offscreen.get(), snapped, sx, sy, fx, fy, painter))
            return;
    }
    cairo_surface_flush(surface.get());
    // The two empty handles are the scratch surfaces that only paintFrosted fills.
    collection.insertLayer(key, {surface, generation, static_cast<std::size_t>(width) * height * 4, {}, {}});
    drawSurfaceAtWholePixel(surface.get(), origin.x, origin.y, blend);
}

// Paints the subtree into a content surface, filters it, cuts it to the rounded outline and caches
// a copy of the result. Rotated or oversized content is painted directly, without the effect.
void SkiaPaintContext::paintFrosted(uint64_t cacheId, uint64_t generation, const Rect& bounds,
                                    float cornerRadius, const BackdropEffect& effect, const Painter& painter,
                                    float outset)
{
    auto nonNegative = [](float v) { return std::isfinite(v) && v >= 0.0f; };
    if (!check(cacheId != 0 && bounds.isValid() && static_cast<bool>(painter) && nonNegative(cornerRadius) &&
               effectValid(effect) && nonNegative(outset) && nonNegative(effect.rasterScale)))
        return;
    if (bounds.isEmpty())
        return;
    const Rect snapped = snapRect(bounds, scaleOfBacking);
    if (quickReject(snapped))
        return;
    // Content is painted beyond the bounds by the outset, so the blur near the edge draws on what
    // lies there. The result is cut back to the snapped bounds later.
    const Rect outer = snapRect(
        {bounds.x - outset, bounds.y - outset, bounds.width + 2 * outset, bounds.height + 2 * outset},
        scaleOfBacking);
    double sx = 0, sy = 0;
    const bool aligned = axisAligned(sx, sy);
    // A positive raster scale fixes the layer's resolution whatever the canvas scale. The result
    // is then resampled when drawn, which is why the sub-pixel fractions below are zero in that
    // case.
    const double rx = effect.rasterScale > 0.0f ? effect.rasterScale : sx;
    const double ry = effect.rasterScale > 0.0f ? effect.rasterScale : sy;
    if (!aligned || !std::isfinite(rx) || !std::isfinite(ry) || rx <= 0 || ry <= 0)
        return painter(*this);
    const Point origin = deviceOrigin(outer);
    const float fx = effect.rasterScale > 0.0f ? 0.0f : subPixel(origin.x);
    const float fy = effect.rasterScale > 0.0f ? 0.0f : subPixel(origin.y);
    const double w = std::max(1.0, std::ceil(outer.width * rx + fx));
    const double h = std::max(1.0, std::ceil(outer.height * ry + fy));
    // A third of paintCached's area limit, because an entry holds three surfaces: content, result
    // and image.
    if (!(w <= 16384) || !(h <= 16384) || w * h > 11184810.0)
        return painter(*this);
    const int32_t width = static_cast<int32_t>(w), height = static_cast<int32_t>(h);
    const LayerKey key = layerKey(cacheId, width, height, outer, rx, ry, fx, fy, scaleOfBacking, false);
    const uint64_t stamp = frostStamp(generation, effect, cornerRadius, outset);

    // At the canvas's own resolution the image already has its rounded corners and is laid down as
    // it is. With a raster scale it is stretched, and the outline is cut here at canvas resolution
    // so the corners stay sharp.
    auto drawResult = [&](cairo_surface_t* result)
    {
        if (effect.rasterScale <= 0.0f)
            return drawSurfaceAtWholePixel(result, origin.x, origin.y, CAIRO_OPERATOR_OVER);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(result);
        // Repeats the edge pixels, so filtering at the border does not mix in transparency.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_BEST);
        cairo_matrix_t local;
        // A pattern matrix maps user space to image pixels: with outer.x 10 and rx 2, x = 15
        // samples column 10.
        cairo_matrix_init_scale(&local, rx, ry);
        cairo_matrix_translate(&local, -outer.x, -outer.y);
        cairo_pattern_set_matrix(pattern, &local);
        roundedRectPath(canvas, snapped.x, snapped.y, snapped.width, snapped.height, cornerRadius,
                        cornerRadius);
        cairo_set_source(canvas, pattern);
        cairo_set_antialias(canvas, CAIRO_ANTIALIAS_DEFAULT);
        cairo_fill(canvas);
        cairo_pattern_destroy(pattern);
    };

    SurfaceHandle contentSurface, resultSurface;
    if (auto entry = collection.findLayer(key))
    {
        if (entry->stamp == stamp)
            return drawResult(entry->image.get());
        // The key matches but the stamp does not, so the old scratch surfaces are reused. Their
        // size fits because width and height are part of the key.
        if (auto stale = collection.takeLayer(key))
        {
            contentSurface = stale->contentSurface;
            resultSurface = stale->resultSurface;
        }
    }
    if (!contentSurface)
        contentSurface = makeArgbSurface(width, height);
    if (!resultSurface)
        resultSurface = makeArgbSurface(width, height);
    if (!check(contentSurface && resultSurface))
        return;
    {
        ContextHandle offscreen(cairo_create(contentSurface.get()));
        // A reused surface still holds the previous content, which would show through wherever the
        // painter leaves gaps.
        cairo_set_operator(offscreen.get(), CAIRO_OPERATOR_CLEAR);
        cairo_paint(offscreen.get());
        cairo_set_operator(offscreen.get(), CAIRO_OPERATOR_OVER);
        if (!paintOffscreen(offscreen.get(), outer, rx, ry, fx, fy, painter))
            return;
    }
    const ArgbPixels content = readArgbPixels(contentSurface.get());
    // The sigma is given in user units and scaled to layer pixels: 4 at scale 2 becomes 8.
    const ArgbPixels filtered = frostPixels(content, effect, static_cast<float>(rx * effect.blurSigma),
                                            static_cast<float>(ry * effect.blurSigma), true);
    SurfaceHandle filteredSurface = surfaceFromPixels(filtered);
    if (!check(static_cast<bool>(filteredSurface)))
        return;
    {
        ContextHandle result(cairo_create(resultSurface.get()));
        cairo_set_operator(result.get(), CAIRO_OPERATOR_CLEAR);
        cairo_paint(result.get());
        cairo_set_operator(result.get(), CAIRO_OPERATOR_OVER);
        if (effect.rasterScale <= 0.0f)
        {
            // The outline is moved in by the distance between outer and snapped bounds: an outset
            // of 8 units at scale 2 puts it about 16 pixels plus the fraction into the layer.
            roundedRectPath(result.get(), (snapped.x - outer.x) * rx + fx, (snapped.y - outer.y) * ry + fy,
                            snapped.width * rx, snapped.height * ry, cornerRadius * rx, cornerRadius * ry);
            cairo_clip(result.get());
        }
        cairo_set_source_surface(result.get(), filteredSurface.get(), 0, 0);
        cairo_paint(result.get());
    }
    cairo_surface_flush(resultSurface.get());
    // The cached image is a copy, so reusing the result surface next time cannot change what was drawn.
    SurfaceHandle image = surfaceFromPixels(readArgbPixels(resultSurface.get()));
    if (!image)
        return;
    // Twelve bytes a pixel account for the image and the two scratch surfaces kept with it.
    collection.insertLayer(
        key, {image, stamp, static_cast<std::size_t>(width) * height * 12, contentSurface, resultSurface});
    drawResult(image.get());
}

// Redirects drawing into a group that starts with what lies beneath, until endLayer closes it.
// Returns the new depth of the save stack, which is at least 1, so 0 means that no layer was
// opened.
uint64_t SkiaPaintContext::beginBackdropLayer(const Rect& bounds, float cornerRadius,
                                              const BackdropEffect& effect)
{
    if (!check(bounds.isValid() && std::isfinite(cornerRadius) && cornerRadius >= 0.0f &&
               effectValid(effect)))
        return 0;
    const Rect snapped = snapRect(bounds, scaleOfBacking);
    const bool filtered = effect.blurSigma != 0.0f || effect.saturation != 1.0f ||
                          effect.brightness != 1.0f || effect.scaleX != 1.0f || effect.scaleY != 1.0f;
    // The layer starts as a copy of what lies beneath it, in device pixels, filtered when asked. The copy is
    // not clipped to the rounded outline: the outline is applied once, when the layer is composited, so that
    // its anti-aliased edge is not applied twice.
    cairo_save(canvas);
    // The outline is set as a clip just to measure it: the extents, read under the identity
    // matrix, are in device pixels and take the existing clip into account. The restore then
    // removes this clip again.
    cairo_new_path(canvas);
    appendRoundedRect(snapped, cornerRadius);
    cairo_set_antialias(canvas, CAIRO_ANTIALIAS_DEFAULT);
    cairo_clip(canvas);
    double left, top, right, bottom;
    cairo_identity_matrix(canvas);
    cairo_clip_extents(canvas, &left, &top, &right, &bottom);
    cairo_restore(canvas);
    // This second save stays open when the method returns, along with the group and the stack
    // entry.
    cairo_save(canvas);
    // Rounds outwards to whole pixels, so 10.3 to 20.2 becomes 10 to 21 and partly covered edges
    // are included.
    left = std::floor(left), top = std::floor(top), right = std::ceil(right), bottom = std::ceil(bottom);
    SurfaceHandle beneath;
    // With an empty clip or a side over 16384 no copy is made, and the group starts out
    // transparent.
    if (right > left && bottom > top && right - left <= 16384 && bottom - top <= 16384)
    {
        beneath = makeArgbSurface(static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top));
        if (beneath)
        {
            ContextHandle copy(cairo_create(beneath.get()));
            // The target must be read before the group is pushed; afterwards it would be the new,
            // empty group. The negative offset brings the pixel at left, top to the copy's origin.
            cairo_set_source_surface(copy.get(), cairo_get_group_target(canvas), -left, -top);
            cairo_set_operator(copy.get(), CAIRO_OPERATOR_SOURCE);
            cairo_paint(copy.get());
            if (filtered)
            {
                // Here the sigma counts device pixels and is not multiplied by the canvas scale as
                // in paintFrosted. The cubic downscale also keeps the requested scale, without
                // centring.
                ArgbPixels pixels = frostPixels(readArgbPixels(beneath.get()), effect, effect.blurSigma,
                                                effect.blurSigma, false);
                beneath = surfaceFromPixels(pixels);
            }
        }
    }
    cairo_push_group(canvas);
    if (beneath)
    {
        cairo_save(canvas);
        // The copy is in device pixels, so it has to be drawn without the canvas transform.
        cairo_identity_matrix(canvas);
        cairo_set_source_surface(canvas, beneath.get(), left, top);
        cairo_set_operator(canvas, CAIRO_OPERATOR_SOURCE);
        cairo_paint(canvas);
        cairo_restore(canvas);
    }
    // This clip limits what is drawn into the layer from now on. Set any earlier, it would cut the
    // corners off the copy.
    cairo_new_path(canvas);
    appendRoundedRect(snapped, cornerRadius);
    cairo_set_antialias(canvas, CAIRO_ANTIALIAS_DEFAULT);
    cairo_clip(canvas);
    saveStack.push_back({SaveKind::Backdrop, {}, snapped, cornerRadius});
    return saveStack.size();
}

void SkiaPaintContext::endLayer()
{
    // The innermost open entry must be the backdrop layer. If something opened inside it is still
    // open, the stack is left as it is and the error is recorded.
    if (saveStack.empty() || saveStack.back().kind != SaveKind::Backdrop)
    {
        unbalanced = true;
        fail(PaintError::Unbalanced);
        return;
    }
    closeEntry(saveStack.back());
    saveStack.pop_back();
}

// Draws a vertical gradient with a tiled texture over it, composed once in device pixels and then
// reused. The key holds the fraction of the position but not the position itself, so a panel that
// moves by whole pixels together with its coordinate origin finds its old surface.
void SkiaPaintContext::fillTexturedPanel(const Rect& rect, float cornerRadius, Colour top, Colour bottom,
                                         const Image& texture, float textureSize)
{
    if (!check(rect.isValid() && std::isfinite(cornerRadius) && cornerRadius >= 0.0f && texture.isValid() &&
               std::isfinite(textureSize) && textureSize > 0.0f))
        return;
    if (rect.isEmpty())
        return;
    const Rect snapped = snapRect(rect, scaleOfBacking);
    double sx = 0, sy = 0;
    // Unlike the cached layers, a rotated panel has no direct way to be drawn and is refused.
    if (!check(axisAligned(sx, sy)))
        return;
    const Point origin = deviceOrigin(snapped);
    const float fx = subPixel(origin.x), fy = subPixel(origin.y);
    const int32_t width = static_cast<int32_t>(std::max(1.0, std::ceil(snapped.width * sx + fx)));
    const int32_t height = static_cast<int32_t>(std::max(1.0, std::ceil(snapped.height * sy + fy)));
    if (!check(width <= 16384 && height <= 16384))
        return;
    // The device position of the user origin anchors the tiles, so neighbouring panels in the same
    // coordinates show one continuous texture.
    double zeroX = 0, zeroY = 0;
    cairo_user_to_device(canvas, &zeroX, &zeroY);
    PanelKey key;
    key.width = width, key.height = height;
    key.x = fx, key.y = fy, key.panelWidth = static_cast<float>(snapped.width * sx);
    key.panelHeight = static_cast<float>(snapped.height * sy);
    // One radius serves both axes, so the smaller scale decides: 8 units at scales 2 and 1.5 give
    // 12 pixels.
    key.radius = static_cast<float>(cornerRadius * std::min(sx, sy));
    // A rounded panel keeps a rim one user unit wide where just the gradient shows; a square one
    // is textured up to its edge.
    key.insetX = cornerRadius > 0.0f ? static_cast<float>(sx) : 0.0f;
    key.insetY = cornerRadius > 0.0f ? static_cast<float>(sy) : 0.0f;
    key.top = top.value, key.bottom = bottom.value;
    key.texturePixels = texture.pixels, key.textureBytes = texture.sizeInBytes;
    key.textureWidth = texture.width, key.textureHeight = texture.height,
    key.textureStride = texture.rowStride;
    // The generation separates new content in the same pixel buffer from the old, which the
    // address and size alone could not.
    key.textureCacheId = texture.cacheId, key.textureGeneration = texture.generation;
    key.tileWidth = static_cast<float>(textureSize * sx),
    key.tileHeight = static_cast<float>(textureSize * sy);
    // With the user origin at 100 and the panel at 130.25, the phase is -30: a tile begins 30
    // pixels to the left of the surface.
    key.phaseX = static_cast<float>(zeroX - std::floor(origin.x));
    key.phaseY = static_cast<float>(zeroY - std::floor(origin.y));

    SurfaceHandle panel = collection.findPanel(key);
    if (!panel)
    {
        // The texture is fetched only when the panel has to be composed, and a failure reports the
        // lookup's own error.
        ImageLookup lookup = collection.obtainImage(texture);
        if (!lookup.surface)
            return fail(lookup.error);
        panel = makeArgbSurface(width, height);
        if (!check(static_cast<bool>(panel)))
            return;
        {
            ContextHandle compose(cairo_create(panel.get()));
            cairo_t* c = compose.get();
            // Runs between the panel's edges and not the surface's, which can be up to a pixel or
            // so larger.
            cairo_pattern_t* gradient = cairo_pattern_create_linear(0, key.y, 0, key.y + key.panelHeight);
            addColourStop(gradient, 0, top);
            addColourStop(gradient, 1, bottom);
            roundedRectPath(c, key.x, key.y, key.panelWidth, key.panelHeight, key.radius, key.radius);
            cairo_set_source(c, gradient);
            cairo_fill(c);
            cairo_pattern_destroy(gradient);
            // A rounded panel no wider or higher than two units has no room inside its rim and
            // gets no texture.
            const double insetWidth = std::max(0.0, static_cast<double>(key.panelWidth) - 2 * key.insetX);
            const double insetHeight = std::max(0.0, static_cast<double>(key.panelHeight) - 2 * key.insetY);
            if (insetWidth > 0 && insetHeight > 0)
            {
                cairo_pattern_t* tiles = cairo_pattern_create_for_surface(lookup.surface.get());
                cairo_pattern_set_extend(tiles, CAIRO_EXTEND_REPEAT);
                cairo_pattern_set_filter(tiles, CAIRO_FILTER_BILINEAR);
                cairo_matrix_t local;
                // Maps surface pixels to texture pixels: a texture 64 wide on tiles of 32 pixels
                // advances two texels a pixel. The phase is subtracted first, so it counts in
                // surface pixels.
                cairo_matrix_init_scale(&local, texture.width / key.tileWidth,
                                        texture.height / key.tileHeight);
                cairo_matrix_translate(&local, -key.phaseX, -key.phaseY);
                cairo_pattern_set_matrix(tiles, &local);
                cairo_rectangle(c, key.x + key.insetX, key.y + key.insetY, insetWidth, insetHeight);
                cairo_set_source(c, tiles);
                cairo_fill(c);
                cairo_pattern_destroy(tiles);
            }
        }
        cairo_surface_flush(panel.get());
        collection.insertPanel(key, panel);
    }
    // Blended with OVER because the pixels outside the rounded corners are transparent.
    drawSurfaceAtWholePixel(panel.get(), origin.x, origin.y, CAIRO_OPERATOR_OVER);
}

} // namespace zvui
