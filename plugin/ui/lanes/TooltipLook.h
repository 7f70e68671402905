#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace nurvo::ui
{

// The scale of the Text Size setting (0 default, 1 large, 2 larger); any other setting counts as the default.
float tooltipTextScale(int textSize);

// The tooltip's text laid out for drawing and measuring: left-justified, word-wrapped, at most 320 units wide
// before the text scale.
juce::TextLayout tooltipLayout(const juce::String& text, float textScale);

// The look of the editor's tooltip window: a dark rounded card with a faint frame, placed below and right of
// the pointer and kept inside the parent area.
class TooltipLook : public juce::LookAndFeel_V4
{
  public:
    // textSize reads the current Text Size setting each time a tooltip is laid out; empty means the default.
    explicit TooltipLook(std::function<int()> textSize = {});

    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics& graphics, const juce::String& text, int width, int height) override;

  private:
    float currentTextScale() const;

    std::function<int()> readTextSize;
};

} // namespace nurvo::ui
