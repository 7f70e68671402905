/*
 * Draws and handles a push button whose look is picked at paint time: an icon kind wins over an
 * arrow, and an arrow over the plain box. The setters for text and look return early when nothing
 * changes and otherwise ask for a repaint. Pointer events still go through Control, while this
 * class measures the distance from the press; far enough away it calls onDragStart once and marks
 * the release as dragged. Painting uses local coordinates, with design sizes multiplied by the
 * scale that setPlacement stores.
 */
#include "plugin/ui/lanes/BoxButton.h"

#include "plugin/ui/lanes/FaceView.h"
#include "plugin/ui/lanes/WidgetPainting.h"

#include <algorithm>
#include <cmath>

namespace nurvo::ui
{
namespace
{

// Compared with event positions as they arrive, without applying the widget's scale.
constexpr float dragOutDistance = 4.0f;

zvui::StrokeStyle frameStroke(float s)
{
    return {s, 0, 0, 4.0f, false};
}

// The base box of an icon button: a rounded path with a vertical fill and frame gradient.
void gradientBox(zvui::PaintContext& context, const zvui::Rect& rect, float height, float s, uint32_t fillTop,
                 uint32_t fillBottom, uint32_t frameTop, uint32_t frameBottom)
{
    // A stroke is centred on its path, so insetting by half its width keeps the frame inside the
    // rectangle.
    const zvui::Path path = roundedRectPath(rect.reduced(s / 2.0f, s / 2.0f), 5.5f * s);
    // The gradient is vertical and depends on height alone, so boxes widened to the sides shade
    // the same as others.
    context.fillPathLinear(path, {0.0f, 0.0f}, {0.0f, height}, argb(fillTop), argb(fillBottom));
    context.strokePathLinear(path, {0.0f, 0.0f}, {0.0f, height}, argb(frameTop), argb(frameBottom),
                             frameStroke(s));
}

// An elliptical glow centred at (cx, H / 2) with radii rx and ry, made from a unit radial gradient.
void glow(zvui::PaintContext& context, float width, float height, float cx, float rx, float ry, uint32_t colour)
{
    // Both radii are divisors below; the negated tests turn away NaN along with zero and
    // negatives.
    if (!(rx > 0.0f) || !(ry > 0.0f))
        return;
    context.save();
    // Scaling turns the unit circle into the ellipse, so later coordinates are divided by the
    // radii. With width 100 and rx 50 the area is 2 wide and covers 100 once scaled.
    context.scale({rx, ry});
    zvui::Path path;
    const zvui::Rect area{0.0f, 0.0f, width / rx, height / ry};
    path.moveTo({area.x, area.y});
    path.lineTo({area.x + area.width, area.y});
    path.lineTo({area.x + area.width, area.y + area.height});
    path.lineTo({area.x, area.y + area.height});
    path.close();
    // Fades to the same colour at zero alpha, so the hue does not shift towards the rim.
    context.fillPathRadial(path, {cx / rx, (height / 2.0f) / ry}, 1.0f, argb(colour), argbAtAlpha(colour, 0.0f));
    context.restore();
}

} // namespace

bool movedFarEnoughToDrag(zvui::Point pressPosition, zvui::Point position)
{
    const double dx = static_cast<double>(position.x) - static_cast<double>(pressPosition.x);
    const double dy = static_cast<double>(position.y) - static_cast<double>(pressPosition.y);
    // The limit itself counts: a move of (0, 4) is a drag, while (2, 3) is about 3.6 and is not.
    return std::hypot(dx, dy) >= static_cast<double>(dragOutDistance);
}

BoxButton::BoxButton(std::string text) : label(upperCased(std::move(text)))
{
    setAccessibleLabel(label);
    refreshSemantics();
}

void BoxButton::setText(std::string text)
{
    // Upper-cased before the comparison, so "play" over "PLAY" changes nothing.
    text = upperCased(std::move(text));
    if (text == label)
        return;
    label = std::move(text);
    setAccessibleLabel(label);
    // Has to follow the assignment, because describeSemantics reads label.
    refreshSemantics();
    repaint();
}

void BoxButton::setArrow(int arrow)
{
    if (arrow == arrowKind)
        return;
    arrowKind = arrow;
    repaint();
}

void BoxButton::setAccentColour(uint32_t colour)
{
    // The first call must pass even if the colour equals the default, since it also switches the
    // accent look on.
    if (accentOn && colour == accentColour)
        return;
    accentOn = true;
    accentColour = colour;
    repaint();
}

void BoxButton::setSelected(bool selected, uint32_t colour)
{
    if (selected == selectedFlag && colour == selectedColour)
        return;
    selectedFlag = selected;
    selectedColour = colour;
    repaint();
}

void BoxButton::setDragging(bool dragging)
{
    if (dragging == draggingOut)
        return;
    draggingOut = dragging;
    repaint();
}

void BoxButton::setPlacement(zvui::Rect designRect, float newScale)
{
    widgetScale = placeWidget(*this, designRect, newScale);
}

zvui::EventResponse BoxButton::dispatchPointerDown(const zvui::PointerEvent& event)
{
    // The start point is kept for the whole press, so distance is measured from here and not from
    // the last move. The flag is reset in case an earlier press ended without a release.
    pressPosition = event.position;
    dragStarted = false;
    return Control::dispatchPointerDown(event);
}

bool BoxButton::dispatchPointerDrag(const zvui::PointerEvent& event)
{
    // Control sees the move first, so isPressed below reflects this event.
    const bool handled = Control::dispatchPointerDrag(event);
    // With no onDragStart set, dragStarted stays false and the release is passed on unmarked.
    if (onDragStart && isPressed() && !dragStarted && movedFarEnoughToDrag(pressPosition, event.position))
    {
        // Set before the callback, so a move delivered while it runs cannot start a second drag.
        dragStarted = true;
        onDragStart();
    }
    return handled;
}

bool BoxButton::dispatchPointerUp(const zvui::PointerEvent& event)
{
    // The event is const, so the drag mark goes on a copy. It tells Control that this release
    // ended a drag and is not a click.
    zvui::PointerEvent passed = event;
    if (dragStarted)
        passed.wasDragged = 1;
    dragStarted = false;
    return Control::dispatchPointerUp(passed);
}

zvui::CursorKind BoxButton::cursor(zvui::Point)
{
    return zvui::CursorKind::PointingHand;
}

void BoxButton::activate()
{
    // Calling an empty std::function would throw.
    if (onClick)
        onClick();
}

zvui::SemanticDescriptor BoxButton::describeSemantics()
{
    zvui::SemanticDescriptor descriptor =
        makeDescriptor(static_cast<uint8_t>(zvui::SemanticRole::Button), label);
    descriptor.actions = {zvui::SemanticAction::Press, zvui::SemanticAction::Focus};
    return descriptor;
}

void BoxButton::paint(zvui::PaintContext& context)
{
    // A disabled button is not active, even under the pointer or during a drag-out.
    const bool active = isEnabled() && (isHovered() || isPressed() || draggingOut);
    if (iconKind != 0)
        paintIcon(context, active);
    else if (arrowKind != 0)
        paintArrow(context, active);
    else
        paintBox(context, active);
}

void BoxButton::paintArrow(zvui::PaintContext& context, bool active) const
{
    const float s = widgetScale;
    const float width = bounds().width;
    const float height = bounds().height;
    context.fillRoundedRect({0.0f, 0.0f, width, height}, 5.0f * s, argb(active ? 0xff141b2b : 0xff0b0f18));
    const float cx = width / 2.0f;
    const float cy = height / 2.0f;
    // Mirrors every x for kind 2, so one set of points serves both arrows: -5.2 becomes 5.2.
    const float m = arrowKind == 2 ? -1.0f : 1.0f;
    auto at = [&](float x, float y) { return zvui::Point{cx + x * s, cy + y * s}; };
    zvui::Path path;
    path.moveTo(at(4.4f * m, 3.6f));
    path.cubicTo(at(7.4f * m, -2.6f), at(-0.4f * m, -7.3f), at(-5.0f * m, -0.5f));
    // Starts a second stroke for the arrow head, whose corner nearly meets the end of the curve.
    path.moveTo(at(-5.2f * m, -4.1f));
    path.lineTo(at(-5.0f * m, -0.4f));
    path.lineTo(at(-1.1f * m, -0.8f));
    context.strokePath(path, argb(isEnabled() ? 0xffaeb6c2 : 0xff566173), {1.4f * s, 1, 1, 4.0f, false});
}

void BoxButton::paintBox(zvui::PaintContext& context, bool active) const
{
    const float s = widgetScale;
    const float width = bounds().width;
    const float height = bounds().height;
    const zvui::Rect box{0.0f, 0.0f, width, height};
    const bool enabled = isEnabled();
    const bool accentFaded = accentOn && !enabled;
    if (accentFaded)
    {
        // Opacity fades the whole accent look at once; the matching restore is in the accent
        // branch, which is taken whenever this one is.
        context.save();
        context.applyOpacity(0.4f);
    }
    WidgetText style{11.0f * s, 600, 1.045f * s, {}, 1, 0};
    // The accent look takes precedence, so a selected button with an accent is drawn by the branch
    // further down.
    if (selectedFlag && !accentOn)
    {
        if (!enabled)
        {
            context.save();
            context.applyOpacity(0.4f);
        }
        uint32_t fill = selectedColour;
        if (active)
        {
            // Adds 18 to each colour channel, capped at 255 so that it cannot carry into the next
            // one. 0xffecbc2a becomes 0xfffece3c, with alpha unchanged.
            const auto raise = [](uint32_t channel) { return std::min<uint32_t>(channel + 18u, 255u); };
            fill = (fill & 0xff000000u) | (raise((fill >> 16) & 0xffu) << 16) | (raise((fill >> 8) & 0xffu) << 8) |
                   raise(fill & 0xffu);
        }
        context.fillRoundedRect(box, 5.0f * s, argb(fill));
        style.colour = argb(0xff0b0f18);
        drawWidgetText(context, label, box, style);
        if (!enabled)
            context.restore();
        return;
    }
    context.fillRoundedRect(box, 5.0f * s, argb(active ? 0xff141b2b : 0xff0b0f18));
    context.strokeRoundedRect({s / 2.0f, s / 2.0f, width - s, height - s}, 4.5f * s,
                              argb(active ? 0xff4a5677 : 0xff232a38), frameStroke(s));
    if (accentOn)
    {
        // Centres the content with 14 units ahead of the text for the grip. With contentWidth 60,
        // width 100 and scale 1, left is (100 - 74) / 2 = 13 and the text starts at 27.
        const float left = contentWidth > 0.0f ? (width - (contentWidth + 14.0f) * s) / 2.0f : 10.0f * s;
        paintGrip(context, {left, (height - 10.0f * s) / 2.0f}, s, argb(accentColour));
        style.colour = argb(accentColour);
        style.horizontalAlignment = 0;
        drawWidgetText(context, label, {left + 14.0f * s, 0.0f, width - left - 14.0f * s, height}, style);
        if (accentFaded)
            context.restore();
        return;
    }
    style.colour = enabled ? argb(0xffaeb6c2) : argbAtAlpha(0xffaeb6c2, 0x7f / 255.0f);
    drawWidgetText(context, label, box, style);
}

void BoxButton::paintIcon(zvui::PaintContext& context, bool active) const
{
    const int k = iconKind;
    const float s = widgetScale;
    const float width = bounds().width;
    const float height = bounds().height;
    const bool play = k == 1;
    // Kinds 2 and 3 form a pair, as do 4 and 5, and 6 to 8 form a row of three. Kind 7 is in
    // neither list because it has a neighbour on both sides.
    const bool leftMember = k == 2 || k == 4 || k == 6;
    const bool rightMember = k == 3 || k == 5 || k == 8;
    // Only kinds above 3 can be lit; selecting kinds 1 to 3 does not change how they look.
    const bool lit = selectedFlag && k > 3;
    // Sides that face a neighbour run 7 units past the button. The 5.5 unit corners then fall
    // outside the clip, and adjoining buttons look like one box.
    const float extendLeft = play || leftMember ? 0.0f : 7.0f * s;
    const float extendRight = play || rightMember ? 0.0f : 7.0f * s;
    const float iconX = (play ? 20.0f : 18.0f) * s;
    const float cy = height / 2.0f;
    const zvui::Rect box{0.0f, 0.0f, width, height};
    const zvui::Rect joined{-extendLeft, 0.0f, extendLeft + width + extendRight, height};

    context.save();
    // Cuts off the overhang of the joined box, which would otherwise spill beyond the button.
    context.clipRect(box);
    if (!isEnabled())
        context.applyOpacity(0.4f);
    if (play)
        gradientBox(context, box, height, s, 0xff202632, 0xff141924, 0xff444c5a, 0xff2c3440);
    else if (k == 2 || k == 3)
        gradientBox(context, joined, height, s, 0xff141923, 0xff0e121b, 0xff343b47, 0xff262c36);
    else
        gradientBox(context, joined, height, s, 0xff111620, 0xff0b0f18, 0xff343b47, 0xff232a38);
    if (k == 3 || divider)
        context.fillRect({0.0f, cy - 8.0f * s, s, 16.0f * s}, argb(0xff343c47));
    if (lit)
    {
        // Uses box instead of joined, so a lit button shows all four rounded corners over the
        // shared background.
        gradientBox(context, box, height, s, 0xff39332c, 0xff191719, 0xffb29253, 0xff614728);
        context.save();
        // Keeps the glow inside the one-unit frame.
        context.clipPath(roundedRectPath({s, s, width - 2.0f * s, height - 2.0f * s}, 5.0f * s));
        glow(context, width, height, width * 0.52f, width * 0.62f, height * 0.58f, 0x2bffae46);
        if (k == 4 || k == 5)
            glow(context, width, height, iconX, 18.0f * s, 11.0f * s, 0x25ffae36);
        context.restore();
    }
    // A press darkens with thin black, hover or a drag-out lightens with thin white. Drawn before
    // the icon and label, so it does not tint them.
    if (active)
        context.fillRoundedRect(joined, 6.0f * s, argb(isPressed() ? 0x26000000 : 0x0effffff));

    const uint32_t iconColour = lit ? 0xffffce60 : play ? 0xffe6e9ef : (k == 2 || k == 3) ? 0xffd5dae2 : 0xffa0a9b8;
    if (play)
    {
        // The text chooses the symbol: setText("Stop") is stored as "STOP" and shows the square,
        // any other text the triangle.
        if (label == "STOP")
        {
            context.fillRoundedRect({iconX - 4.0f * s, cy - 4.0f * s, 8.0f * s, 8.0f * s}, 1.2f * s,
                                    argb(0xffa2dfb6));
        }
        else
        {
            zvui::Path triangle;
            triangle.moveTo({iconX - 3.0f * s, cy - 5.2f * s});
            triangle.lineTo({iconX + 5.5f * s, cy});
            triangle.lineTo({iconX - 3.0f * s, cy + 5.2f * s});
            triangle.close();
            context.fillPath(triangle, argb(iconColour));
        }
    }
    if (k == 4 || k == 5)
    {
        const zvui::Colour bar = argb(lit ? 0xffffca50 : iconColour);
        const float radius = 0.65f * s;
        if (k == 4)
        {
            context.fillRoundedRect({iconX - 6.0f * s, cy - 1.25f * s, 12.0f * s, 2.5f * s}, radius, bar);
        }
        else
        {
            context.fillRoundedRect({iconX - 2.0f * s, cy - 4.85f * s, 8.0f * s, 2.2f * s}, radius, bar);
            context.fillRoundedRect({iconX - 6.0f * s, cy - 1.1f * s, 7.0f * s, 2.2f * s}, radius, bar);
            context.fillRoundedRect({iconX - 4.0f * s, cy + 2.65f * s, 11.0f * s, 2.2f * s}, radius, bar);
        }
    }
    // The label's box starts at the inset and runs to the right edge, leaving the icon's space
    // free.
    const float inset = labelInset * s;
    drawWidgetText(context, label, {inset, 0.0f, width - inset, height},
                   {12.0f * s, lit ? 600 : 500, 0.92625f * s, argb(iconColour), 1, 0});
    context.restore();
}

} // namespace nurvo::ui
