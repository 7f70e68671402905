#pragma once

#include "zvui/core/PaintContext.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace zvui
{

// A framework-style drawing helper over a paint context, made on the stack inside a paint operation. Colours
// are framework colours (alpha, red, green, blue from the top byte down). The destructor restores every state
// still saved, so a paint operation leaves the context as it found it.
class GraphicsAdapter
{
  public:
    explicit GraphicsAdapter(PaintContext& context);
    ~GraphicsAdapter();
    GraphicsAdapter(const GraphicsAdapter&) = delete;
    GraphicsAdapter& operator=(const GraphicsAdapter&) = delete;

    void setColour(juce::Colour colour)
    {
        currentColour = colour;
        gradient.reset();
    }
    void setGradientFill(const juce::ColourGradient& fill)
    {
        storeGradient(fill);
        opacity = 1.0f;
    }

    void saveState();
    void restoreState();

    void fillRect(juce::Rectangle<float> rect);
    void fillRoundedRectangle(juce::Rectangle<float> rect, float cornerSize);
    void fillPath(const juce::Path& path);
    void fillWithCurrentFill(const Path& path);
    void strokePath(const juce::Path& path, const juce::PathStrokeType& stroke,
                    const juce::AffineTransform& transform = {});

    PaintContext& context() { return paintContext; }

  private:
    struct SavedState
    {
        juce::Colour colour;
        std::optional<juce::ColourGradient> gradient;
        float opacity = 1.0f;
    };

    void storeGradient(const juce::ColourGradient& fill);
    Colour fillColour(juce::Colour colour) const;

    PaintContext& paintContext;
    juce::Colour currentColour;
    std::optional<juce::ColourGradient> gradient;
    float opacity = 1.0f;
    bool drawing = true;
    std::vector<SavedState> saved;
};

} // namespace zvui
