#include "zvui/render/TabularDigits.h"

#include <algorithm>

namespace zvui
{

namespace
{

bool isDigit(juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

float digitCell(const juce::Font& font)
{
    float widest = 0.0f;
    for (juce::juce_wchar digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, font.getStringWidthFloat(juce::String::charToString(digit)));
    return widest;
}

// The line laid out from x 0 on the baseline y 0, each glyph moved to its place: a digit to the middle of its
// cell. Returns the line's width.
float layOut(juce::GlyphArrangement& glyphs, const juce::Font& font, const juce::String& text)
{
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    const float cell = digitCell(font);
    float pen = 0.0f;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        juce::PositionedGlyph& glyph = glyphs.getGlyph(i);
        // The framework's advance of a glyph already holds the kerning and spacing that follow it.
        const float advance = glyph.getRight() - glyph.getLeft();
        const bool digit = isDigit(glyph.getCharacter());
        glyph.moveBy(pen + (digit ? (cell - advance) / 2.0f : 0.0f) - glyph.getLeft(), 0.0f);
        pen += digit ? cell : advance;
    }
    return pen;
}

} // namespace

bool hasDigits(const juce::String& text)
{
    for (const juce::juce_wchar c : text)
        if (isDigit(c))
            return true;
    return false;
}

float tabularWidth(const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    return layOut(glyphs, font, text);
}

void drawTabularLine(juce::Graphics& g, const juce::Font& font, const juce::String& text,
                     juce::Rectangle<float> area, juce::Justification justification)
{
    juce::GlyphArrangement glyphs;
    layOut(glyphs, font, text);
    // The framework curtails a line at the first glyph that ends past the area (and a pixel more).
    const float cell = digitCell(font);
    float kept = 0.0f;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const juce::PositionedGlyph& glyph = glyphs.getGlyph(i);
        const float end = isDigit(glyph.getCharacter())
                              ? glyph.getLeft() + (glyph.getRight() - glyph.getLeft() + cell) / 2.0f
                              : glyph.getRight();
        if (end > area.getWidth() + 1.0f)
        {
            glyphs.removeRangeOfGlyphs(i, -1);
            break;
        }
        kept = end;
    }
    // Placed as the framework justifies a line: by its box from the ascent down through the font's height.
    const juce::Rectangle<float> line(0.0f, -font.getAscent(), kept, font.getHeight());
    const juce::Point<float> offset =
        justification.appliedToRectangle(line, area).getPosition() - line.getPosition();
    glyphs.moveRangeOfGlyphs(0, -1, offset.x, offset.y);
    glyphs.draw(g);
}

} // namespace zvui
