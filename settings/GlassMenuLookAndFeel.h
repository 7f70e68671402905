#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zv::settings
{

// The dark, translucent look of every popup menu of the editor and of the settings menu: rounded glass
// background, the medium Inter face at 11.5 pixels times the text size and the editor's zoom, ticked items in
// the accent colour with a check mark at their right end. Each menu makes its own and shares it with the
// menu for as long as the menu shows.
class GlassMenuLookAndFeel : public juce::LookAndFeel_V4
{
  public:
    GlassMenuLookAndFeel();

    // The editor's zoom (its width over its design width): the menu grows with a zoomed-in editor and keeps
    // its own size below 100 %, where smaller text would be hard to read.
    void setZoom(float editorZoom);
    float zoom() const { return menuZoom; }

    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    // The background for a menu window that shows what lies behind it, or for an opaque one (the framework
    // makes menu windows opaque where the desktop cannot blend windows): there the rounded corners are
    // filled with the glass's darkest colour, else they would show whatever the window held.
    void paintBackground(juce::Graphics& g, int width, int height, bool windowShowsThrough);
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                           bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                           const juce::String& text, const juce::String& shortcutKeyText,
                           const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;

    static constexpr juce::uint32 accent = 0xff71dce9;

  private:
    // Text size times zoom: the factor of every size of the menu.
    float scale() const;

    juce::Typeface::Ptr typeface;
    float menuZoom = 1.0f;
};

// Called from a popup menu's callback: paints the component again once the framework has taken the menu's
// window away. The X server's note that the component shows again can wait unread until the next input, so a
// choice that changes nothing (or a dismissal) would leave the menu's picture on it.
void repaintOnceMenuHasGone(juce::Component& covered);

} // namespace zv::settings
