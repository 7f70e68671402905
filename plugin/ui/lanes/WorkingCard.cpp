/*
 * Shows progress as a card with two rows and a line of detail. setProgress brings the fractions
 * into range and stores them, and paint decides from them which rows to show and which one to
 * highlight. paintRow draws one row and moves the shared y on, so the calls run from top to bottom
 * and the detail lands after the last row. The text scale widens the label and percentage boxes at
 * the cost of the bar between them.
 */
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
// Fixed, while the row's text box grows with the text scale: 13.31 * 1.3 is 17.3, and rows stay
// apart up to a scale of about 1.9.
constexpr float rowAdvance = 25.31f;
constexpr float textLeft = 19.0f;
constexpr float textRight = 381.0f;
constexpr float labelWidth = 150.0f;
constexpr float labelHeight = 13.31f;
constexpr float percentWidth = 34.0f;
constexpr float barGap = 12.0f;

float unitFraction(float value)
{
    // NaN fails the first comparison and gives 0.
    return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}
} // namespace

void WorkingCard::setProgress(float split, float notes, float download, std::string newDetail)
{
    splitProgress = unitFraction(split);
    notesProgress = unitFraction(notes);
    // Zero already counts as a running download. NaN fails the comparison and gives -1, and 1.5
    // gives 1.
    downloadProgress = download >= 0.0f ? std::min(download, 1.0f) : -1.0f;
    detail = std::move(newDetail);
    repaint();
}

void WorkingCard::setTextScale(float value)
{
    // The finite test is there for infinity, which would pass the comparison with 1.
    const float clamped = std::isfinite(value) && value > 1.0f ? value : 1.0f;
    if (clamped == textScale)
        return;
    textScale = clamped;
    repaint();
}

void WorkingCard::paintRow(zvui::PaintContext& context, float& y, const char* label, float fraction,
                           bool highlighted) const
{
    const float t = textScale;
    const uint32_t colour = highlighted ? bright : labelGrey;
    const float height = labelHeight * t;
    drawText(context, label, {textLeft, y, labelWidth * t, height},
             {13.0f, highlighted ? 600 : 400, 0.0f, argb(colour), 0, 0});
    // The bar keeps to the middle of the row, between the label and the percentage.
    const float barLeft = textLeft + labelWidth * t + barGap;
    // At text scale 1 the bar starts at 19 + 150 + 12 = 181 and is 381 - 34 - 12 - 181 = 154 wide;
    // at 1.3 it starts at 226 and is 98.8 wide. The max ends the shrinking at 0.
    const float barWidth = std::max(0.0f, textRight - percentWidth * t - barGap - barLeft);
    // Half the bar's height of 4 is taken off, which centres it on the row.
    const float barTop = y + height / 2.0f - 2.0f;
    context.fillRoundedRect(toView({barLeft, barTop, barWidth, 4.0f}), 2.0f * scale,
                            argbAtAlpha(0xffffffff, 0.08f));
    if (fraction > 0.0f)
        context.fillRoundedRect(toView({barLeft, barTop, barWidth * fraction, 4.0f}), 2.0f * scale,
                                argb(highlighted ? 0xffecbc2a : labelGrey));
    drawText(context, percentText(fraction), {textRight - percentWidth * t, y, percentWidth * t, height},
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
    // The edge's centre line lies half a stroke inside the card, so its radius is smaller by the
    // same half and the outer side follows the card's corners.
    context.strokeRoundedRect({s / 2.0f, s / 2.0f, local.width - s, local.height - s}, 12.0f * s - s / 2.0f,
                              argbAtAlpha(bright, 0.1f), edge);

    drawText(context, "WORKING", {textLeft, 17.0f, textRight - textLeft, 12.1f},
             {12.0f, 600, 1.4f, argb(labelGrey), 0, 0});
    float y = 41.1f;
    // A download takes the place of the split row and holds the note row at 0 and unlit, whatever
    // values are stored for them.
    const bool downloading = downloadProgress >= 0.0f;
    if (downloading)
        paintRow(context, y, "Downloading the engine", downloadProgress, true);
    else
        paintRow(context, y, "Splitting the parts", splitProgress, splitProgress < 1.0f);
    // The highlight moves here once the split is complete: split 1 and notes 0.4 give a grey first
    // row at 100 % and a lit second row at 40 %.
    paintRow(context, y, "Finding the notes", downloading ? 0.0f : notesProgress,
             !downloading && splitProgress >= 1.0f);
    drawText(context, detail, {textLeft, y, textRight - textLeft, 12.705f * textScale},
             {12.0f, 400, 0.0f, argb(labelGrey), 0, 0});
}

} // namespace nurvo::ui
