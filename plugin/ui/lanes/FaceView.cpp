/*
 * Gives timeline strips their common base: colour conversion, beat-to-x mapping, scaling between
 * design units and view pixels, and a playhead that repaints narrowly. Placement stores the
 * rectangle and scale and then calls the virtual `rebuild`, so an override can rely on both. The
 * playhead helpers share one visible range, and the hash and layer id helpers serve views that
 * cache layers.
 */
#include "plugin/ui/lanes/FaceView.h"

#include "plugin/ui/lanes/WidgetPainting.h"
#include "zvui/components/TextHelpers.h"

#include <cmath>

namespace nurvo::ui
{

zvui::Colour argb(uint32_t colour)
{
    return zvui::Colour::fromFramework(colour);
}

// 0.34 gives round(86.7) = 87. A NaN alpha fails the first comparison and becomes 0.
zvui::Colour argbAtAlpha(uint32_t colour, float alpha)
{
    const float clamped = alpha > 0.0f ? (alpha < 1.0f ? alpha : 1.0f) : 0.0f;
    return argb(colour).withAlphaByte(static_cast<uint8_t>(std::lround(clamped * 255.0f)));
}

// `of(4, 8)` gives 100 units per beat, so beat 6 lands at x 226 and beat 12 at 826, the area's
// right end.
BeatAxis BeatAxis::of(double start, double length)
{
    return {start, 800.0 / (length > 0.0 ? length : 1.0)};
}

FaceView::FaceView()
{
    setInteractive(false);
}

void FaceView::setPlacement(zvui::Rect rect, float newScale)
{
    designRect = rect;
    scale = placeWidget(*this, rect, newScale);
    rebuild();
}

// Empty by default, for strips that keep no geometry.
void FaceView::rebuild() {}

// Scales without adding the strip's position, so the input must be relative to the strip's own
// corner.
zvui::Rect FaceView::toView(const zvui::Rect& design) const
{
    return {design.x * scale, design.y * scale, design.width * scale, design.height * scale};
}

zvui::Point FaceView::toDesign(zvui::Point local) const
{
    return {local.x / scale, local.y / scale};
}

void FaceView::drawText(zvui::PaintContext& context, std::string_view text, const zvui::Rect& designBox,
                        const TextStyle& style) const
{
    if (text.empty() || !(designBox.width > 0.0f) || !(designBox.height > 0.0f))
        return;
    const zvui::TextOptions options = zvui::oneLineText(style.horizontalAlignment, style.fit);
    const zvui::Font font =
        zvui::components::toolkitFont(style.size * scale, style.weight, style.letterSpacing * scale);
    context.drawText(text, toView(designBox), font, style.colour, options);
}

void FaceView::paintPlayhead(zvui::PaintContext& context, const Playhead& playhead, const BeatAxis& axis,
                             float top, float height) const
{
    // A negative beat means there is no playhead; written this way round, the tests also reject
    // NaN.
    if (!(playhead.beat >= 0.0) || !(playhead.alpha > 0.0f))
        return;
    const double x = axis.x(playhead.beat);
    if (!(x >= 26.0 && x < 826.0))
        return;
    context.fillRect(toView({static_cast<float>(x), top, 1.0f, height}),
                     argbAtAlpha(0xffeceae4, playhead.alpha));
}

bool FaceView::movePlayhead(Playhead& current, const Playhead& next, const BeatAxis& axis, float top,
                            float height)
{
    if (next.beat == current.beat && next.alpha == current.alpha)
        return false;
    const auto column = [&](const Playhead& playhead)
    {
        const double x = axis.x(playhead.beat);
        if (!(playhead.beat >= 0.0) || !(playhead.alpha > 0.0f) || !(x >= 26.0 && x < 826.0))
            return;
        // One unit either side covers the edge pixels of a line that does not sit on whole pixels.
        repaintArea(toView({static_cast<float>(x) - 1.0f, top, 3.0f, height}));
    };
    // The old column must be marked before `current` is overwritten, or the old line would stay on
    // screen. A playhead outside the note area marks nothing, yet the move still returns true.
    column(current);
    current = next;
    column(current);
    return true;
}

// Feed each result into the next call to cover several pieces; their order affects the hash.
// Padding bytes inside a struct count too, so equal fields alone do not ensure equal hashes.
uint64_t FaceView::foldBytes(uint64_t hash, const void* bytes, std::size_t size)
{
    // FNV-1a.
    const auto* data = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 0x100000001b3ull;
    return hash;
}

// Slots up to 0xb3be fit the top 16 bits; higher ones would lose bits in the shift.
uint64_t FaceView::layerId(uint32_t slot) const
{
    // View ids count up from 1; the high half keeps these apart from the ids of cached views.
    return (uint64_t{0x4c41u + slot} << 48) ^ viewId();
}

} // namespace nurvo::ui
