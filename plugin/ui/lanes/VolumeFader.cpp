/*
 * Paints a horizontal value slider and gives its base control the drag distance and the slider
 * semantics. setPlacement stores the scale that placeWidget settled on, and both dragSpan and
 * paint multiply their design units by it. Hovering or dragging picks between two looks in paint.
 */
#include "plugin/ui/lanes/VolumeFader.h"

#include "plugin/ui/lanes/FaceView.h"
#include "plugin/ui/lanes/WidgetPainting.h"

#include <algorithm>

namespace nurvo::ui
{

VolumeFader::VolumeFader(uint32_t colour) : rowColour(colour)
{
    step = 0.01;
    refreshSemantics();
}

void VolumeFader::setPlacement(zvui::Rect designRect, float newScale)
{
    widgetScale = placeWidget(*this, designRect, newScale);
}

// The same travel as the knob's centre in paint, 6 units in from each end, so the two must change
// together. At scale 1 a width of 112 gives 100, and value 0.25 puts the knob at x 31.
float VolumeFader::dragSpan()
{
    return bounds().width - 12.0f * widgetScale;
}

zvui::SemanticDescriptor VolumeFader::describeSemantics()
{
    return describeValue(static_cast<uint8_t>(zvui::SemanticRole::Slider));
}

void VolumeFader::paint(zvui::PaintContext& context)
{
    const float s = widgetScale;
    const float w = bounds().width;
    const float h = bounds().height;
    const bool emphasised = isEmphasised();
    // The groove's centre line: with h 30 at scale 1 it is y 25 when emphasised, otherwise 15.
    const float cy = emphasised ? h - 5.0f * s : h / 2.0f;
    const float x = static_cast<float>(value()) * (w - 12.0f * s) + 6.0f * s;

    context.fillRoundedRect({0.0f, 0.0f, w, h}, 5.0f * s, argb(emphasised ? 0xff141b2bu : 0xff0b0f18u));
    const zvui::StrokeStyle stroke{s, 0, 0, 4.0f, false};
    context.strokeRoundedRect({s / 2.0f, s / 2.0f, w - s, h - s}, 4.5f * s,
                              argb(emphasised ? 0xff4a5677u : 0xff232a38u), stroke);
    context.fillRoundedRect({6.0f * s, cy - s, w - 12.0f * s, 2.0f * s}, s, argb(0xff4a5677u));
    // At value 0 the knob's centre sits on the groove's start and there is nothing to fill.
    if (x > 6.0f * s)
        context.fillRoundedRect({6.0f * s, cy - s, x - 6.0f * s, 2.0f * s}, s, argb(rowColour));
    // Half the knob's height. The emphasised knob is shorter, so it leaves room for the text above
    // and stays 2.5 units off the bottom.
    const float k = emphasised ? 2.5f * s : 5.5f * s;
    context.fillRoundedRect({x - 1.5f * s, cy - k, 3.0f * s, 2.0f * k}, 1.5f * s, argb(rowColour));

    // Ends 8 units above the bottom, half a unit clear of the emphasised knob's top at 7.5.
    const zvui::Rect textBox{s, s, w - 2.0f * s, h - 9.0f * s};
    if (!emphasised || valueText().empty() || !(textBox.width > 0.0f) || !(textBox.height > 0.0f))
        return;
    // Save and restore confine the clip to the value text.
    context.save();
    context.clipRect(textBox);
    drawWidgetText(context, valueText(), textBox, {10.0f * s, 500, 0.2f * s, argb(0xffeceae4u), 1, 2});
    context.restore();
}

} // namespace nurvo::ui
