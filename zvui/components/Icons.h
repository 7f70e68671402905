#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zvui::components
{

// The maker's mark: two interlocking L-shaped bars fitted into the box (16, 20.5, 26, 23).
juce::Path makeLogoPath();

// The gear of a settings button, centred in the box: a disc with eight teeth and a hole cut by an inner
// circle of opposite direction under the non-zero winding rule.
juce::Path makeSettingsIcon(juce::Rectangle<float> box);

} // namespace zvui::components
