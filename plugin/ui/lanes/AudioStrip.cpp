/*
 * Turns two peak envelopes into one closed path and paints it with a label and the playhead. A new
 * waveform or window goes through buildWave, which makes the path, then stampWave, which hashes
 * it; paint gives that hash to the cached wave layer. Anything that alters the look of the wave
 * therefore has to restamp, as setAudible does without rebuilding the path. The playhead is
 * painted outside the layer, so moving it leaves the hash alone.
 */
#include "plugin/ui/lanes/AudioStrip.h"

#include <algorithm>
#include <cmath>

namespace nurvo::ui
{
namespace
{

// A peak index from a computed position; positions that are not numbers count as the first peak.
std::size_t clampedPeak(double position, std::size_t count)
{
    // The negated test catches negatives as well as NaN; converting either to an unsigned index
    // would be undefined.
    if (!(position > 0.0))
        return 0;
    // Needs a count of at least 1, since 0 - 1 would wrap; buildWave returns early on empty
    // envelopes.
    const double last = static_cast<double>(count - 1);
    // The limit is applied while still in double, so a huge or infinite position becomes the last
    // peak.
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
    // The editor hands the envelopes over on every refresh; the same ones again are the same picture.
    if (sameWindow(newWindow, window) && newLower == lower && newUpper == upper)
        return;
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
    // The path stays as it is, but the audible look is part of the hash, so the layer needs a new
    // stamp.
    stampWave();
    repaint();
}

void AudioStrip::setPlayhead(const Playhead& newPlayhead)
{
    movePlayhead(playhead, newPlayhead, BeatAxis::of(window.start, window.length), 0.0f, designRect.height);
}

void AudioStrip::stampWave()
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const zvui::PathVerb& verb : wavePath.verbs())
    {
        hash = foldBytes(hash, &verb.kind, 1);
        // Only the points a verb uses are hashed, three at most.
        hash = foldBytes(hash, verb.points.data(), sizeof(zvui::Point) * std::min<std::size_t>(verb.pointCount, 3));
    }
    // Stroke width, clip and centre line depend on these values, and the path alone would not show
    // every change in them.
    const float look[] = {scale, designRect.height, audible ? 1.0f : 0.0f};
    waveGeneration = foldBytes(hash, look, sizeof look);
}

void AudioStrip::rebuild()
{
    buildWave();
    stampWave();
}

void AudioStrip::buildWave()
{
    wavePath.clear();
    // The shorter envelope sets the count, so each index is valid in both.
    const std::size_t count = std::min(lower.size(), upper.size());
    // Leaves the path empty, and paint then skips the wave layer.
    if (count == 0 || !(window.audioBeats > 0.0))
        return;

    const double beatsPerPeak = window.audioBeats / static_cast<double>(count);
    // Beats into the audio at the window's left edge. With start 8, leadBeats 2 and 0.5 beats per
    // peak, offset is 6, the edge falls on peak 12 and first becomes 11. The extra peak on each
    // side carries the outline past the window's edges.
    const double offset = window.start - window.leadBeats;
    const std::size_t first = clampedPeak(std::floor(offset / beatsPerPeak) - 1.0, count);
    // A negative window length would put the last peak before the first.
    const std::size_t last =
        std::max(first, clampedPeak(std::ceil((offset + window.length) / beatsPerPeak) + 1.0, count));

    const double unitsPerBeat = 800.0 / (window.length > 0.0 ? window.length : 1.0);
    const auto point = [&](std::size_t peak, float value)
    {
        // The inverse of the offset above: in that example peak 12 lies at 6 + 2 - 8 = 0 beats, so
        // x is 26.
        const double x = 26.0 + unitsPerBeat * (static_cast<double>(peak) * beatsPerPeak + window.leadBeats -
                                                window.start);
        // A value of 1 gives y 2, 0 gives the centre line at 19 and -1 gives 36.
        const double y = 19.0 - 17.0 * static_cast<double>(value);
        return zvui::Point{static_cast<float>(x) * scale, static_cast<float>(y) * scale};
    };
    // With n = last - first there are n + 1 upper points, n + 1 lower points and the close, 2n + 3
    // in all.
    wavePath.reserve((last - first) * 2 + 3);
    wavePath.moveTo(point(first, upper[first]));
    for (std::size_t peak = first + 1; peak <= last; ++peak)
        wavePath.lineTo(point(peak, upper[peak]));
    // Walks back along the lower envelope to close the outline. Testing before the decrement lets
    // the unsigned index reach 0 without wrapping.
    for (std::size_t peak = last + 1; peak-- > first;)
        wavePath.lineTo(point(peak, lower[peak]));
    wavePath.close();
}

void AudioStrip::paint(zvui::PaintContext& context)
{
    const float height = designRect.height;
    if (!wavePath.isEmpty())
    {
        // A whole file's envelope is costly to fill and stroke: it is drawn once per shape into a layer.
        const zvui::Rect waveArea = toView({26.0f, 0.0f, 800.0f, height});
        context.paintCached(layerId(0), waveGeneration, waveArea, false,
                            [this, waveArea](zvui::PaintContext& layer)
                            {
                                layer.save();
                                // The path reaches a peak beyond the window on either side, so it
                                // has to be cut to the wave area.
                                layer.clipRect(waveArea);
                                if (!audible)
                                    layer.applyOpacity(0.4f);
                                layer.fillRect(toView({26.0f, 19.0f, 800.0f, 1.0f}),
                                               argbAtAlpha(0xffffffff, 0.06f));
                                layer.fillPath(wavePath, argbAtAlpha(0xff5ac8fa, 0.28f));
                                layer.strokePath(wavePath, argbAtAlpha(0xff5ac8fa, 0.75f),
                                                 {0.8f * scale, 0, 0, 4.0f, false});
                                layer.restore();
                            });
    }
    context.fillRect(toView({0.0f, 0.0f, designRect.width, 0.75f}), argb(0xff242935));
    drawText(context, "AUDIO", {832.0f, 0.0f, 56.0f, height}, {12.0f, 600, 1.4f, argb(0xffaeb6c2), 0, 0});
    paintPlayhead(context, playhead, BeatAxis::of(window.start, window.length), 0.0f, height);
}

bool AudioStrip::forward(PointerPhase phase, const zvui::PointerEvent& event)
{
    // Without an input handler the event counts as not handled, and a press is then answered with
    // Ignored.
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
