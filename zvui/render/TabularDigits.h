#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zvui
{

// Tabular digits for text the framework's engine draws, which has no font features: every digit is centred
// in a cell as wide as the widest digit of the font, so that counts and times that change keep their places.
// The rest of the text keeps its own advances.

bool hasDigits(const juce::String& text);
// The width of the text on one line with its digits in cells.
float tabularWidth(const juce::Font& font, const juce::String& text);
// Draws the text on one line in the area, placed by the justification as the framework places a line; glyphs
// whose cell ends more than a pixel past the area's right edge are left out, as the framework leaves them.
void drawTabularLine(juce::Graphics& g, const juce::Font& font, const juce::String& text,
                     juce::Rectangle<float> area, juce::Justification justification);

} // namespace zvui
