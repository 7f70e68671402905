/*
 * Lets drawing code written against JUCE colours, gradients and paths paint into a PaintContext.
 * The current fill, a colour or a gradient, lives in a state that setColour() and
 * setGradientFill() change and that saveState() and restoreState() stack together with the
 * target's own state. The rectangle fills build a path and go through fillPath(), which converts
 * it and lets fillWithCurrentFill() pick the simplest renderer call able to show the gradient.
 * Strokes do likewise, and fall back to filling their outline. Non-finite rectangles and gradient
 * points are dropped before they reach the renderer.
 */
#include "zvui/components/GraphicsAdapter.h"

#include "zvui/components/PathConversion.h"

#include <algorithm>
#include <cmath>

namespace zvui
{

namespace
{
// A gradient with more colours than this is resampled to exactly this many stops.
constexpr std::size_t maximumStops = 64;
// A linear gradient with more stops than this goes through the general gradient call instead of
// fillPathLinearStops().
constexpr std::size_t maximumLinearStops = 8;

Colour toWord(juce::Colour colour)
{
    return Colour::fromFramework(colour.getARGB());
}

Point toPoint(juce::Point<float> point)
{
    return {point.x, point.y};
}

bool isFinite(juce::Point<float> point)
{
    return std::isfinite(point.x) && std::isfinite(point.y);
}

StrokeStyle toStrokeStyle(const juce::PathStrokeType& stroke)
{
    StrokeStyle style;
    style.width = stroke.getStrokeThickness();
    switch (stroke.getEndStyle())
    {
    case juce::PathStrokeType::rounded:
        style.cap = 1;
        break;
    case juce::PathStrokeType::square:
        style.cap = 2;
        break;
    case juce::PathStrokeType::butt:
        style.cap = 0;
        break;
    }
    switch (stroke.getJointStyle())
    {
    case juce::PathStrokeType::curved:
        style.join = 1;
        break;
    case juce::PathStrokeType::beveled:
        style.join = 2;
        break;
    case juce::PathStrokeType::mitered:
        style.join = 0;
        break;
    }
    style.miterLimit = 10.0f;
    style.exactWidth = true;
    return style;
}
} // namespace

// Makes stop positions finite, within 0 to 1 and never falling, by raising each one to at least
// its predecessor. {0, 0.5, 0.3, 1} becomes {0, 0.5, 0.5, 1} and is marked as not strictly
// increasing. The test runs on the float values, so two doubles that round to the same float also
// count as equal.
OrderedStopPositions orderStopPositions(std::span<const double> positions)
{
    OrderedStopPositions ordered;
    ordered.positions.reserve(positions.size());
    float previous = 0.0f;
    for (std::size_t index = 0; index < positions.size(); ++index)
    {
        float position = static_cast<float>(positions[index]);
        if (!std::isfinite(position))
            position = 0.0f;
        position = std::clamp(position, 0.0f, 1.0f);
        position = std::max(position, previous);
        // The first stop is exempt, because previous is then only the starting 0 and not a real
        // stop.
        if (index > 0 && !(position > previous))
            ordered.strictlyIncreasing = false;
        ordered.positions.push_back(position);
        previous = position;
    }
    return ordered;
}

GraphicsAdapter::GraphicsAdapter(PaintContext& context) : target(context) {}

GraphicsAdapter::~GraphicsAdapter()
{
    // Undoes the saves left open, so the target's save and restore calls stay balanced when the
    // adapter goes out of scope.
    while (!savedStates.empty())
        restoreState();
}

void GraphicsAdapter::setColour(juce::Colour colour)
{
    state.colour = colour;
    // The gradient takes precedence in fills and strokes, so it must go for the colour to show.
    state.gradient.reset();
}

void GraphicsAdapter::setGradientFill(const juce::ColourGradient& gradient)
{
    state.gradient = gradient;
    // A new gradient starts at full opacity. Opacity is applied only to gradient colours, in
    // gradientColour(); solid fills use the colour as it is.
    state.opacity = 1.0f;
}

void GraphicsAdapter::saveState()
{
    savedStates.push_back(state);
    target.save();
}

void GraphicsAdapter::restoreState()
{
    // An unmatched restore must not reach the target, where it would pop a state saved by the
    // caller.
    if (savedStates.empty())
        return;
    state = std::move(savedStates.back());
    savedStates.pop_back();
    target.restore();
}

Colour GraphicsAdapter::gradientColour(juce::Colour colour) const
{
    return toWord(state.opacity < 1.0f ? colour.withMultipliedAlpha(state.opacity) : colour);
}

void GraphicsAdapter::fillPath(const juce::Path& path)
{
    if (!state.drawingEnabled || path.isEmpty())
        return;
    const Path converted = pathFromJuce(path, juce::AffineTransform());
    if (converted.isValid())
        fillWithCurrentFill(converted);
}

void GraphicsAdapter::fillRect(juce::Rectangle<float> rect)
{
    const float x = rect.getX(), y = rect.getY(), width = rect.getWidth(), height = rect.getHeight();
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) ||
        width == 0.0f || height == 0.0f)
        return;
    juce::Path path;
    path.addRectangle(x, y, width, height);
    fillPath(path);
}

