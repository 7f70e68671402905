#pragma once

#include "zvui/core/PaintContext.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zvui::components
{

// The framework's justification flags, as drawFittedText reads them.
namespace justification
{
constexpr int32_t left = 1;
constexpr int32_t right = 2;
constexpr int32_t horizontallyCentred = 4;
constexpr int32_t top = 8;
constexpr int32_t bottom = 16;
constexpr int32_t verticallyCentred = 32;
constexpr int32_t centred = 36;
constexpr int32_t centredLeft = 33;
} // namespace justification

// One centred control label in a box at the origin; draws nothing when the box is too narrow for its insets.
void paintLabel(PaintContext& context, const std::string& text, int32_t width, int32_t height,
                juce::Colour colour, float textScale);

// Draws text from the framework's way of describing fitted text (justification flags, a fitting mode, a line
// limit and a minimum horizontal scale).
void drawFittedText(PaintContext& context, std::string_view text, Rect area, const Font& font,
                    juce::Colour colour, int32_t justificationFlags, int32_t mode, int32_t maximumLines,
                    float minimumHorizontalScale);

// A font of the toolkit's typeface family with the flags its own text passes.
Font toolkitFont(float size, int32_t weight, float letterSpacing);

} // namespace zvui::components
