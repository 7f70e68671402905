/*
 * Works out which bar numbers fit the visible window and draws them with beat ticks, the playhead
 * and the grid name. setTimeline normalises and stores its values, then rebuild fills three
 * parallel lists of texts, left edges and widths, which paint reads with one shared index. Beat
 * ticks are not stored but worked out on each paint. Pointer events are converted to design units
 * and handed to the input handler.
 */
#include "plugin/ui/lanes/BarRuler.h"

#include "plugin/ui/timeline/Timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace nurvo::ui
{

BarRuler::BarRuler()
{
    setInteractive(true);
}

void BarRuler::setTimeline(int newBars, const TimeWindow& newWindow, std::string newGridLabel,
                           float newGridLabelWidth, float newTextScale)
{
    const int clampedBars = newBars < 2 ? 1 : newBars;
    // A NaN scale fails the comparison and becomes 1 too. Normalising before the comparison below
    // lets a repeated out-of-range value count as unchanged.
    const float clampedScale = newTextScale > 1.0f ? newTextScale : 1.0f;
    // The editor hands the timeline over on every refresh; the same timeline again is the same picture.
    if (clampedBars == bars && sameWindow(newWindow, window) && newGridLabel == gridLabel &&
        newGridLabelWidth == gridLabelWidth && clampedScale == textScale)
        return;
    bars = clampedBars;
    window = newWindow;
    gridLabel = std::move(newGridLabel);
    gridLabelWidth = newGridLabelWidth;
    textScale = clampedScale;
    rebuild();
    repaint();
}

void BarRuler::setPlayhead(const Playhead& newPlayhead)
{
    movePlayhead(playhead, newPlayhead, BeatAxis::of(window.start, window.length), 0.0f, designRect.height);
}

void BarRuler::rebuild()
{
    // Cleared before the early return, so an unusable window shows no numbers instead of old ones.
    labelTexts.clear();
    labelLefts.clear();
    labelWidths.clear();
    const double length = window.length;
    const double barWidth = 800.0 / length * 4.0;
    if (!(length > 0.0) || !std::isfinite(barWidth) || !(barWidth > 0.0) || !std::isfinite(window.start))
        return;

    // The small slack absorbs rounding: a length of 16.0000001 beats counts as 4 bars, not 5.
    const double visibleBars =
        std::max(std::min(static_cast<double>(bars), std::ceil(length / 4.0 - 1e-6)), 1.0);
    // Larger text is passed on as a narrower strip, 400 units at a text scale of 2.
    int64_t step = barLabelStep(static_cast<int>(visibleBars), 800.0f / textScale);
    // Doubles the step until labels are 40 scaled units apart. At 128 beats a bar is 25 units
    // wide, so a step of 1 becomes 2.
    while (step < bars && static_cast<double>(step) * barWidth < 40.0 * textScale)
        step *= 2;

    const double rightEdge = gridLabel.empty() ? designRect.width : designRect.width - 20.0 - gridLabelWidth;
    // The first bar that starts at or after the window's left edge, kept within 0 and bars.
    const double firstBar =
        std::min(static_cast<double>(bars), std::max(std::ceil(window.start / 4.0 - 1e-6), 0.0));
    // Rounds up to a multiple of step, so the same bars keep their numbers while scrolling. With
    // step 4 and firstBar 5 this is 8 / 4 * 4 = 8, shown as "9".
    int64_t bar = (step + static_cast<int64_t>(firstBar) - 1) / step * step;
    for (; bar < bars; bar += step)
    {
        // 26 is the x of the window's start and 4 the gap between a bar's tick and its number.
        const double left = (4.0 * static_cast<double>(bar) - window.start) * 800.0 / length + 26.0 + 4.0;
        std::string label = std::to_string(bar + 1);
        // Assumes 7 scaled units per character. Later labels lie further right, so the first that
        // does not fit ends the loop.
        if (rightEdge < 7.0 * textScale * static_cast<double>(label.size()) + left)
            break;
        const double width =
            std::max(std::min(rightEdge - left, static_cast<double>(step) * barWidth - 4.0), 0.0);
        labelTexts.push_back(std::move(label));
        labelLefts.push_back(static_cast<float>(left));
        labelWidths.push_back(static_cast<float>(width));
    }
}

void BarRuler::paint(zvui::PaintContext& context)
{
    const float height = designRect.height;
    const float width = designRect.width;
    context.fillRect(toView({0.0f, 0.0f, width, 0.8f}), argb(0xff242935));

    const double length = window.length > 0.0 ? window.length : 1.0;
    const BeatAxis axis = BeatAxis::of(window.start, length);
    if (axis.pixelsPerBeat >= 9.0 && window.start >= 0.0 && window.start < bars * 4.0)
    {
        // The window holds at most 89 beats here, so counting them one by one stays cheap.
        const double firstBeat = std::ceil(window.start);
        for (int64_t index = 0;; ++index)
        {
            const double beat = firstBeat + static_cast<double>(index);
            if (!(beat < window.start + length))
                break;
            const double x = axis.x(beat);
            if (x >= width - 16.0 - gridLabelWidth)
                break;
            // Multiples of 4 are bar starts and get no beat tick; labelled bars receive a taller
            // one below.
            if (std::fmod(beat, 4.0) != 0.0)
                context.fillRect(toView({static_cast<float>(x), 15.0f, 0.65f, 4.0f}), argb(0xff333c4d));
        }
    }

    const TextStyle labelStyle{11.0f, 400, 0.0f, argb(0xffaeb6c2), 0, 0};
    for (std::size_t i = 0; i < labelTexts.size(); ++i)
    {
        // Takes off the 4 units rebuild added, which puts the tick on the bar line itself.
        context.fillRect(toView({labelLefts[i] - 4.0f, 8.0f, 0.8f, 11.0f}), argb(0xff505969));
        drawText(context, labelTexts[i], {labelLefts[i], 0.0f, labelWidths[i], height}, labelStyle);
    }

    paintPlayhead(context, playhead, BeatAxis::of(window.start, window.length), 0.0f, height);

    TextStyle gridStyle = labelStyle;
    gridStyle.horizontalAlignment = 2;
    drawText(context, gridLabel, {width - 12.0f - gridLabelWidth, 0.0f, gridLabelWidth + 1.0f, height},
             gridStyle);
}

bool BarRuler::forward(PointerPhase phase, const zvui::PointerEvent& event)
{
    // The handler gets the position in design units, the same space as the label boxes.
    return input != nullptr && input->rulerPointer(phase, event, toDesign(event.position));
}

zvui::EventResponse BarRuler::dispatchPointerDown(const zvui::PointerEvent& event)
{
    // The pointer is captured only if the handler accepts the press.
    return forward(PointerPhase::Down, event) ? zvui::EventResponse::Capture : zvui::EventResponse::Ignored;
}

bool BarRuler::dispatchPointerDrag(const zvui::PointerEvent& event)
{
    return forward(PointerPhase::Drag, event);
}

bool BarRuler::dispatchPointerUp(const zvui::PointerEvent& event)
{
    return forward(PointerPhase::Up, event);
}

zvui::CursorKind BarRuler::cursor(zvui::Point)
{
    return zvui::CursorKind::ResizeHorizontal;
}

} // namespace nurvo::ui
