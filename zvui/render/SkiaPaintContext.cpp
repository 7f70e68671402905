/*
 * Paints shapes, gradients and blurs on a cairo canvas for callers that pass rectangles, paths,
 * colours and stroke styles. A drawing call validates its arguments, starts a new current path,
 * appends geometry to it, sets a colour or pattern as the source, and then fills or strokes, which
 * uses the path up. Bad arguments make the call do nothing but record an error, and the first
 * error recorded is the one kept. Saves, opacity layers and backdrops are tracked on a stack
 * parallel to cairo's own, so they must be closed in reverse order. Rectangles are snapped to the
 * backing pixel grid before they are drawn.
 */
#include "zvui/render/SkiaPaintContext.h"

#include "zvui/render/SkiaPathCache.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace zvui
{

namespace
{

bool finite(float value)
{
    return std::isfinite(value);
}

bool pointsDiffer(Point a, Point b)
{
    return a.x != b.x || a.y != b.y;
}

// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
float roundHalfAway(float value)
{
    return std::round(value);
}

// Upper bound on the area of one blur mask, at one byte per pixel. A 4096 by 4096 mask is exactly
// at the bound and still accepted.
constexpr double maximumBlurMaskPixels = 16777216.0;

// One remembered filter. The token ties it to a particular collection, so the same sigma asked of
// another collection does not match.
struct BlurSlot
{
    uint64_t token = UINT64_MAX;
    uint32_t bits = 0;
    std::shared_ptr<const BlurMaskFilter> filter;
};
// Each thread has its own table, so lookups take no lock. The shared pointers keep their filters
// alive until a slot is overwritten or the thread ends.
thread_local std::array<BlurSlot, 32> threadBlurSlots;

// Looks in a direct-mapped table first and asks the collection only on a miss. Sigma is compared
// by its exact bit pattern, so nearly equal values count as different filters.
std::shared_ptr<const BlurMaskFilter> blurFilterFor(SkiaTypefaceCollection& collection, float sigma)
{
    const uint32_t bits = std::bit_cast<uint32_t>(sigma);
    // The low five bits choose the slot. Two sigmas that share them replace each other, which
    // costs another request to the collection but never returns the wrong filter, because the full
    // bits are compared below.
    BlurSlot& slot = threadBlurSlots[bits & 31];
    if (slot.filter && slot.token == collection.identityToken() && slot.bits == bits)
        return slot.filter;
    auto filter = collection.obtainBlurFilter(sigma);
    // A failed request is not stored, so the next call with this sigma tries again.
    if (filter)
        slot = {collection.identityToken(), bits, filter};
    return filter;
}

void addStop(cairo_pattern_t* pattern, double offset, Colour colour)
{
    cairo_pattern_add_color_stop_rgba(pattern, offset, colour.red() / 255.0, colour.green() / 255.0,
                                      colour.blue() / 255.0, colour.alpha() / 255.0);
}

// Accepts 2 to 8 finite stops within 0 to 1, each position above the one before. 0, 0.5, 1 passes;
// 0, 0.5, 0.5 does not, unlike in fillPathGradient, which lets neighbours be equal.
bool stopsStrictlyIncreasing(std::span<const GradientStop> stops)
{
    if (stops.size() < 2 || stops.size() > 8)
        return false;
    for (std::size_t i = 0; i < stops.size(); ++i)
    {
        const float p = stops[i].position;
        if (!finite(p) || p < 0.0f || p > 1.0f || (i > 0 && !(p > stops[i - 1].position)))
            return false;
    }
    return true;
}

struct PatternDeleter
{
    void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};
using PatternHandle = std::unique_ptr<cairo_pattern_t, PatternDeleter>;

// Padding continues the end colours beyond both points, so parts of a shape outside the gradient's
// span are still painted.
PatternHandle linearPattern(Point from, Point to)
{
    PatternHandle pattern(cairo_pattern_create_linear(from.x, from.y, to.x, to.y));
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    return pattern;
}

} // namespace

// The context starts with any failure the collection already has, so isOk() can be false before
// anything is drawn. A scale that is zero, negative or not finite becomes 1, which keeps the later
// divisions by it valid.
SkiaPaintContext::SkiaPaintContext(cairo_t* canvasToPaint, SkiaTypefaceCollection& sharedCollection,
                                   float backingScale)
    : canvas(canvasToPaint), collection(sharedCollection)
{
    setTextLegibility({});
    scaleOfBacking = (std::isfinite(backingScale) && backingScale > 0.0f) ? backingScale : 1.0f;
    firstError = collection.failureCode();
}

// Closes whatever the caller left open, newest first, so pending layers are still composited and
// the canvas returns to its earlier save depth. The canvas itself is not destroyed here.
SkiaPaintContext::~SkiaPaintContext()
{
    while (!saveStack.empty())
    {
        closeEntry(saveStack.back());
        saveStack.pop_back();
    }
}

bool SkiaPaintContext::isOk() const
{
    return firstError == PaintError::None && cairo_status(canvas) == CAIRO_STATUS_SUCCESS;
}

// A refused restore() sets the flag, so an empty stack alone does not prove that the calls
// matched.
bool SkiaPaintContext::isBalanced() const
{
    return saveStack.empty() && !unbalanced;
}

// Counts the cairo states held open: one for the save, one for each opacity group, since pushing a
// group also saves, and one more for a backdrop's group. A backdrop entry with two opacity layers
// counts 4.
std::size_t SkiaPaintContext::openCanvasSaves() const
{
    std::size_t count = 0;
    for (const SaveEntry& entry : saveStack)
        count += 1 + entry.layerAlphas.size() + (entry.kind == SaveKind::Backdrop ? 1 : 0);
    return count;
}

// Later errors do not replace the first, so the code reported is the one nearest the original
// cause.
void SkiaPaintContext::fail(PaintError code)
{
    if (firstError == PaintError::None)
        firstError = code;
}

// A failed check skips only the call that made it; later valid calls still draw, although isOk()
// stays false.
bool SkiaPaintContext::check(bool valid)
{
    if (!valid)
        fail(PaintError::InvalidArgument);
    return valid;
}

// Rounds position and size separately in backing pixels, then converts back to user units. With s
// = 2, x = 10.3 becomes 20.6, then 21, then 10.5. A scale within 0.001 of 1 leaves the rectangle
// as it is, fractions included.
Rect SkiaPaintContext::snapRect(const Rect& rect, float s)
{
    if (std::fabs(s - 1.0f) <= 0.001f)
        return rect;
    // A positive length keeps at least one backing pixel so thin shapes do not vanish: at s = 2,
    // 0.2 becomes 0.4, rounds to 0, is raised to 1 and ends as 0.5. Zero and negative lengths
    // become 0.
    auto snapLength = [s](float length)
    { return length <= 0.0f ? 0.0f : std::max(roundHalfAway(s * length), 1.0f) / s; };
    return {roundHalfAway(s * rect.x) / s, roundHalfAway(s * rect.y) / s, snapLength(rect.width),
            snapLength(rect.height)};
}

// ---- save stack and transforms ----

void SkiaPaintContext::closeEntry(SaveEntry& entry)
{
    // Groups nest, so the last one pushed is composited first, into the group or surface beneath
    // it.
    for (auto alpha = entry.layerAlphas.rbegin(); alpha != entry.layerAlphas.rend(); ++alpha)
    {
        cairo_pop_group_to_source(canvas);
        cairo_paint_with_alpha(canvas, *alpha);
    }
    entry.layerAlphas.clear();
    if (entry.kind == SaveKind::Backdrop)
    {
        // The layer already holds the background, so it replaces what is beneath inside the outline.
        cairo_pop_group_to_source(canvas);
        // Popping the group brought back the matrix in force when it was pushed, so the outline is
        // laid out in that space. The clip and the operator set here are both dropped by the
        // restore at the end.
        cairo_new_path(canvas);
        appendRoundedRect(entry.backdropBounds, entry.backdropRadius);
        cairo_set_antialias(canvas, CAIRO_ANTIALIAS_DEFAULT);
        cairo_clip(canvas);
        cairo_set_operator(canvas, CAIRO_OPERATOR_SOURCE);
        cairo_paint(canvas);
    }
    cairo_restore(canvas);
}

void SkiaPaintContext::save()
{
    cairo_save(canvas);
    saveStack.push_back({});
}

// With no open entry, cairo_restore would put the canvas into a lasting error state. A backdrop
// entry is also refused and stays on the stack, so this call cannot close a backdrop by mistake.
void SkiaPaintContext::restore()
{
    if (saveStack.empty() || saveStack.back().kind == SaveKind::Backdrop)
    {
        unbalanced = true;
        fail(PaintError::Unbalanced);
        return;
    }
    closeEntry(saveStack.back());
    saveStack.pop_back();
}

void SkiaPaintContext::translate(Point offset)
{
    if (check(offset.isFinite()))
        cairo_translate(canvas, offset.x, offset.y);
}

// A zero factor would make the matrix impossible to invert, which cairo treats as a lasting error.
// Negative factors are refused too, so mirroring is not available here.
void SkiaPaintContext::scale(Point factors)
{
    if (check(factors.isFinite() && factors.x > 0.0f && factors.y > 0.0f))
        cairo_scale(canvas, factors.x, factors.y);
}

// The angle goes through degrees in float and then takes the same last step as rotateDegrees.
void SkiaPaintContext::rotate(float radians)
{
    if (check(finite(radians)))
        cairo_rotate(canvas, static_cast<double>(radians * 180.0f / 3.1415927f) * (M_PI / 180.0));
}

void SkiaPaintContext::rotateDegrees(float degrees)
{
    if (check(finite(degrees)))
        cairo_rotate(canvas, static_cast<double>(degrees) * (M_PI / 180.0));
}

// Redirects later drawing into a group that is blended as a whole when the enclosing save closes,
// so overlapping shapes do not show through one another. It needs an open save to own the group.
// Two calls in one save multiply: 0.5 and 0.5 give 0.25.
void SkiaPaintContext::applyOpacity(float alpha)
{
    if (!check(finite(alpha) && alpha >= 0.0f && alpha <= 1.0f && !saveStack.empty()))
        return;
    // Full opacity would change nothing, so the cost of a group is avoided. Zero still pushes one,
    // and its content disappears when it is blended.
    if (alpha >= 1.0f)
        return;
    cairo_push_group(canvas);
    saveStack.back().layerAlphas.push_back(alpha);
}

// ---- clips ----

void SkiaPaintContext::clipRect(const Rect& rect)
{
    if (!check(rect.isValid()))
        return;
    const Rect snapped = snapRect(rect, scaleOfBacking);
    cairo_antialias_t previous = cairo_get_antialias(canvas);
    cairo_new_path(canvas);
    appendRect(snapped);
    cairo_set_antialias(canvas, CAIRO_ANTIALIAS_NONE);
    cairo_clip(canvas);
    cairo_set_antialias(canvas, previous);
}

void SkiaPaintContext::clipPath(const Path& path)
{
    if (!check(path.isValid()))
        return;
    cairo_new_path(canvas);
    if (path.isEmpty())
    {
        // A rectangle without area leaves an empty clip, so an empty path hides all that follows
        // in this save.
        cairo_rectangle(canvas, 0, 0, 0, 0);
        cairo_clip(canvas);
        return;
    }
    appendPath(path);
    cairo_clip(canvas);
}

// Tells whether drawing inside rect can be skipped. It compares bounding boxes in device space, so
// a rotated rectangle may be kept though it misses the clip. Stroke width or blur that spreads
// beyond rect is not counted. An invalid rectangle gives true and records no error.
bool SkiaPaintContext::quickReject(const Rect& rect)
{
    if (!rect.isValid() || rect.isEmpty())
        return true;
    const Rect snapped = snapRect(rect, scaleOfBacking);
    if (snapped.isEmpty())
        return true;
    double xs[4] = {snapped.x, snapped.right(), snapped.x, snapped.right()};
    double ys[4] = {snapped.y, snapped.y, snapped.bottom(), snapped.bottom()};
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    // All four corners are transformed because under rotation any of them may be the outermost.
    for (int i = 0; i < 4; ++i)
    {
        cairo_user_to_device(canvas, &xs[i], &ys[i]);
        left = std::min(left, xs[i]);
        right = std::max(right, xs[i]);
        top = std::min(top, ys[i]);
        bottom = std::max(bottom, ys[i]);
    }
    cairo_save(canvas);
    cairo_identity_matrix(canvas);
    double clipLeft, clipTop, clipRight, clipBottom;
    cairo_clip_extents(canvas, &clipLeft, &clipTop, &clipRight, &clipBottom);
    cairo_restore(canvas);
    // Written as negated comparisons so that NaN bounds also count as empty.
    if (!(right > left) || !(bottom > top) || !(clipRight > clipLeft) || !(clipBottom > clipTop))
        return true;
    // Boxes that only touch do not overlap: a rectangle ending at 10 is rejected by a clip
    // starting at 10.
    return !(left < clipRight && clipLeft < right && top < clipBottom && clipTop < bottom);
}

// ---- paths and paints ----

void SkiaPaintContext::setColour(Colour colour)
{
    cairo_set_source_rgba(canvas, colour.red() / 255.0, colour.green() / 255.0, colour.blue() / 255.0,
                          colour.alpha() / 255.0);
    cairo_set_antialias(canvas, CAIRO_ANTIALIAS_DEFAULT);
}

// Cairo has three caps and three joins, numbered 0 to 2. Larger values are reduced to 2, a square
// cap or a bevel join, so the casts stay within the enums.
void SkiaPaintContext::applyStroke(const StrokeStyle& stroke)
{
    cairo_set_line_cap(canvas, static_cast<cairo_line_cap_t>(std::min<uint8_t>(stroke.cap, 2)));
    cairo_set_line_join(canvas, static_cast<cairo_line_join_t>(std::min<uint8_t>(stroke.join, 2)));
    cairo_set_miter_limit(canvas, stroke.miterLimit);
}

// Uses up the current path with the source already set. Unless the width is exact, it is raised to
// at least one backing pixel: at a scale of 2, a width of 0.25 becomes 0.5. Only exact widths can
// therefore reach the hairline branch.
void SkiaPaintContext::strokeCurrentPath(const StrokeStyle& stroke)
{
    applyStroke(stroke);
    float width = stroke.width;
    if (!stroke.exactWidth)
        width = std::max(width, 1.0f / scaleOfBacking);
    if (width > 0.0f)
    {
        cairo_set_line_width(canvas, width);
        cairo_stroke(canvas);
        return;
    }
    // An exact width of 0 is a hairline: one device pixel whatever the transform.
    cairo_save(canvas);
    // The path keeps its device position when the matrix changes, so only the pen is affected.
    cairo_identity_matrix(canvas);
    cairo_set_line_width(canvas, 1.0);
    cairo_stroke(canvas);
    cairo_restore(canvas);
}

void SkiaPaintContext::appendRect(const Rect& rect)
{
    cairo_rectangle(canvas, rect.x, rect.y, rect.width, rect.height);
}

// The radius is limited to half the shorter side: 15 on a 40 by 20 rectangle becomes 10 and makes
// the short ends semicircles. Without a positive radius, a plain rectangle is added.
void SkiaPaintContext::appendRoundedRect(const Rect& rect, float radius)
{
    const double r = std::min({static_cast<double>(radius), rect.width / 2.0, rect.height / 2.0});
    if (r <= 0.0)
    {
        appendRect(rect);
        return;
    }
    const double left = rect.x, top = rect.y, right = rect.right(), bottom = rect.bottom();
    // Prevents a line from any earlier current point to the first corner. Between the corners such
    // joining lines are wanted: cairo_arc draws them, and they form the straight sides.
    cairo_new_sub_path(canvas);
    cairo_arc(canvas, right - r, top + r, r, -M_PI / 2, 0);
    cairo_arc(canvas, right - r, bottom - r, r, 0, M_PI / 2);
    cairo_arc(canvas, left + r, bottom - r, r, M_PI / 2, M_PI);
    cairo_arc(canvas, left + r, top + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(canvas);
}

// Draws a unit circle under a scaled matrix. Restoring brings back the matrix but keeps the path,
// so a later stroke has an even width instead of a stretched one.
void SkiaPaintContext::appendEllipse(const Rect& rect)
{
    if (!(rect.width > 0.0f) || !(rect.height > 0.0f))
        return; // a degenerate oval has no area, and its scale would break the canvas matrix
    cairo_save(canvas);
    cairo_translate(canvas, rect.x + rect.width / 2.0, rect.y + rect.height / 2.0);
    cairo_scale(canvas, rect.width / 2.0, rect.height / 2.0);
    cairo_new_sub_path(canvas);
    cairo_arc(canvas, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(canvas);
    cairo_restore(canvas);
}

// Returns false when the conversion has no data, and callers that draw then stop. The fill rule
// set here stays on the canvas, where fills, clips and the blur mask read it.
bool SkiaPaintContext::appendPath(const Path& path)
{
    const ConvertedPath& converted = convertPathCached(path);
    if (converted.data.empty())
        return false;
    // Cairo copies the elements while appending and does not write to them, so the cached data can
    // be lent without its const.
    cairo_path_t cairoPath{CAIRO_STATUS_SUCCESS, const_cast<cairo_path_data_t*>(converted.data.data()),
                           static_cast<int>(converted.data.size())};
    cairo_append_path(canvas, &cairoPath);
    cairo_set_fill_rule(canvas, converted.fillRule);
    return true;
}

// The canvas takes its own reference to the pattern, so the caller's handle may release it
// afterwards. The gradient's points are read in the user space current at this moment.
void SkiaPaintContext::fillWithPattern(cairo_pattern_t* pattern)
{
    cairo_set_source(canvas, pattern);
    cairo_set_antialias(canvas, CAIRO_ANTIALIAS_DEFAULT);
    cairo_fill(canvas);
}

// ---- shapes ----

void SkiaPaintContext::fillRect(const Rect& rect, Colour colour)
{
    if (!check(rect.isValid()))
        return;
    cairo_new_path(canvas);
    appendRect(snapRect(rect, scaleOfBacking));
    setColour(colour);
    cairo_fill(canvas);
}

void SkiaPaintContext::strokeRect(const Rect& rect, Colour colour, const StrokeStyle& stroke)
{
    if (!check(rect.isValid() && stroke.isValid()))
        return;
    cairo_new_path(canvas);
    appendRect(snapRect(rect, scaleOfBacking));
    setColour(colour);
    strokeCurrentPath(stroke);
}

void SkiaPaintContext::fillRoundedRect(const Rect& rect, float radius, Colour colour)
{
    if (!check(rect.isValid() && finite(radius) && radius >= 0.0f))
        return;
    cairo_new_path(canvas);
    appendRoundedRect(snapRect(rect, scaleOfBacking), radius);
    setColour(colour);
    cairo_fill(canvas);
}

void SkiaPaintContext::strokeRoundedRect(const Rect& rect, float radius, Colour colour,
                                         const StrokeStyle& stroke)
{
    if (!check(rect.isValid() && finite(radius) && radius >= 0.0f && stroke.isValid()))
        return;
    cairo_new_path(canvas);
    appendRoundedRect(snapRect(rect, scaleOfBacking), radius);
    setColour(colour);
    strokeCurrentPath(stroke);
}

void SkiaPaintContext::fillEllipse(const Rect& rect, Colour colour)
{
    if (!check(rect.isValid()))
        return;
    cairo_new_path(canvas);
    appendEllipse(snapRect(rect, scaleOfBacking));
    setColour(colour);
    cairo_fill(canvas);
}

void SkiaPaintContext::fillBlurredEllipse(const Rect& rect, Colour colour, float blurSigma)
{
    if (!check(rect.isValid() && finite(blurSigma) && blurSigma >= 0.0f))
        return;
    cairo_new_path(canvas);
    appendEllipse(snapRect(rect, scaleOfBacking));
    fillBlurredCurrentPath(colour, blurSigma);
}

void SkiaPaintContext::strokeEllipse(const Rect& rect, Colour colour, const StrokeStyle& stroke)
{
    if (!check(rect.isValid() && stroke.isValid()))
        return;
    cairo_new_path(canvas);
    appendEllipse(snapRect(rect, scaleOfBacking));
    setColour(colour);
    strokeCurrentPath(stroke);
}

// Horizontal and vertical lines, to within 0.001, have both ends snapped to the backing grid;
// slanted lines keep their exact ends. With a scale of 2, y = 10.3 becomes 10.5. Unlike snapRect,
// this also rounds at a scale of 1.
void SkiaPaintContext::drawLine(Point from, Point to, Colour colour, const StrokeStyle& stroke)
{
    if (!check(from.isFinite() && to.isFinite() && stroke.isValid()))
        return;
    if (std::fabs(from.x - to.x) <= 0.001f || std::fabs(from.y - to.y) <= 0.001f)
    {
        const float s = scaleOfBacking;
        for (float* v : {&from.x, &from.y, &to.x, &to.y})
            *v = roundHalfAway(s * *v) / s;
    }
    cairo_new_path(canvas);
    cairo_move_to(canvas, from.x, from.y);
    cairo_line_to(canvas, to.x, to.y);
    setColour(colour);
    strokeCurrentPath(stroke);
}

void SkiaPaintContext::fillPath(const Path& path, Colour colour)
{
    if (!check(path.isValid()))
        return;
    cairo_new_path(canvas);
    if (!appendPath(path))
        return;
    setColour(colour);
    cairo_fill(canvas);
}

void SkiaPaintContext::fillBlurredPath(const Path& path, Colour colour, float blurSigma)
{
    if (!check(path.isValid() && finite(blurSigma) && blurSigma >= 0.0f))
        return;
    cairo_new_path(canvas);
    if (!appendPath(path))
        return;
    fillBlurredCurrentPath(colour, blurSigma);
}

// Renders the current path into an alpha mask in device pixels, blurs the mask, then paints the
// colour through it. A sigma of 0 is an ordinary fill. On the exits below, the current path has
// been used up or cleared.
void SkiaPaintContext::fillBlurredCurrentPath(Colour colour, float sigma)
{
    if (sigma <= 0.0f)
    {
        setColour(colour);
        cairo_fill(canvas);
        return;
    }
    auto filter = blurFilterFor(collection, sigma);
    if (!filter)
    {
        cairo_new_path(canvas);
        fail(PaintError::InvalidArgument);
        return;
    }
    cairo_matrix_t matrix;
    cairo_get_matrix(canvas, &matrix);
    // The square root of the determinant is the mean scale of the matrix. With scales of 2 and 8
    // it is 4, so a sigma of 3 becomes 12 device pixels in both directions.
    const double deviceSigma =
        filter->sigma * std::sqrt(std::fabs(matrix.xx * matrix.yy - matrix.xy * matrix.yx));
    // Three sigmas plus a spare pixel hold the visible spread: a device sigma of 12 gives 37.
    const double reach = std::ceil(3.0 * deviceSigma) + 1.0;

    // The mask covers the shape's device extent grown by the blur's reach, limited to the clip.
    cairo_path_t* shape = cairo_copy_path(canvas);
    double x1, y1, x2, y2;
    // These extents ignore the clip and are in user space, hence the corner transform below. The
    // copied path must be destroyed on each way out.
    cairo_fill_extents(canvas, &x1, &y1, &x2, &y2);
    cairo_new_path(canvas);
    double xs[4] = {x1, x2, x1, x2}, ys[4] = {y1, y1, y2, y2};
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (int i = 0; i < 4; ++i)
    {
        cairo_user_to_device(canvas, &xs[i], &ys[i]);
        left = std::min(left, xs[i]), right = std::max(right, xs[i]);
        top = std::min(top, ys[i]), bottom = std::max(bottom, ys[i]);
    }
    cairo_save(canvas);
    cairo_identity_matrix(canvas);
    double clipLeft, clipTop, clipRight, clipBottom;
    cairo_clip_extents(canvas, &clipLeft, &clipTop, &clipRight, &clipBottom);
    cairo_restore(canvas);
    // The clip is grown by the reach as well, because parts of the shape just outside it still
    // blur into view. With a reach of 37, a shape from 50 to 500 and a clip from 0 to 100, the
    // mask runs from 13 to 137.
    const double maskLeft = std::floor(std::max(left - reach, clipLeft - reach));
    const double maskTop = std::floor(std::max(top - reach, clipTop - reach));
    const double maskRight = std::ceil(std::min(right + reach, clipRight + reach));
    const double maskBottom = std::ceil(std::min(bottom + reach, clipBottom + reach));
    if (!(maskRight > maskLeft) || !(maskBottom > maskTop))
    {
        cairo_path_destroy(shape);
        return;
    }
    // A huge sigma must not turn into a huge allocation: past this the blur is refused like a filter that
    // cannot be made.
    if ((maskRight - maskLeft) * (maskBottom - maskTop) > maximumBlurMaskPixels)
    {
        cairo_path_destroy(shape);
        fail(PaintError::InvalidArgument);
        return;
    }
    // Both sides are whole numbers of at least 1 and their product is within the limit, so neither
    // can overflow an int.
    const int width = static_cast<int>(maskRight - maskLeft);
    const int height = static_cast<int>(maskBottom - maskTop);
    SurfaceHandle mask = adoptSurface(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
    if (!mask)
    {
        cairo_path_destroy(shape);
        fail(PaintError::InvalidArgument);
        return;
    }
    {
        // The inner scope ends the mask context before its pixels are touched. Points pass through
        // the canvas matrix first and are then shifted so that the mask's corner becomes the
        // origin.
        ContextHandle maskContext(cairo_create(mask.get()));
        cairo_translate(maskContext.get(), -maskLeft, -maskTop);
        cairo_transform(maskContext.get(), &matrix);
        cairo_append_path(maskContext.get(), shape);
        cairo_set_fill_rule(maskContext.get(), cairo_get_fill_rule(canvas));
        cairo_set_source_rgba(maskContext.get(), 0, 0, 0, 1);
        cairo_fill(maskContext.get());
    }
    cairo_path_destroy(shape);
    // Cairo must finish its drawing before the bytes are edited directly, and must be told
    // afterwards that they changed.
    cairo_surface_flush(mask.get());
    blurAlpha(cairo_image_surface_get_data(mask.get()), width, height,
              static_cast<std::size_t>(cairo_image_surface_get_stride(mask.get())),
              static_cast<float>(deviceSigma));
    cairo_surface_mark_dirty(mask.get());
    cairo_save(canvas);
    // Without a transform, mask pixels land one to one on device pixels, so the blur is not scaled
    // a second time.
    cairo_identity_matrix(canvas);
    setColour(colour);
    cairo_mask_surface(canvas, mask.get(), maskLeft, maskTop);
    cairo_restore(canvas);
}

void SkiaPaintContext::strokePath(const Path& path, Colour colour, const StrokeStyle& stroke)
{
    if (!check(path.isValid() && stroke.isValid()))
        return;
    cairo_new_path(canvas);
    if (!appendPath(path))
        return;
    setColour(colour);
    strokeCurrentPath(stroke);
}

// Adds an open arc, so the stroke's caps show at its ends.
void SkiaPaintContext::strokeArc(Point centre, float radius, float startAngle, float sweepAngle,
                                 Colour colour, const StrokeStyle& stroke)
{
    if (!check(centre.isFinite() && finite(radius) && radius >= 0.0f && finite(startAngle) &&
               finite(sweepAngle) && stroke.isValid()))
        return;
    const double start = static_cast<double>(startAngle * 57.295776f) * (M_PI / 180.0);
    const double sweep = static_cast<double>(sweepAngle * 57.295776f) * (M_PI / 180.0);
    cairo_new_path(canvas);
    // The direction has to be chosen because cairo_arc raises an end angle below the start by full
    // turns. From 0 with a sweep of -90 degrees, it would draw the other 270.
    if (sweep >= 0)
        cairo_arc(canvas, centre.x, centre.y, radius, start, start + sweep);
    else
        cairo_arc_negative(canvas, centre.x, centre.y, radius, start, start + sweep);
    setColour(colour);
    strokeCurrentPath(stroke);
}

// ---- gradients ----

void SkiaPaintContext::fillPathLinear(const Path& path, Point start, Point end, Colour startColour,
                                      Colour endColour)
{
    // Equal points would give the gradient no direction, so they are refused before a pattern is
    // made.
    if (!check(path.isValid() && start.isFinite() && end.isFinite() && pointsDiffer(start, end)))
        return;
    PatternHandle pattern = linearPattern(start, end);
    addStop(pattern.get(), 0, startColour);
    addStop(pattern.get(), 1, endColour);
    cairo_new_path(canvas);
    if (appendPath(path))
        fillWithPattern(pattern.get());
}

void SkiaPaintContext::fillPathLinearStops(const Path& path, Point start, Point end,
                                           std::span<const GradientStop> stops)
{
    if (!check(path.isValid() && start.isFinite() && end.isFinite() && pointsDiffer(start, end) &&
               stopsStrictlyIncreasing(stops)))
        return;
    PatternHandle pattern = linearPattern(start, end);
    for (const GradientStop& stop : stops)
        addStop(pattern.get(), stop.position, stop.colour);
    cairo_new_path(canvas);
    if (appendPath(path))
        fillWithPattern(pattern.get());
}

void SkiaPaintContext::fillPathRadial(const Path& path, Point centre, float radius, Colour innerColour,
                                      Colour outerColour)
{
    if (!check(path.isValid() && centre.isFinite() && finite(radius) && radius > 0.0f))
        return;
    PatternHandle pattern(cairo_pattern_create_radial(centre.x, centre.y, 0, centre.x, centre.y, radius));
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    addStop(pattern.get(), 0, innerColour);
    addStop(pattern.get(), 1, outerColour);
    cairo_new_path(canvas);
    if (appendPath(path))
        fillWithPattern(pattern.get());
}

void SkiaPaintContext::strokePathLinear(const Path& path, Point start, Point end, Colour startColour,
                                        Colour endColour, const StrokeStyle& stroke)
{
    if (!check(path.isValid() && start.isFinite() && end.isFinite() && pointsDiffer(start, end) &&
               stroke.isValid()))
        return;
    PatternHandle pattern = linearPattern(start, end);
    addStop(pattern.get(), 0, startColour);
    addStop(pattern.get(), 1, endColour);
    cairo_new_path(canvas);
    if (!appendPath(path))
        return;
    // The source is set before stroking because a hairline switches to the identity matrix; the
    // pattern stays tied to the space current here.
    cairo_set_source(canvas, pattern.get());
    cairo_set_antialias(canvas, CAIRO_ANTIALIAS_DEFAULT);
    strokeCurrentPath(stroke);
}

// Kind 0 is linear from start to end; kind 1 is radial, with start as the centre and end ignored.
// Other kinds are refused.
void SkiaPaintContext::fillPathGradient(const Path& path, const Gradient& gradient)
{
    bool valid = path.isValid() && gradient.stops.size() >= 2 && gradient.stops.size() <= 64 &&
                 gradient.start.isFinite();
    if (valid && gradient.kind == 1)
        valid = finite(gradient.radius) && gradient.radius > 0.0f;
    else if (valid && gradient.kind == 0)
        valid = gradient.end.isFinite() && pointsDiffer(gradient.start, gradient.end);
    else
        valid = false;
    for (std::size_t i = 0; valid && i < gradient.stops.size(); ++i)
    {
        const float p = gradient.stops[i].position;
        // Equal neighbours are allowed and give a hard edge: 0, 0.5, 0.5, 1 changes colour
        // abruptly in the middle. The comparison with the previous stop also keeps later stops
        // from going below 0.
        valid = finite(p) && p <= 1.0f && (i == 0 ? p >= 0.0f : p >= gradient.stops[i - 1].position);
    }
    if (!check(valid))
        return;
    PatternHandle pattern(
        gradient.kind == 0
            ? cairo_pattern_create_linear(gradient.start.x, gradient.start.y, gradient.end.x, gradient.end.y)
            : cairo_pattern_create_radial(gradient.start.x, gradient.start.y, 0, gradient.start.x,
                                          gradient.start.y, gradient.radius));
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    for (const GradientStop& stop : gradient.stops)
        addStop(pattern.get(), stop.position, stop.colour);
    cairo_new_path(canvas);
    if (appendPath(path))
        fillWithPattern(pattern.get());
}

// Without positions the colours are spread evenly: five of them land at 0, 0.25, 0.5, 0.75 and 1.
// Given positions must match the colours in number, but their order is not checked.
void SkiaPaintContext::fillPathLinearColours(const Path& path, Point start, Point end,
                                             std::span<const Colour> colours,
                                             std::span<const float> positions,
                                             uint8_t /*dither: Cairo's gradients are not dithered*/)
{
    if (!check(path.isValid() && start.isFinite() && end.isFinite() && pointsDiffer(start, end) &&
               colours.size() >= 2 && colours.size() <= 32 &&
               (positions.empty() || positions.size() == colours.size())))
        return;
    PatternHandle pattern = linearPattern(start, end);
    for (std::size_t i = 0; i < colours.size(); ++i)
    {
        double offset = positions.empty() ? static_cast<double>(i) / static_cast<double>(colours.size() - 1)
                                          : static_cast<double>(positions[i]);
        if (!std::isfinite(offset))
            offset = 0.0; // positions are the caller's to get right; a NaN must still not reach Cairo
        // Clamping alone would let a NaN through, so that case is handled first. Infinity also
        // becomes 0 there, while a finite 1.5 is clamped to 1.
        addStop(pattern.get(), std::clamp(offset, 0.0, 1.0), colours[i]);
    }
    cairo_new_path(canvas);
    if (appendPath(path))
        fillWithPattern(pattern.get());
}

} // namespace zvui
