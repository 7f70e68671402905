#include "zvui/components/Icons.h"

namespace zvui::components
{

namespace
{
constexpr float barLength = 330.0f;
constexpr float barHeight = 240.0f;
constexpr float barThickness = 60.0f;

// One L-shaped bar at its own origin: either an upright stroke on the left with a foot along the bottom, or
// (turned by half a turn) an arm along the top with a stroke down the right.
juce::Path makeBar(bool footAlongTheBottom)
{
    juce::Path bar;
    bar.startNewSubPath(0.0f, 0.0f);
    if (footAlongTheBottom)
    {
        bar.lineTo(barThickness, 0.0f);
        bar.lineTo(barThickness, barHeight - barThickness);
        bar.lineTo(barLength, barHeight - barThickness);
        bar.lineTo(barLength, barHeight);
        bar.lineTo(0.0f, barHeight);
    }
    else
    {
        bar.lineTo(barLength, 0.0f);
        bar.lineTo(barLength, barHeight);
        bar.lineTo(barLength - barThickness, barHeight);
        bar.lineTo(barLength - barThickness, barThickness);
        bar.lineTo(0.0f, barThickness);
    }
    bar.closeSubPath();
    return bar;
}
} // namespace

juce::Path makeLogoPath()
{
    // The foot of the left bar reaches under the arm of the right one, so the two interlock.
    juce::Path logo;
    logo.addPath(makeBar(false), juce::AffineTransform::translation(324.0f, 43.0f));
    logo.addPath(makeBar(true), juce::AffineTransform::translation(46.0f, 43.0f));
    logo.applyTransform(logo.getTransformToScaleToFit(16.0f, 20.5f, 26.0f, 23.0f, true));
    return logo;
}

juce::Path makeSettingsIcon(juce::Rectangle<float> box)
{
    const float r = 0.3f * box.getHeight();
    const float cx = box.getCentreX();
    const float cy = box.getCentreY();
    juce::Path gear;
    gear.addEllipse(cx - 0.74f * r, cy - 0.74f * r, 1.48f * r, 1.48f * r);
    for (int index = 0; index < 8; ++index)
    {
        juce::Path tooth;
        tooth.addRoundedRectangle(-0.13f * r, -r, 0.26f * r, 0.52f * r, 0.11f * r);
        const float angle = juce::degreesToRadians((static_cast<float>(index) + 0.5f) * 45.0f);
        gear.addPath(tooth, juce::AffineTransform::rotation(angle).translated(cx, cy));
    }
    juce::Path hole;
    hole.addEllipse(cx - 0.34f * r, cy - 0.34f * r, 0.68f * r, 0.68f * r);
    gear.addPath(hole, juce::AffineTransform::scale(-1.0f, 1.0f).translated(2.0f * cx, 0.0f));
    gear.setUsingNonZeroWinding(true);
    return gear;
}

} // namespace zvui::components
