/*
 * Paints a footer field from a plain description of its state and handles renaming for its owner.
 * The label is laid out first and the value gets whatever width remains.
 */
#include "plugin/ui/lanes/FooterField.h"

#include "plugin/ui/lanes/FaceView.h"
#include "plugin/ui/lanes/WidgetPainting.h"
#include "zvui/components/GraphicsAdapter.h"

#include <algorithm>

namespace nurvo::ui
{

bool relabelFooterField(zvui::components::Control& field, std::string& current, std::string label)
{
    label = upperCased(std::move(label));
    if (label == current)
        return false;
    // Must be compared before `current` is replaced; afterwards the old label is gone and a custom
    // name could not be told from a copied one.
    const bool followsLabel = field.accessibleLabel() == current;
    current = std::move(label);
    if (followsLabel)
        field.setAccessibleLabel(current);
    return true;
}

// `label` and `valueText` must point to strings; the label is read on every call.
void paintFooterField(zvui::PaintContext& context, const FooterFieldLook& look)
{
    const float s = look.scale;
    const float width = look.width;
    const float height = look.height;
    if (look.hovered || look.pressed)
    {
        zvui::GraphicsAdapter graphics(context);
        graphics.setColour(juce::Colour(argbAtAlpha(0xff0c0f18, look.pressed ? 0.56f : 0.34f).toFramework()));
        graphics.fillRoundedRectangle({s, s, std::max(width - 2.0f * s, 0.0f), std::max(height - 2.0f * s, 0.0f)},
                                      3.0f * s);
    }
    const std::string& label = *look.label;
    const zvui::Rect labelBox{5.0f * s, 0.0f, (look.labelWidth + 2.0f) * s, height};
    drawWidgetText(context, label, labelBox, {9.5f * s, 500, 0.57f * s, argb(0xffaeb6c2), 0, 0});

    const bool afterLabel = !label.empty();
    const float available = std::max(width - 10.0f * s, 0.0f);
    const float labelSpan = std::min(available, labelBox.width);
    const float gap = std::min(available - labelSpan, 4.0f * s);
    // At scale 1, width 120 and label width 40: 110 available, 42 for the label and 4 for the gap
    // leave 64, starting at x 51. At width 50 the label takes all 40 and no value is drawn.
    const float valueWidth = available - labelSpan - gap;
    if (valueWidth > 0.0f)
        drawWidgetText(context, *look.valueText, {5.0f * s + labelSpan + gap, 0.0f, valueWidth, height},
                       {(afterLabel ? 10.0f : 12.0f) * s, 500, (afterLabel ? 0.2f : 0.105f) * s,
                        argb(look.valueColour), 0, 0});
}

} // namespace nurvo::ui
