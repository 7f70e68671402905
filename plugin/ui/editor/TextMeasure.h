#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nurvo::ui
{

// A text measurement's font: family "Inter" at a size in design units, a weight and a letter spacing.
struct TextFont
{
    float size = 12.0f;
    std::int32_t weight = 400;
    float letterSpacing = 0.0f;
};

// Widths of texts laid out as the renderer draws them, at text scale 1, with the embedded Inter faces of
// weights 400, 500 and 600 (each made on first use). Message thread.
class TextMeasure
{
  public:
    // The width of the glyphs' bounding box on one line, whitespace included.
    float width(const TextFont& font, const juce::String& text);
    // The drop panel's lines: words joined while a line stays within 420 units in Inter 14; a word wider
    // than that stands alone.
    std::vector<std::string> wrapLines(const std::string& text);

  private:
    juce::Typeface::Ptr& slotFor(std::int32_t weight);

    juce::Typeface::Ptr regular;
    juce::Typeface::Ptr medium;
    juce::Typeface::Ptr semibold;
};

// The cache key of a measurement: weight, size and spacing as "%f" text, then the text.
std::string measureKey(const TextFont& font, const std::string& text);

} // namespace nurvo::ui
