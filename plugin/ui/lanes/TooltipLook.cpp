/*
 * Sizes, places and draws the tooltip card. getTooltipBounds measures the text and drawTooltip
 * paints it, both through tooltipLayout at the scale currentTextScale reads at that moment, so the
 * wrapping agrees as long as the setting stays the same. The margins added while measuring must
 * match the insets used while drawing.
 */
#include "plugin/ui/lanes/TooltipLook.h"

#include <algorithm>
#include <cmath>

namespace nurvo::ui
{

float tooltipTextScale(int textSize)
{
    switch (textSize)
    {
    case 1:
        return 1.15f;
    case 2:
        return 1.3f;
    default:
        return 1.0f;
    }
}

juce::TextLayout tooltipLayout(const juce::String& text, float textScale)
{
    juce::AttributedString attributed;
    attributed.setJustification(juce::Justification::left);
    attributed.setWordWrap(juce::AttributedString::byWord);
    attributed.append(text, juce::Font(12.5f * textScale).withExtraKerningFactor(0.02f), juce::Colour(0xffeef1f5));
    juce::TextLayout layout;
    // The wrap width grows with the font, to 416 units at scale 1.3, so lines break at about the
    // same words.
    layout.createLayout(attributed, 320.0f * textScale);
    return layout;
}

TooltipLook::TooltipLook(std::function<int()> textSize) : readTextSize(std::move(textSize)) {}

float TooltipLook::currentTextScale() const
{
    // Calling an empty std::function would throw, so a missing reader counts as setting 0.
    return tooltipTextScale(readTextSize ? readTextSize() : 0);
}

juce::Rectangle<int> TooltipLook::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                   juce::Rectangle<int> parentArea)
{
    const juce::TextLayout layout = tooltipLayout(tipText, currentTextScale());
    // Whole units, rounded up so the laid-out text is never cut.
    const int width = static_cast<int>(std::ceil(layout.getWidth())) + 19;
    // The added 19 and 11 cover drawTooltip's insets of 9 and 5 on both sides plus one spare unit:
    // a layout of 100.2 by 15.3 becomes 120 by 27, which leaves 102 by 17 for the text.
    const int height = static_cast<int>(std::ceil(layout.getHeight())) + 11;
    int x = screenPos.x + 12;
    int y = screenPos.y + 18;
    // Pulls the card back from the right edge: in a parent 800 wide from 0, a 120 wide card wanted
    // at 762 lands at 680.
    if (x >= parentArea.getX())
        x = std::min(x, parentArea.getX() + std::max(parentArea.getWidth() - width, 0));
    else
        x = parentArea.getX();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow, when the card is taller than the parent.
    y = std::clamp(y, parentArea.getY(), parentArea.getY() + std::max(parentArea.getHeight() - height, 0));
    return {x, y, std::min(width, parentArea.getWidth()), std::min(height, parentArea.getHeight())};
}

void TooltipLook::drawTooltip(juce::Graphics& graphics, const juce::String& text, int width, int height)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    graphics.setColour(juce::Colour(0xff0d1220));
    graphics.fillRoundedRectangle({0.0f, 0.0f, w, h}, 6.0f);
    graphics.setColour(juce::Colour(0x22ffffff));
    // The half-unit inset keeps the one-unit frame inside the card; the max stops tiny cards from
    // giving negative sizes.
    graphics.drawRoundedRectangle({0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f)}, 6.0f, 1.0f);
    tooltipLayout(text, currentTextScale())
        .draw(graphics, {9.0f, 5.0f, std::max(w - 18.0f, 0.0f), std::max(h - 10.0f, 0.0f)});
}

} // namespace nurvo::ui
