#pragma once

#include "zvui/core/PaintContext.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <span>
#include <vector>

namespace zvui
{

// Gradient stop positions made safe for the paint interface: a position that is not finite counts as 0, each
// is clamped to 0..1 and raised to the one before it, so they never decrease.
struct OrderedStopPositions
{
    std::vector<float> positions;
    bool strictlyIncreasing = true;
};
OrderedStopPositions orderStopPositions(std::span<const double> positions);

// Lets drawing code in the framework's style (a current colour or gradient, framework paths and strokes)
// paint onto a paint context. Made on the stack inside one paint; it holds no pixels and no layers. Every
// call issues exactly one paint operation, or none when its arguments are unusable. Colours are framework
// colours (0xAARRGGBB) and are handed on as colour words.
class GraphicsAdapter
{
  public:
    struct State
    {
        juce::Colour colour{0xff000000};
        // When set, fills and strokes use it instead of the colour.
        std::optional<juce::ColourGradient> gradient;
        // Multiplies the alpha of gradient colours when below 1; a solid colour is used as it is.
        float opacity = 1.0f;
        bool drawingEnabled = true;
    };

    explicit GraphicsAdapter(PaintContext& target);
    // Restores every state still saved, with one restore on the target each, so the target's save stack is
    // left as the adapter found it.
    ~GraphicsAdapter();
    GraphicsAdapter(const GraphicsAdapter&) = delete;
    GraphicsAdapter& operator=(const GraphicsAdapter&) = delete;

    void setColour(juce::Colour colour);
    void setGradientFill(const juce::ColourGradient& gradient);

    // Saves the current state together with a save on the target; undone by restoreState or the destructor.
    void saveState();
    void restoreState();

    void fillPath(const juce::Path& path);
    void fillRect(juce::Rectangle<float> rect);
    void fillRoundedRectangle(juce::Rectangle<float> rect, float cornerSize);
    void strokePath(const juce::Path& path, const juce::PathStrokeType& stroke,
                    const juce::AffineTransform& transform = {});
    // The common end of every fill, also for toolkit paths built directly.
    void fillWithCurrentFill(const Path& path);

    const State& currentState() const { return state; }
    PaintContext& context() { return target; }

  private:
    Colour gradientColour(juce::Colour colour) const;

    PaintContext& target;
    State state;
    std::vector<State> savedStates;
};

} // namespace zvui
