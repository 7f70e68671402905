#pragma once

#include "zvui/core/PaintContext.h"
#include "zvui/core/View.h"

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

namespace nurvo::ui
{

// The editor's empty state: a dashed frame, an arrow-into-tray icon, a title and centred lines of
// explanation, with room for the editor's buttons below the text (`buttonBounds`). Laid out in design units
// and drawn at `scale` pixels per unit; the text block grows with `textScale` and stays centred.
class DropPanel : public zvui::View
{
  public:
    DropPanel();

    // A scale not greater than 0 (or not finite) becomes 1; a text scale below 1 (or not finite) becomes 1.
    void setPlacement(zvui::Rect designRect, float scale, float textScale);
    // While a file is dragged over the editor the title reads "Drop to load" and the frame turns gold.
    void setHighlighted(bool highlighted);
    void setTitle(std::string title);
    void setLines(std::vector<std::string> lines);
    // A button row of `width` design units, centred under the text.
    zvui::Rect buttonBounds(float width) const;

    void paint(zvui::PaintContext& context) override;

    zvui::Rect designRect;
    float scale = 1.0f;
    float textScale = 1.0f;
    bool highlighted = false;
    std::vector<std::string> lines;
    std::string title;

    // Written by layout, in view-local units.
    juce::Path border; // the dashed frame as a filled outline
    zvui::Path icon;   // stroked

  private:
    void layout();
    int lineCount() const;
    // The top of the text block (icon, title, lines, button row) in design units.
    float textTop() const;
    float titleTop() const;
};

} // namespace nurvo::ui
