#include "plugin/ui/lanes/AudioStrip.h"

#include <algorithm>
#include <cmath>

namespace nurvo::ui
{
namespace
{

bool sameWindow(const TimeWindow& a, const TimeWindow& b)
{
    return a.start == b.start && a.length == b.length && a.audioBeats == b.audioBeats &&
           a.leadBeats == b.leadBeats;
}

// A peak index from a computed position; positions that are not numbers count as the first peak.
std::size_t clampedPeak(double position, std::size_t count)
{
    if (!(position > 0.0))
        return 0;
    const double last = static_cast<double>(count - 1);
    return static_cast<std::size_t>(std::min(position, last));
}

} // namespace

AudioStrip::AudioStrip()
{
    setInteractive(true);
}

void AudioStrip::setWaveform(std::vector<float> newLower, std::vector<float> newUpper,
                             const TimeWindow& newWindow)
{
    if (sameWindow(newWindow, window) && newLower == lower && newUpper == upper)
    {
        repaint();
        return;
    }
    lower = std::move(newLower);
    upper = std::move(newUpper);
    window = newWindow;
    rebuild();
    repaint();
}

void AudioStrip::setAudible(bool newAudible)
{
    if (newAudible == audible)
        return;
    audible = newAudible;
    repaint();
}

void AudioStrip::setPlayhead(const Playhead& newPlayhead)
{
    if (newPlayhead.beat == playhead.beat && newPlayhead.alpha == playhead.alpha)
        return;
    playhead = newPlayhead;
    repaint();
}

void AudioStrip::rebuild()
{
    wavePath.clear();
    const std::size_t count = std::min(lower.size(), upper.size());
    if (count == 0 || !(window.audioBeats > 0.0))
        return;

    const double beatsPerPeak = window.audioBeats / static_cast<double>(count);
    const double offset = window.start - window.leadBeats;
    const std::size_t first = clampedPeak(std::floor(offset / beatsPerPeak) - 1.0, count);
    // A negative window length would put the last peak before the first.
    const std::size_t last =
        std::max(first, clampedPeak(std::ceil((offset + window.length) / beatsPerPeak) + 1.0, count));

    const double unitsPerBeat = 800.0 / (window.length > 0.0 ? window.length : 1.0);
    const auto point = [&](std::size_t peak, float value)
    {
        const double x = 26.0 + unitsPerBeat * (static_cast<double>(peak) * beatsPerPeak + window.leadBeats -
                                                window.start);
        const double y = 19.0 - 17.0 * static_cast<double>(value);
        return zvui::Point{static_cast<float>(x) * scale, static_cast<float>(y) * scale};
    };
    wavePath.reserve((last - first) * 2 + 3);
    wavePath.moveTo(point(first, upper[first]));
    for (std::size_t peak = first + 1; peak <= last; ++peak)
        wavePath.lineTo(point(peak, upper[peak]));
    for (std::size_t peak = last + 1; peak-- > first;)
        wavePath.lineTo(point(peak, lower[peak]));
    wavePath.close();
}

void AudioStrip::paint(zvui::PaintContext& context)
{
    const float height = designRect.height;
    if (!wavePath.isEmpty())
    {
        context.save();
        context.clipRect(toView({26.0f, 0.0f, 800.0f, height}));
        if (!audible)
            context.applyOpacity(0.4f);
        context.fillRect(toView({26.0f, 19.0f, 800.0f, 1.0f}), argbAtAlpha(0xffffffff, 0.06f));
        context.fillPath(wavePath, argbAtAlpha(0xff5ac8fa, 0.28f));
        context.strokePath(wavePath, argbAtAlpha(0xff5ac8fa, 0.75f), {0.8f * scale, 0, 0, 4.0f, false});
        context.restore();
    }
    context.fillRect(toView({0.0f, 0.0f, designRect.width, 0.75f}), argb(0xff242935));
    drawText(context, "AUDIO", {832.0f, 0.0f, 56.0f, height}, {12.0f, 600, 1.4f, argb(0xffaeb6c2), 0, 0});
    paintPlayhead(context, playhead, BeatAxis::of(window.start, window.length), 0.0f, height);
}

bool AudioStrip::forward(PointerPhase phase, const zvui::PointerEvent& event)
{
    return input != nullptr && input->audioPointer(phase, event, toDesign(event.position));
}

zvui::EventResponse AudioStrip::dispatchPointerDown(const zvui::PointerEvent& event)
{
    return forward(PointerPhase::Down, event) ? zvui::EventResponse::Capture : zvui::EventResponse::Ignored;
}

bool AudioStrip::dispatchPointerDrag(const zvui::PointerEvent& event)
{
    return forward(PointerPhase::Drag, event);
}

bool AudioStrip::dispatchPointerUp(const zvui::PointerEvent& event)
{
    return forward(PointerPhase::Up, event);
}

} // namespace nurvo::ui
