#include "plugin/ui/lanes/WorkingCard.h"

#include "plugin/ui/lanes/PercentText.h"

#include <algorithm>
#include <cmath>

namespace nurvo::ui
{

namespace
{
constexpr uint32_t labelGrey = 0xffaeb6c2;
constexpr uint32_t bright = 0xffeceae4;
constexpr float rowAdvance = 25.31f;

float unitFraction(float value)
{
    return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}
} // namespace

void WorkingCard::setProgress(float split, float notes, float download, std::string newDetail)
{
    splitProgress = unitFraction(split);
    notesProgress = unitFraction(notes);
    downloadProgress = download >= 0.0f ? std::min(download, 1.0f) : -1.0f;
    detail = std::move(newDetail);
    repaint();
}

void WorkingCard::paintRow(zvui::PaintContext& context, float& y, const char* label, float fraction,
                           bool highlighted) const
{
    const uint32_t colour = highlighted ? bright : labelGrey;
    drawText(context, label, {19.0f, y, 150.0f, 13.31f},
             {13.0f, highlighted ? 600 : 400, 0.0f, argb(colour), 0, 0});
    context.fillRoundedRect(toView({181.0f, y + 4.655f, 154.0f, 4.0f}), 2.0f * scale,
                            argbAtAlpha(0xffffffff, 0.08f));
    if (fraction > 0.0f)
        context.fillRoundedRect(toView({181.0f, y + 4.655f, 154.0f * fraction, 4.0f}), 2.0f * scale,
                                argb(highlighted ? 0xffecbc2a : labelGrey));
    drawText(context, percentText(fraction), {347.0f, y, 34.0f, 13.31f},
             {12.0f, 400, 0.0f, argb(labelGrey), 2, 0});
    y += rowAdvance;
}

void WorkingCard::paint(zvui::PaintContext& context)
{
    const float s = scale;
    const zvui::Rect local = localBounds();
    context.fillRoundedRect({0.0f, 0.0f, local.width, local.height}, 12.0f * s, argb(0xf0121721));
    zvui::StrokeStyle edge;
    edge.width = s;
    edge.cap = 0;
    edge.join = 0;
    edge.miterLimit = 4.0f;
    edge.exactWidth = false;
    context.strokeRoundedRect({s / 2.0f, s / 2.0f, local.width - s, local.height - s}, 12.0f * s - s / 2.0f,
                              argbAtAlpha(bright, 0.1f), edge);

    drawText(context, "WORKING", {19.0f, 17.0f, 362.0f, 12.1f}, {12.0f, 600, 1.4f, argb(labelGrey), 0, 0});
    float y = 41.1f;
    const bool downloading = downloadProgress >= 0.0f;
    if (downloading)
        paintRow(context, y, "Downloading the engine", downloadProgress, true);
    else
        paintRow(context, y, "Splitting the parts", splitProgress, splitProgress < 1.0f);
    paintRow(context, y, "Finding the notes", downloading ? 0.0f : notesProgress,
             !downloading && splitProgress >= 1.0f);
    drawText(context, detail, {19.0f, y, 362.0f, 12.705f}, {12.0f, 400, 0.0f, argb(labelGrey), 0, 0});
}

} // namespace nurvo::ui
