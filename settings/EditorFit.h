#pragma once

#include "settings/ProductConfig.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace zv::settings
{

// The editor size for a requested width: the scale kept within minWidth..maxWidth and, when a work area is
// given, within the area less a 96-pixel margin, so a screen too small for the minimum size still gets an
// editor that fits. The height follows the design aspect ratio; both round half to even. None for a config
// without a positive design size or a width that is not finite.
std::optional<juce::Point<int>> fittedEditorSize(const ProductConfig& config, double width,
                                                 std::optional<juce::Rectangle<int>> workArea);

} // namespace zv::settings
