#pragma once

#include "settings/ProductConfig.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace zv::settings
{

// The editor size for a requested width: the scale kept within minWidth..maxWidth and, when a work area is
// given, within the area less a 96-pixel margin, so a screen too small for the minimum size still gets an
// editor that fits. `chrome` is what the editor's own window adds around it (a title bar, a banner, the
// window manager's frame), in pixels across and down: where it is larger than the margin, it is left free
// instead. The height follows the design aspect ratio; both round half to even. None for a config without a
// positive design size or a width that is not finite.
std::optional<juce::Point<int>> fittedEditorSize(const ProductConfig& config, double width,
                                                 std::optional<juce::Rectangle<int>> workArea,
                                                 juce::Point<int> chrome = {});

// Where the window's frame (its outer bounds, on the screen) goes so that all of it lies inside the work
// area: moved as little as possible, and to the area's top left corner when it is larger than the area.
juce::Rectangle<int> placedWithin(juce::Rectangle<int> frame, juce::Rectangle<int> workArea);

} // namespace zv::settings
