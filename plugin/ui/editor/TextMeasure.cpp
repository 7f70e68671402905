/*
 * Measures text with the embedded Inter faces and breaks the drop panel's sentence into lines by
 * those widths. Each measurement picks one of three typeface slots by weight and fills it on first
 * use, so a face is loaded once and then kept by the object. The cache key is built apart from
 * this and touches no typeface.
 */
#include "plugin/ui/editor/TextMeasure.h"

#include "zvui/render/EmbeddedInterFonts.h"

#include <algorithm>
#include <cstdio>

namespace nurvo::ui
{

namespace
{

constexpr float wrapWidth = 420.0f;

juce::Typeface::Ptr interFace(std::int32_t weight)
{
    for (const auto& face : zvui::jucehost::embeddedInterFonts())
        if (face.weight == weight)
            return juce::Typeface::createSystemTypefaceFor(face.data.data(), face.data.size());
    return nullptr;
}

} // namespace

juce::Typeface::Ptr& TextMeasure::slotFor(std::int32_t weight)
{
    // Weights between the embedded ones go down to the nearest: 450 uses 400 and 650 uses 600. A
    // face that was not found leaves the slot null, so the next call looks again.
    juce::Typeface::Ptr& slot = weight >= 600 ? semibold : (weight >= 500 ? medium : regular);
    if (slot == nullptr)
        slot = interFace(weight >= 600 ? 600 : (weight >= 500 ? 500 : 400));
    return slot;
}

float TextMeasure::width(const TextFont& font, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;
    const juce::Typeface::Ptr& face = slotFor(font.weight);
    juce::Font juceFont = face != nullptr ? juce::Font(face) : juce::Font();
    juceFont = juceFont.withHeight(font.size);
    // The kerning factor is a share of the font height, so the spacing is divided by the size: 0.7
    // at size 14 gives 0.05. A size of 0 must not be divided by.
    juceFont.setExtraKerningFactor(font.size > 0.0f ? font.letterSpacing / font.size : 0.0f);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(juceFont, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}

std::vector<std::string> TextMeasure::wrapLines(const std::string& text)
{
    const TextFont font{14.0f, 400, 0.0f};
    std::vector<std::string> lines;
    std::string line;
    std::size_t start = 0;
    while (start < text.size())
    {
        // Without a further space, end is the text's length and start then passes it, which ends
        // the loop. Repeated spaces give empty words and are dropped.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty())
            continue;
        // The first word of a line is taken as it is, however wide.
        if (line.empty())
        {
            line = word;
            continue;
        }
        const std::string candidate = line + " " + word;
        // The whole candidate is measured, not the sum of its words; a line of exactly 420 still
        // fits.
        if (width(font, juce::String::fromUTF8(candidate.c_str())) > wrapWidth)
        {
            lines.push_back(line);
            line = word;
        }
        else
            line = candidate;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

std::string measureKey(const TextFont& font, const std::string& text)
{
    char prefix[96];
    std::snprintf(prefix, sizeof prefix, "%d|%f|%f|", static_cast<int>(font.weight), static_cast<double>(font.size),
                  static_cast<double>(font.letterSpacing));
    // Size 14, weight 400 and no spacing give "400|14.000000|0.000000|" before the text. The text
    // comes last, so a "|" inside it cannot be taken for a separator.
    return prefix + text;
}

} // namespace nurvo::ui
