/*
 * Draws a pill with a gradient ring, a grip and gradient text, and starts a drag-out when a press
 * moves far enough. Press, move and release follow the same pattern as BoxButton and share its
 * distance test, but a plain click does nothing. Paint first settles one lighten and one fade
 * value from the state, then applies them to both grip and text. The text gradient comes from
 * drawing the label many times through narrow clips, each in its own colour.
 */
#include "plugin/ui/lanes/DragPill.h"

#include "plugin/ui/lanes/BoxButton.h"
#include "plugin/ui/lanes/FaceView.h"
#include "plugin/ui/lanes/WidgetPainting.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nurvo::ui
{
namespace
{

struct PillStop
{
    float position;
    uint32_t colour;
};

// Positions are fractions of the width and must rise from 0 to 1, because the text slices are laid
// between neighbouring stops. Three stops give two gaps and so 16 slices.
constexpr std::array<PillStop, 3> pillStops{{{0.0f, 0xff6fd0ff}, {0.55f, 0xffb08cff}, {1.0f, 0xffffd04a}}};
constexpr int slicesPerGap = 8;

uint32_t mixChannel(uint32_t from, uint32_t to, int shift, float t)
{
    const float a = static_cast<float>((from >> shift) & 0xffu);
    const float b = static_cast<float>((to >> shift) & 0xffu);
    // Rounded and clamped to one byte before shifting, so a channel cannot spill into its
    // neighbour. From 0x6f to 0xb0 at t 0.5 this is 143.5, rounded to 144.
    return static_cast<uint32_t>(std::clamp(std::lround(a + (b - a) * t), 0L, 255L)) << shift;
}

uint32_t mixColours(uint32_t from, uint32_t to, float t)
{
    return mixChannel(from, to, 24, t) | mixChannel(from, to, 16, t) | mixChannel(from, to, 8, t) |
           mixChannel(from, to, 0, t);
}

} // namespace

uint32_t pillColour(uint32_t colour, float lighten, float alphaFactor)
{
    // Shrinks the distance to 255, so a channel cannot overshoot. With lighten 0.12, 111 becomes
    // 255 - 144 / 1.12, cut to 126; with 0 it stays as it is.
    const auto lift = [lighten](uint32_t channel)
    { return static_cast<uint32_t>(255.0f - (255.0f - static_cast<float>(channel)) / (1.0f + lighten)); };
    // Fading touches alpha alone: 255 at a factor of 0.35 becomes 89.
    const float alpha = static_cast<float>(colour >> 24) * alphaFactor;
    const auto alphaByte = static_cast<uint32_t>(std::clamp(std::lround(alpha), 0L, 255L));
    return (alphaByte << 24) | (lift((colour >> 16) & 0xffu) << 16) | (lift((colour >> 8) & 0xffu) << 8) |
           lift(colour & 0xffu);
}

DragPill::DragPill(std::string text) : label(upperCased(std::move(text)))
{
    setAccessibleLabel(label);
    refreshSemantics();
}

void DragPill::setDragging(bool dragging)
{
    if (dragging == draggingOut)
        return;
    draggingOut = dragging;
    repaint();
}

void DragPill::setPlacement(zvui::Rect designRect, float newScale, float newContentWidth)
{
    // Content width in design units, without the grip; paint needs it to centre the grip and text
    // and to size the text box.
    widthOfContent = newContentWidth;
    widgetScale = placeWidget(*this, designRect, newScale);
}

zvui::EventResponse DragPill::dispatchPointerDown(const zvui::PointerEvent& event)
{
    pressPosition = event.position;
    dragStarted = false;
    return Control::dispatchPointerDown(event);
}

bool DragPill::dispatchPointerDrag(const zvui::PointerEvent& event)
{
    const bool handled = Control::dispatchPointerDrag(event);
    if (onDragStart && isPressed() && !dragStarted && movedFarEnoughToDrag(pressPosition, event.position))
    {
        // Set ahead of the callback, so onDragStart runs once per press even if more moves arrive
        // meanwhile.
        dragStarted = true;
        onDragStart();
    }
    return handled;
}

bool DragPill::dispatchPointerUp(const zvui::PointerEvent& event)
{
    zvui::PointerEvent passed = event;
    // Marks the release as the end of a drag, on a copy because the event is const.
    if (dragStarted)
        passed.wasDragged = 1;
    dragStarted = false;
    return Control::dispatchPointerUp(passed);
}

zvui::CursorKind DragPill::cursor(zvui::Point)
{
    return zvui::CursorKind::PointingHand;
}

// Left empty on purpose of behaviour: pressing the pill without dragging has no effect of its own.
void DragPill::activate() {}

zvui::SemanticDescriptor DragPill::describeSemantics()
{
    zvui::SemanticDescriptor descriptor =
        makeDescriptor(static_cast<uint8_t>(zvui::SemanticRole::Button), label);
    descriptor.actions = {zvui::SemanticAction::Press, zvui::SemanticAction::Focus};
    return descriptor;
}

void DragPill::paint(zvui::PaintContext& context)
{
    const float s = widgetScale;
    const float width = bounds().width;
    const float height = bounds().height;
    const bool enabled = isEnabled();
    const bool emphasised = enabled && (isHovered() || isPressed() || draggingOut);
    // Once the drag-out begins the pill leaves the dimmed pressed look and returns to the
    // lightened one.
    const bool pressedLook = enabled && isPressed() && !draggingOut;

    context.fillRoundedRect({0.0f, 0.0f, width, height}, 7.0f * s, argb(0xff0b0f18));
    if (enabled)
    {
        // Under the even-odd rule the inner shape cuts a hole in the outer one. Its radius is one
        // unit smaller, which keeps the ring equally thick around the corners.
        zvui::Path ring(static_cast<uint8_t>(zvui::FillRule::EvenOdd));
        addRoundedRect(ring, {0.0f, 0.0f, width, height}, 7.0f * s);
        addRoundedRect(ring, {s, s, width - 2.0f * s, height - 2.0f * s}, 6.0f * s);
        const float ringLighten = emphasised ? 0.12f : 0.0f;
        std::array<zvui::GradientStop, 3> stops;
        for (std::size_t i = 0; i < pillStops.size(); ++i)
            stops[i] = {std::clamp(pillStops[i].position, 0.0f, 1.0f),
                        argb(pillColour(pillStops[i].colour, ringLighten, 1.0f))};
        context.fillPathLinearStops(ring, {0.0f, height / 2.0f}, {width, height / 2.0f}, stops);
    }

    float factor = 1.0f;
    float lighten = 0.0f;
    // The order matters: disabled wins over pressed, and pressed over the hover look, since a
    // pressed pill is emphasised too.
    if (!enabled)
        factor = 0.35f;
    else if (pressedLook)
        factor = 0.78f;
    else if (emphasised)
        lighten = 0.12f;

    // Centres the grip's 16 units plus the text. With width 160, content 100 and scale 1, left is
    // 22 and the text box starts at 38.
    const float left = (width - (widthOfContent + 16.0f) * s) / 2.0f;
    paintGrip(context, {left, (height - 10.0f * s) / 2.0f}, s, argb(pillColour(0xff8fb6ff, lighten, factor)));

    const zvui::Rect box{left + 16.0f * s, 0.0f, widthOfContent * s, height};
    if (label.empty() || !(box.width > 0.0f) || !(box.height > 0.0f))
        return;
    const WidgetText style{12.0f * s, 600, 1.47f * s, {}, 1, 2};
    for (std::size_t gap = 0; gap + 1 < pillStops.size(); ++gap)
    {
        const PillStop from = pillStops[gap];
        const PillStop to = pillStops[gap + 1];
        for (int slice = 0; slice < slicesPerGap; ++slice)
        {
            // Multiplying by slice first keeps the sum in float; slice / slicesPerGap alone would
            // be 0. Slice 4 of the first gap starts at 0.55 * 4 / 8 = 0.275, which is also where
            // slice 3 ends.
            const float startFraction = from.position + (to.position - from.position) * slice / slicesPerGap;
            const float endFraction = from.position + (to.position - from.position) * (slice + 1) / slicesPerGap;
            float x0 = box.x + box.width * startFraction;
            float x1 = box.x + box.width * endFraction;
            // The outermost slices are held to the box's edges, so rounding cannot shave off the
            // first or last letter.
            if (gap == 0 && slice == 0)
                x0 = std::min(x0, box.x);
            if (gap + 2 == pillStops.size() && slice + 1 == slicesPerGap)
                x1 = std::max(x1, box.x + box.width);
            if (!(x1 > x0))
                continue;
            // Takes the colour at the middle of the slice, so slice 0 mixes at 0.0625.
            const uint32_t colour = mixColours(pillColour(from.colour, lighten, factor),
                                               pillColour(to.colour, lighten, factor),
                                               (static_cast<float>(slice) + 0.5f) / slicesPerGap);
            context.save();
            context.clipRect({x0, box.y, x1 - x0, box.height});
            WidgetText sliceStyle = style;
            sliceStyle.colour = argb(colour);
            // The label is laid out in the full box each time, so the letters stay in place and
            // the clip alone decides which strip shows.
            drawWidgetText(context, label, box, sliceStyle);
            context.restore();
        }
    }
}

} // namespace nurvo::ui
