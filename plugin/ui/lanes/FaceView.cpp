#include "plugin/ui/lanes/FaceView.h"

#include "zvui/components/TextHelpers.h"

#include <cmath>

namespace nurvo::ui
{

zvui::Colour argb(uint32_t colour)
{
    return zvui::Colour::fromFramework(colour);
}

zvui::Colour argbAtAlpha(uint32_t colour, float alpha)
{
    const float clamped = alpha > 0.0f ? (alpha < 1.0f ? alpha : 1.0f) : 0.0f;
    return argb(colour).withAlphaByte(static_cast<uint8_t>(std::lround(clamped * 255.0f)));
}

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
    scale = std::isfinite(newScale) && newScale > 0.0f ? newScale : 1.0f;
    designRect = rect;
    const float left = std::round(rect.x * scale);
    const float top = std::round(rect.y * scale);
    const float right = std::round((rect.x + rect.width) * scale);
    const float bottom = std::round((rect.y + rect.height) * scale);
    setBounds({left, top, right - left, bottom - top});
    rebuild();
    repaint();
}

void FaceView::rebuild() {}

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
    zvui::TextOptions options;
    options.horizontalAlignment = style.horizontalAlignment;
    options.verticalAlignment = 1;
    options.fitMode = style.fit;
    options.renderFlag = 1;
    options.maximumLines = 1;
    options.minimumHorizontalScale = 0.7f;
    const zvui::Font font =
        zvui::components::toolkitFont(style.size * scale, style.weight, style.letterSpacing * scale);
    context.drawText(text, toView(designBox), font, style.colour, options);
}

void FaceView::paintPlayhead(zvui::PaintContext& context, const Playhead& playhead, const BeatAxis& axis,
                             float top, float height) const
{
    if (!(playhead.beat >= 0.0) || !(playhead.alpha > 0.0f))
        return;
    const double x = axis.x(playhead.beat);
    if (!(x >= 26.0 && x < 826.0))
        return;
    context.fillRect(toView({static_cast<float>(x), top, 1.0f, height}),
                     argbAtAlpha(0xffeceae4, playhead.alpha));
}

} // namespace nurvo::ui
