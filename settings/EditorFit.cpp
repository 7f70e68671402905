/*
 * Works out editor sizes and window positions by arithmetic alone, without touching a window.
 * Sizes are handled as a scale of the design size, which is limited first by the config and then
 * by the work area.
 */
#include "settings/EditorFit.h"

#include <algorithm>
#include <cmath>

namespace zv::settings
{
namespace
{

constexpr int workAreaMargin = 96;

double clampedTo(double value, double lower, double upper)
{
    return std::max(lower, std::min(value, upper));
}

} // namespace

std::optional<juce::Point<int>> fittedEditorSize(const ProductConfig& config, double width,
                                                 std::optional<juce::Rectangle<int>> workArea,
                                                 juce::Point<int> chrome)
{
    if (config.designWidth <= 0 || config.designHeight <= 0 || !std::isfinite(width))
        return std::nullopt;
    const double designWidth = config.designWidth;
    const double designHeight = config.designHeight;
    const double lower = config.minWidth / designWidth;
    const double upper = config.maxWidth / designWidth;
    double scale = clampedTo(width / designWidth, lower, upper);

    if (workArea)
    {
        const double availableWidth = std::max(workArea->getWidth() - std::max(workAreaMargin, chrome.x), 0);
        const double availableHeight = std::max(workArea->getHeight() - std::max(workAreaMargin, chrome.y), 0);
        // An area with no room left after the margin is ignored, leaving the config's limits in
        // force.
        if (availableWidth > 0 && availableHeight > 0)
        {
            const double fit = std::min(availableHeight / designHeight, availableWidth / designWidth);
            // Both limits drop to the fit when it is smaller. For a 1000 x 600 design with a
            // minimum width of 800 and 600 x 904 available, the fit is 0.6 and the editor becomes
            // 600 x 360.
            scale = clampedTo(scale, std::min(fit, lower), std::min(fit, upper));
        }
    }

    // The default rounding mode rounds halves to even.
    const double fittedWidth = std::nearbyint(designWidth * scale);
    const double fittedHeight = std::nearbyint(designHeight * fittedWidth / designWidth);
    return juce::Point<int>(static_cast<int>(fittedWidth), static_cast<int>(fittedHeight));
}

juce::Rectangle<int> placedWithin(juce::Rectangle<int> frame, juce::Rectangle<int> workArea)
{
    int x = std::min(frame.getX(), workArea.getRight() - frame.getWidth());
    int y = std::min(frame.getY(), workArea.getBottom() - frame.getHeight());
    // Applied last, so the left and top edges win for an oversized frame.
    x = std::max(x, workArea.getX());
    y = std::max(y, workArea.getY());
    return frame.withPosition(x, y);
}

} // namespace zv::settings
