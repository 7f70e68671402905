/*
 * Draws a footer label, its current value and a chevron, and hands each activation to onClick
 * without changing the value itself. The setters for text, label width and options store what they
 * are given and repaint. Label and value also make up the accessible description, so a change to
 * either refreshes the semantics as well. When painting, the shown value is looked up among the
 * options to find where the chevron goes.
 */
#include "plugin/ui/lanes/FooterToggle.h"

#include "plugin/ui/lanes/FaceView.h"
#include "plugin/ui/lanes/FooterField.h"
#include "plugin/ui/lanes/WidgetPainting.h"
#include "zvui/components/GraphicsAdapter.h"

namespace nurvo::ui
{

FooterToggle::FooterToggle(std::string label) : labelText(upperCased(std::move(label)))
{
    setCursor(zvui::CursorKind::PointingHand);
    setAccessibleLabel(labelText);
    refreshSemantics();
}

void FooterToggle::setLabel(std::string label)
{
    if (!relabelFooterField(*this, labelText, std::move(label)))
        return;
    refreshSemantics();
    repaint();
}

void FooterToggle::setLabelWidth(float width)
{
    widthOfLabel = width;
    repaint();
}

void FooterToggle::setOptions(std::vector<FooterOption> options)
{
    offered = std::move(options);
    repaint();
}

void FooterToggle::setValueText(std::string text)
{
    if (text == shownValue)
        return;
    shownValue = std::move(text);
    refreshSemantics();
    repaint();
}

void FooterToggle::setPlacement(zvui::Rect designRect, float newScale)
{
    widgetScale = placeWidget(*this, designRect, newScale);
}

void FooterToggle::activate()
{
    if (onClick)
        onClick();
}

zvui::SemanticDescriptor FooterToggle::describeSemantics()
{
    zvui::SemanticDescriptor descriptor =
        makeDescriptor(static_cast<uint8_t>(zvui::SemanticRole::Button), labelText);
    descriptor.label += " " + shownValue;
    descriptor.actions = {zvui::SemanticAction::Press, zvui::SemanticAction::Focus};
    return descriptor;
}

void FooterToggle::paint(zvui::PaintContext& context)
{
    const float s = widgetScale;
    const float height = bounds().height;
    paintFooterField(context, {bounds().width, height, s, &labelText, widthOfLabel, &shownValue, isHovered(),
                               isPressed(), isPressed() ? footerPressedValueColour : footerValueColour});
    // Without options there is nothing to choose from, so no chevron is drawn.
    if (offered.empty())
        return;
    // Stays 0 when no option has the shown text, which puts the chevron close behind the label.
    float valueWidth = 0.0f;
    for (const FooterOption& option : offered)
        if (option.text == shownValue)
            valueWidth = option.width;
    // Widths are in design units until this point: at scale 2, a label of 40 and a value of 30
    // give 2 * (40 + 30 + 20) = 180.
    const float cx = s * (widthOfLabel + valueWidth + 20.0f);
    juce::Path chevron;
    chevron.startNewSubPath(cx - 2.5f * s, height / 2.0f - s);
    chevron.lineTo(cx, height / 2.0f + 1.5f * s);
    chevron.lineTo(cx + 2.5f * s, height / 2.0f - s);
    zvui::GraphicsAdapter graphics(context);
    graphics.setColour(juce::Colour(argbAtAlpha(0xffecbc2a, 0.78f).toFramework()));
    graphics.strokePath(chevron, juce::PathStrokeType(s, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

} // namespace nurvo::ui
