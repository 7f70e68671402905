/*
 * Draws a dashed frame with an icon, a title and centred lines, and works out where a button row
 * fits beneath them. Placement and new lines run `layout`, which stores the border and icon paths
 * in view pixels; `paint` fills and strokes those paths but computes the text boxes afresh.
 * `textTop` is the shared origin: icon, title, lines and button row add the same heights to it, so
 * a changed height has to enter each of those sums.
 */
#include "plugin/ui/lanes/DropPanel.h"

#include "plugin/ui/lanes/FaceView.h"
#include "plugin/ui/lanes/WidgetPainting.h"
#include "zvui/components/GraphicsAdapter.h"
#include "zvui/components/TextHelpers.h"

#include <cmath>

namespace nurvo::ui
{

namespace
{
constexpr float iconHeight = 46.0f;
constexpr float iconGap = 14.0f;
constexpr float titleHeight = 25.41f;
constexpr float titleGap = 9.0f;
constexpr float lineHeight = 18.0f;
constexpr float buttonGap = 25.0f;
constexpr float buttonHeight = 24.0f;
constexpr float linesWidth = 420.0f;

void drawCentredText(zvui::PaintContext& context, std::string_view text, const zvui::Rect& box, float size,
                     int32_t weight, zvui::Colour colour)
{
    if (text.empty() || !(box.width > 0.0f) || !(box.height > 0.0f))
        return;
    context.drawText(text, box, zvui::components::toolkitFont(size, weight, 0.0f), colour,
                     zvui::oneLineText(1));
}
} // namespace

DropPanel::DropPanel()
{
    setInteractive(false);
}

// `layout` reads all three values, so they are stored first. `placeWidget` returns the scale
// actually used, which is kept instead of `newScale`.
void DropPanel::setPlacement(zvui::Rect rect, float newScale, float newTextScale)
{
    textScale = std::isfinite(newTextScale) && newTextScale >= 1.0f ? newTextScale : 1.0f;
    designRect = rect;
    scale = placeWidget(*this, rect, newScale);
    layout();
}

// Only the frame colour and the title's wording depend on this, so a repaint is enough and the
// stored paths stay valid.
void DropPanel::setHighlighted(bool value)
{
    if (highlighted == value)
        return;
    highlighted = value;
    repaint();
}

void DropPanel::setTitle(std::string value)
{
    if (title == value)
        return;
    title = std::move(value);
    repaint();
}

// The number of lines changes the block's height and thereby moves the icon, so the paths are
// rebuilt before repainting. A rectangle obtained earlier from `buttonBounds` is out of date
// afterwards.
void DropPanel::setLines(std::vector<std::string> value)
{
    if (lines == value)
        return;
    lines = std::move(value);
    layout();
    repaint();
}

// An empty list still reserves the height of one line.
int DropPanel::lineCount() const
{
    return lines.empty() ? 1 : static_cast<int>(lines.size());
}

// With one line and a text scale of 1 the block is 161.41 units high; in a panel 400 high at y 0
// it starts at 238.59 / 2 - 4 = 115.295.
float DropPanel::textTop() const
{
    const float blockHeight = iconHeight + iconGap + titleHeight * textScale + titleGap +
                              lineHeight * textScale * static_cast<float>(lineCount()) + buttonGap +
                              buttonHeight;
    return designRect.y + (designRect.height - blockHeight) / 2.0f - 4.0f;
}

// Relative to the panel's own top, unlike `textTop`, which includes `designRect.y`.
float DropPanel::titleTop() const
{
    return textTop() - designRect.y + iconHeight + iconGap;
}

// Shares the coordinate space of `designRect`, not the view's: in a panel 1000 wide at x 0, a row
// 200 wide starts at x 400.
zvui::Rect DropPanel::buttonBounds(float width) const
{
    const float top = textTop() + iconHeight + iconGap + titleHeight * textScale + titleGap +
                      lineHeight * textScale * static_cast<float>(lineCount()) + buttonGap;
    return {designRect.x + (designRect.width - width) / 2.0f, top, width, buttonHeight};
}

void DropPanel::layout()
{
    const float s = scale;
    const zvui::Rect local = localBounds();
    juce::Path frame;
    // Inset by half the stroke's width, so the stroke's outer edge meets the view's edge instead
    // of crossing it.
    frame.addRectangle(s / 2.0f, s / 2.0f, local.width - s, local.height - s);
    const float dashes[] = {3.0f * s, 3.0f * s};
    border.clear();
    juce::PathStrokeType(s).createDashedStroke(border, frame, dashes, 2, juce::AffineTransform(), 1.0f);

    const float originX = (designRect.width - iconHeight) / 2.0f * s;
    const float originY = (textTop() - designRect.y) * s;
    auto at = [&](float x, float y) { return zvui::Point{originX + x * s, originY + y * s}; };
    // `moveTo` and `lineTo` append, so without clearing, each layout would add another icon to the
    // last.
    icon.clear();
    icon.moveTo(at(23.0f, 6.0f)); // the shaft
    icon.lineTo(at(23.0f, 28.0f));
    icon.moveTo(at(14.0f, 20.0f)); // the head
    icon.lineTo(at(23.0f, 29.0f));
    icon.lineTo(at(32.0f, 20.0f));
    icon.moveTo(at(8.0f, 34.0f)); // the tray
    icon.lineTo(at(8.0f, 38.0f));
    icon.lineTo(at(38.0f, 38.0f));
    icon.lineTo(at(38.0f, 34.0f));
}

void DropPanel::paint(zvui::PaintContext& context)
{
    const float s = scale;
    const zvui::Rect local = localBounds();
    context.fillRoundedRect({0.0f, 0.0f, local.width, local.height}, 0.0f, argb(0xff0b0f18));
    {
        zvui::GraphicsAdapter graphics(context);
        graphics.setColour(juce::Colour(highlighted ? argb(0xffecbc2a).toFramework()
                                                    : argbAtAlpha(0xffeceae4, 0.22f).toFramework()));
        graphics.fillPath(border);
    }
    zvui::StrokeStyle iconStroke;
    iconStroke.width = 1.6f * s;
    iconStroke.cap = 1;
    iconStroke.join = 1;
    iconStroke.miterLimit = 4.0f;
    iconStroke.exactWidth = true;
    context.strokePath(icon, argb(0xffaeb6c2), iconStroke);

    const float top = titleTop();
    drawCentredText(context, highlighted ? std::string_view("Drop to load") : std::string_view(title),
                    {0.0f, top * s, local.width, titleHeight * textScale * s}, 25.0f * s, 500,
                    argb(0xffeceae4));
    // Centred even when wider than the view: at scale 1 a 300-pixel view gives x = (300 - 420) / 2
    // = -60. An empty line draws nothing but keeps its row, since the row comes from the index.
    const float width = linesWidth * textScale * s;
    for (std::size_t index = 0; index < lines.size(); ++index)
        drawCentredText(
            context, lines[index],
            {(local.width - width) / 2.0f,
             (top + titleHeight * textScale + titleGap + lineHeight * textScale * static_cast<float>(index)) *
                 s,
             width, lineHeight * textScale * s},
            14.0f * s, 400, argb(0xffaeb6c2));
}

} // namespace nurvo::ui
