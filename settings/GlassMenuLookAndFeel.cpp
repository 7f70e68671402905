/*
 * Draws pop-up menus as dark rounded panels with their own item sizes, font and marks.
 * Text-related sizes follow scale(), which combines the text scale with the menu zoom, while row
 * padding, arrows and check marks follow the zoom alone; the panel's corners and border stay in
 * fixed pixels. The zoom is read at each call, so it has to be set before a menu is measured and
 * kept until it is drawn.
 */
#include "settings/GlassMenuLookAndFeel.h"

#include "settings/TextSizes.h"
#include "zvui/render/EmbeddedInterFonts.h"

#include <algorithm>
#include <cmath>

namespace zv::settings
{
namespace
{

constexpr float cornerRadius = 8.0f;
constexpr juce::uint32 plainText = 0xffeceae4;
constexpr juce::uint32 mutedText = 0xff788392;
constexpr juce::uint32 faintLine = 0x18ffffff;

// Null when no embedded font has weight 500; getPopupMenuFont() then falls back to JUCE's default
// typeface.
juce::Typeface::Ptr mediumInter()
{
    for (const auto& font : zvui::jucehost::embeddedInterFonts())
        if (font.weight == 500)
            return juce::Typeface::createSystemTypefaceFor(font.data.data(), font.data.size());
    return nullptr;
}

} // namespace

GlassMenuLookAndFeel::GlassMenuLookAndFeel() : typeface(mediumInter())
{
    // JUCE makes the menu window opaque when this colour is opaque, so transparency is needed for
    // the rounded corners to show what lies behind. The visible panel comes from
    // paintBackground().
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0x00000000));
    setColour(juce::PopupMenu::textColourId, juce::Colour(plainText));
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(0xffffffff));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0x203dbed2));
    setColour(juce::PopupMenu::headerTextColourId, juce::Colour(0xffaeb6c2));
}

// Menus grow with the editor but do not shrink below their normal size: 1.5 stays 1.5, 0.6 becomes
// 1, and NaN or infinity also gives 1.
void GlassMenuLookAndFeel::setZoom(float editorZoom)
{
    menuZoom = std::isfinite(editorZoom) ? std::max(editorZoom, 1.0f) : 1.0f;
}

float GlassMenuLookAndFeel::scale() const
{
    return textScale() * menuZoom;
}

juce::Font GlassMenuLookAndFeel::getPopupMenuFont()
{
    const float height = 11.5f * scale();
    if (typeface == nullptr)
        return juce::Font(height);
    return juce::Font(typeface).withHeight(height);
}

// Takes JUCE's own measurement first and only ever raises it. At a scale of 1.5 a row is at least
// 39 high and 225 wide; separators keep the measured size.
void GlassMenuLookAndFeel::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator,
                                                     int standardMenuItemHeight, int& idealWidth,
                                                     int& idealHeight)
{
    LookAndFeel_V4::getIdealPopupMenuItemSize(text, isSeparator, standardMenuItemHeight, idealWidth,
                                              idealHeight);
    if (isSeparator)
        return;
    const float factor = scale();
    idealHeight = std::max(idealHeight, static_cast<int>(std::lround(26.0f * factor)));
    idealWidth = std::max(idealWidth, static_cast<int>(std::lround(150.0f * factor)));
}

void GlassMenuLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    paintBackground(g, width, height, juce::Desktop::canUseSemiTransparentWindows());
}

// Takes the window's transparency as an argument, so both variants can be painted whatever the
// desktop supports.
void GlassMenuLookAndFeel::paintBackground(juce::Graphics& g, int width, int height, bool windowShowsThrough)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const juce::Rectangle<float> bounds(0.0f, 0.0f, w, h);
    // Without a see-through window the areas outside the rounded corners need an opaque colour of
    // their own, and this must go beneath everything else.
    if (!windowShowsThrough)
        g.fillAll(juce::Colour(0xff08090c));
    g.setColour(juce::Colours::black.withAlpha(0.55f));
    g.fillRoundedRectangle(bounds, cornerRadius);
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0xf70f1015), 0.0f, 0.0f, juce::Colour(0xf708090c), 0.0f, h, false));
    g.fillRoundedRectangle(bounds, cornerRadius);
    g.setColour(juce::Colour(0x24ffffff));
    // The half-pixel inset keeps the one-pixel border inside the window; the size is held at zero
    // for a window smaller than a pixel.
    g.drawRoundedRectangle(
        juce::Rectangle<float>(0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f)), cornerRadius,
        1.0f);
    g.setColour(juce::Colour(faintLine));
    // Starts and ends 8 pixels in, the same as the corner radius, so the light line stays on the
    // straight part of the top edge.
    g.drawLine(8.0f, 1.0f, w - 8.0f, 1.0f, 1.0f);
}

void GlassMenuLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area,
                                             bool isSeparator, bool isActive, bool isHighlighted,
                                             bool isTicked, bool hasSubMenu, const juce::String& text,
                                             const juce::String& shortcutKeyText, const juce::Drawable*,
                                             const juce::Colour*)
{
    if (isSeparator)
    {
        g.setColour(juce::Colour(faintLine));
        // Inset 10 pixels at each side, so a row 20 pixels wide or less gets a line of zero width
        // instead of a negative one.
        g.fillRect(juce::Rectangle<float>(
            static_cast<float>(area.getX() + 10),
            static_cast<float>(area.getY()) + static_cast<float>(area.getHeight()) / 2.0f,
            area.getWidth() > 20 ? static_cast<float>(area.getWidth() - 20) : 0.0f, 1.0f));
        return;
    }

    const juce::Colour accentColour(accent);
    // The tick is tested first, so a ticked row keeps its tint when highlighted; a highlighted row
    // that is inactive gets no fill.
    if (isTicked)
    {
        g.setColour(accentColour.withAlpha(0.067f));
        g.fillRect(area);
    }
    else if (isHighlighted && isActive)
    {
        g.setColour(juce::Colour(0x0dffffff));
        g.fillRect(area);
    }

    const float z = menuZoom;
    const int padding = static_cast<int>(std::lround(12.0f * z));
    // What remains of the row for content. The arrow or check mark is cut from its right end
    // first, then the shortcut, and the text gets the rest, so the order of these steps sets the
    // layout.
    juce::Rectangle<int> box(area.getX() + padding, area.getY(), std::max(area.getWidth() - 2 * padding, 0),
                             std::max(area.getHeight(), 0));
    g.setFont(getPopupMenuFont());

    juce::Colour colour(plainText);
    // Being inactive outranks being ticked, so a disabled ticked row has muted text and a muted
    // mark.
    if (!isActive)
        colour = juce::Colour(mutedText).withAlpha(0.75f);
    else if (isTicked)
        colour = accentColour;
    g.setColour(colour);

    // A row with a submenu shows the arrow even when it is ticked; the tick then shows only
    // through the colours.
    if (hasSubMenu)
    {
        const float boxX = static_cast<float>(box.getX());
        const float boxWidth = static_cast<float>(box.getWidth());
        const float arrow = std::min(boxWidth, 14.0f * z);
        // Centre of a column at the right end of the box: at zoom 1, a box from 12 to 112 gives an
        // arrow column from 98 to 112 and a middle of 105.
        const float middle = boxX + boxWidth - arrow + arrow / 2.0f;
        const float centre = static_cast<float>(box.getY()) + static_cast<float>(box.getHeight()) / 2.0f;
        juce::Path chevron;
        chevron.startNewSubPath(middle - 2.0f * z, centre - 3.5f * z);
        chevron.lineTo(middle + 2.0f * z, centre);
        chevron.lineTo(middle - 2.0f * z, centre + 3.5f * z);
        g.strokePath(chevron, juce::PathStrokeType(1.2f * z));
        box.removeFromRight(static_cast<int>(arrow));
    }
    else if (isTicked)
    {
        // A check mark, so that the chosen row shows by its shape as well as by its colour.
        const float mark = std::min(static_cast<float>(box.getWidth()), 14.0f * z);
        const float middle = static_cast<float>(box.getRight()) - mark / 2.0f;
        const float centre = static_cast<float>(box.getY()) + static_cast<float>(box.getHeight()) / 2.0f;
        juce::Path check;
        check.startNewSubPath(middle - 4.0f * z, centre);
        check.lineTo(middle - 1.0f * z, centre + 3.0f * z);
        check.lineTo(middle + 4.5f * z, centre - 3.5f * z);
        g.strokePath(check, juce::PathStrokeType(1.5f * z, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
        box.removeFromRight(static_cast<int>(mark));
    }

    if (shortcutKeyText.isNotEmpty())
    {
        // Limited to the box, so in a very narrow row the shortcut can take all the space and
        // leave none for the text.
        const int shortcutWidth = std::min(box.getWidth(), static_cast<int>(72.0f * scale()));
        g.setColour(juce::Colour(mutedText));
        g.drawFittedText(shortcutKeyText, box.removeFromRight(shortcutWidth),
                         juce::Justification::centredRight, 1);
        // Restores the row's colour, which the muted shortcut replaced, before the text is drawn.
        g.setColour(colour);
    }

    g.drawFittedText(text, box, juce::Justification::centredLeft, 1);
}

void repaintOnceMenuHasGone(juce::Component& covered)
{
    // The menu's window goes right after its callback returns; a posted call runs after that.
    juce::MessageManager::callAsync(
        [target = juce::Component::SafePointer<juce::Component>(&covered)]
        {
            // The safe pointer turns null if the component is deleted before the posted call runs.
            if (target != nullptr)
                target->repaint();
        });
}

} // namespace zv::settings