// Checked here because the values go straight into a path. Unlike fillRect(), this has no test of
// its own for a zero size.
void GraphicsAdapter::fillRoundedRectangle(juce::Rectangle<float> rect, float cornerSize)
{
    if (!std::isfinite(rect.getX()) || !std::isfinite(rect.getY()) || !std::isfinite(rect.getWidth()) ||
        !std::isfinite(rect.getHeight()) || !std::isfinite(cornerSize))
        return;
    juce::Path path;
    path.addRoundedRectangle(rect.getX(), rect.getY(), rect.getWidth(), rect.getHeight(), cornerSize,
                             cornerSize);
    fillPath(path);
}

void GraphicsAdapter::fillWithCurrentFill(const Path& path)
{
    if (!state.gradient)
    {
        target.fillPath(path, toWord(state.colour));
        return;
    }
    const juce::ColourGradient& gradient = *state.gradient;
    const int count = gradient.getNumColours();
    if (count <= 0)
        return;
    // Handled before the end points are looked at, so a gradient of one colour fills even if its
    // points are not finite.
    if (count == 1)
    {
        target.fillPath(path, gradientColour(gradient.getColour(0)));
        return;
    }
    if (!isFinite(gradient.point1) || !isFinite(gradient.point2))
        return;
    const float distance =
        std::hypot(gradient.point1.x - gradient.point2.x, gradient.point1.y - gradient.point2.y);
    // Coincident points give no direction or radius to spread the colours over, so the last colour
    // fills the whole path.
    if (gradient.point1 == gradient.point2 || !(distance > 0.0f))
    {
        target.fillPath(path, gradientColour(gradient.getColour(count - 1)));
        return;
    }

    std::vector<GradientStop> stops;
    bool strictlyIncreasing = true;
    if (static_cast<std::size_t>(count) <= maximumStops)
    {
        std::vector<double> positions(static_cast<std::size_t>(count));
        // Positions are collected and put in order first; the colours then keep their index, so a
        // raised position still belongs to its own colour.
        for (int index = 0; index < count; ++index)
            positions[static_cast<std::size_t>(index)] = gradient.getColourPosition(index);
        const OrderedStopPositions ordered = orderStopPositions(positions);
        strictlyIncreasing = ordered.strictlyIncreasing;
        stops.reserve(positions.size());
        for (int index = 0; index < count; ++index)
            stops.push_back({ordered.positions[static_cast<std::size_t>(index)],
                             gradientColour(gradient.getColour(index))});
    }
    else
    {
        stops.reserve(maximumStops);
        for (std::size_t index = 0; index < maximumStops; ++index)
        {
            // Dividing by 63 puts the first of the 64 samples at 0 and the last at exactly 1, so
            // both end colours are kept.
            const float position = static_cast<float>(index) / static_cast<float>(maximumStops - 1);
            stops.push_back({position, gradientColour(gradient.getColourAtPosition(position))});
        }
    }

    const Point from = toPoint(gradient.point1);
    const Point to = toPoint(gradient.point2);
    if (gradient.isRadial)
    {
        // The two-colour radial call takes no positions, so it fits only stops at exactly 0 and 1.
        // Stops at 0.2 and 1, or three stops, use the general gradient below.
        if (stops.size() == 2 && stops[0].position == 0.0f && stops[1].position == 1.0f)
        {
            target.fillPathRadial(path, from, distance, stops[0].colour, stops[1].colour);
            return;
        }
    }
    else if (strictlyIncreasing && stops.size() <= maximumLinearStops)
    {
        target.fillPathLinearStops(path, from, to, stops);
        return;
    }
    // Takes what the shorter calls cannot: other radial stops, repeated positions and more than 8
    // linear stops. For a radial gradient the start is the centre and the radius is the distance
    // between the two points.
    Gradient general;
    general.kind = gradient.isRadial ? 1 : 0;
    general.start = from;
    general.end = to;
    general.radius = distance;
    general.stops = stops;
    target.fillPathGradient(path, general);
}

void GraphicsAdapter::strokePath(const juce::Path& path, const juce::PathStrokeType& stroke,
                                 const juce::AffineTransform& transform)
{
    const float thickness = stroke.getStrokeThickness();
    if (!state.drawingEnabled || path.isEmpty() || !std::isfinite(thickness) || thickness < 0.0f)
        return;
    const StrokeStyle style = toStrokeStyle(stroke);
    const std::optional<juce::ColourGradient>& gradient = state.gradient;
    if (!gradient)
    {
        const Path converted = pathFromJuce(path, transform);
        if (converted.isValid())
            target.strokePath(converted, toWord(state.colour), style);
        return;
    }
    // The linear stroke call takes two points and two colours, so this holds for exactly two
    // colours and distinct, finite points. The transform applies to the path alone; the gradient
    // points are passed on unchanged.
    if (!gradient->isRadial && gradient->getNumColours() == 2 && gradient->point1 != gradient->point2 &&
        isFinite(gradient->point1) && isFinite(gradient->point2))
    {
        const Path converted = pathFromJuce(path, transform);
        if (converted.isValid())
            target.strokePathLinear(converted, toPoint(gradient->point1), toPoint(gradient->point2),
                                    gradientColour(gradient->getColour(0)),
                                    gradientColour(gradient->getColour(1)), style);
        return;
    }
    // The renderer has no other gradient stroke: fill the stroke's outline instead.
    juce::Path outline;
    // The transform is used up here, and fillPath() converts with the identity, so it is not
    // applied twice. The outline is then filled with the current gradient by the same rules as any
    // other fill.
    stroke.createStrokedPath(outline, path, transform, 1.0f);
    fillPath(outline);
}

} // namespace zvui
