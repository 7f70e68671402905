/*
 * Paints three parallel diagonal strokes, each longer than the last, and turns input off on
 * construction.
 */
#include "plugin/ui/lanes/ResizeGrip.h"

#include "plugin/ui/lanes/FaceView.h"
#include "zvui/components/GraphicsAdapter.h"

namespace nurvo::ui
{

ResizeGrip::ResizeGrip()
{
    setInteractive(false);
}

void ResizeGrip::paint(zvui::PaintContext& context)
{
    zvui::GraphicsAdapter graphics(context);
    graphics.setColour(juce::Colour(argbAtAlpha(0xff788392, 0.5f).toFramework()));
    for (int i = 1; i <= 3; ++i)
    {
        // a runs 12, 8, 4: the first stroke joins (12, 15) to (15, 12), the last (4, 15) to (15,
        // 4).
        const auto a = static_cast<float>(16 - 4 * i);
        juce::Path stroke;
        stroke.addLineSegment({a, 15.0f, 15.0f, a}, 1.0f);
        graphics.fillPath(stroke);
    }
}

} // namespace nurvo::ui
