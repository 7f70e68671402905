#pragma once

#include "zvui/core/Path.h"

#include <juce_graphics/juce_graphics.h>

namespace zvui
{

// A new toolkit path with the framework path's elements in order, every point mapped through the transform.
// Marked volatile: the renderer converts it again on every draw instead of caching it.
Path pathFromJuce(const juce::Path& path, const juce::AffineTransform& transform);

} // namespace zvui
