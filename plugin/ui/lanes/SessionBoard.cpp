/*
 * Paints the backdrop in design units: first the label column and separators, then one of two
 * contents. With showLaneLegend set, paint draws the lane legend and returns; otherwise it draws
 * the optional divider, the detail and the title. The texts come in through setTexts, which
 * repaints, while the flags are plain fields that paint reads and that request no repaint
 * themselves.
 */
#include "plugin/ui/lanes/SessionBoard.h"

namespace nurvo::ui
{

namespace
{
constexpr uint32_t columnFill = 0xff0e121b;
constexpr uint32_t separator = 0xff242935;
constexpr uint32_t labelGrey = 0xffaeb6c2;

struct LegendRow
{
    const char* name;
    uint32_t colour; // the lane colour
    float height;
};
constexpr LegendRow legendRows[] = {
    {"VOCALS", 0xffc9a2ff, 110.0f},
    {"MUSIC", 0xffecbc2a, 204.0f},
    {"BASS", 0xff8fd48a, 110.0f},
};
} // namespace

void SessionBoard::setTexts(std::string newTitle, std::string newDetail, float newDetailWidth)
{
    title = std::move(newTitle);
    detail = std::move(newDetail);
    detailWidth = newDetailWidth;
    repaint();
}

void SessionBoard::paint(zvui::PaintContext& context)
{
    const float height = designRect.height;
    context.fillRect(toView({826.0f, 0.0f, 174.0f, height}), argb(columnFill));
    context.fillRect(toView({826.0f, 0.0f, 0.8f, height}), argb(separator));
    context.fillRect(toView({0.0f, 0.0f, designRect.width, 0.8f}), argb(separator));

    if (showLaneLegend)
    {
        drawText(context, "PLAYBACK", {843.0f, 0.0f, 141.0f, 40.0f},
                 {12.0f, 600, 1.4f, argb(labelGrey), 0, 0});
        float y = 40.0f;
        for (std::size_t index = 0; index < 3; ++index)
        {
            // A single lane keeps the MUSIC row alone. Skipping leaves y untouched, so that row
            // starts at 40, right under the header.
            if (singleLane && index != 1)
                continue;
            const LegendRow& row = legendRows[index];
            const float rowHeight = singleLane ? 110.0f : row.height;
            context.fillRect(toView({826.0f, y, 174.0f, 0.8f}), argb(separator));
            // The label box starts 40 above the row's middle: the first row, 110 high from y 40,
            // puts it at 40 + 55 - 40 = 55.
            drawText(context, row.name, {843.0f, y + rowHeight / 2.0f - 40.0f, 141.0f, 20.0f},
                     {13.0f, 600, 1.32f, argb(row.colour), 0, 0});
            y += rowHeight;
        }
        return;
    }

    // 464 is where the three legend rows would end: 40 + 110 + 204 + 110.
    if (showDivider)
        context.fillRect(toView({826.0f, 464.0f, 174.0f, 0.8f}), argb(separator));
    // The detail's box ends at 810 and the title gets what is left: a detail 100 wide spans 707 to
    // 810, the title 16 to 694.
    drawText(context, detail, {810.0f - detailWidth - 3.0f, 0.0f, detailWidth + 3.0f, 40.0f},
             {12.0f, 400, 0.105f, argb(labelGrey), 2, 0});
    drawText(context, title, {16.0f, 0.0f, 810.0f - detailWidth - 32.0f, 40.0f},
             {13.0f, 500, 0.11f, argb(0xffeceae4), 0, 1});
}

} // namespace nurvo::ui
