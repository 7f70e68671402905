#include "zvui/components/GraphicsAdapter.h"

#include "zvui/components/PathConversion.h"

#include <cmath>

namespace zvui
{

namespace
{
bool finiteRect(juce::Rectangle<float> rect)
{
    return std::isfinite(rect.getX()) && std::isfinite(rect.getY()) && std::isfinite(rect.getWidth()) &&
           std::isfinite(rect.getHeight());
}

Point toPoint(juce::Point<float> point)
{
    return {point.x, point.y};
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
    default:
        style.cap = 0;
    }
    switch (stroke.getJointStyle())
    {
    case juce::PathStrokeType::curved:
        style.join = 1;
        break;
    case juce::PathStrokeType::beveled:
        style.join = 2;
        break;
    default:
        style.join = 0;
    }
    return style;
}
} // namespace

GraphicsAdapter::GraphicsAdapter(PaintContext& context) : paintContext(context) {}

GraphicsAdapter::~GraphicsAdapter()
{
    while (!saved.empty())
        restoreState();
}

void GraphicsAdapter::storeGradient(const juce::ColourGradient& fill)
{
    gradient = fill;
}

void GraphicsAdapter::saveState()
{
    saved.push_back({currentColour, gradient, opacity});
    paintContext.save();
}

void GraphicsAdapter::restoreState()
{
    if (saved.empty())
        return;
    currentColour = saved.back().colour;
    gradient = saved.back().gradient;
    opacity = saved.back().opacity;
    saved.pop_back();
    paintContext.restore();
}

Colour GraphicsAdapter::fillColour(juce::Colour colour) const
{
    return Colour::fromFramework(colour.getARGB());
}

void GraphicsAdapter::fillRect(juce::Rectangle<float> rect)
{
    if (!finiteRect(rect) || rect.getWidth() == 0.0f || rect.getHeight() == 0.0f)
        return;
    juce::Path path;
    path.addRectangle(rect);
    fillPath(path);
}

void GraphicsAdapter::fillRoundedRectangle(juce::Rectangle<float> rect, float cornerSize)
{
    if (!finiteRect(rect) || !std::isfinite(cornerSize))
        return;
    juce::Path path;
    path.addRoundedRectangle(rect, cornerSize);
    fillPath(path);
}

void GraphicsAdapter::fillPath(const juce::Path& path)
{
    if (!drawing || path.isEmpty())
        return;
    const Path converted = pathFromJuce(path, juce::AffineTransform());
    if (converted.isValid())
        fillWithCurrentFill(converted);
}

void GraphicsAdapter::fillWithCurrentFill(const Path& path)
{
    if (!gradient)
    {
        paintContext.fillPath(path, fillColour(currentColour));
        return;
    }
    const int count = gradient->getNumColours();
    auto colourAt = [&](int index)
    { return fillColour(gradient->getColour(index).withMultipliedAlpha(opacity)); };
    if (count <= 0)
        return;
    const Point start = toPoint(gradient->point1);
    const Point end = toPoint(gradient->point2);
    if (count == 1 || start == end)
    {
        paintContext.fillPath(path, colourAt(0));
        return;
    }
    if (count == 2 && gradient->getColourPosition(0) == 0.0 && gradient->getColourPosition(1) == 1.0)
    {
        if (gradient->isRadial)
            paintContext.fillPathRadial(path, start, gradient->point1.getDistanceFrom(gradient->point2),
                                        colourAt(0), colourAt(1));
        else
            paintContext.fillPathLinear(path, start, end, colourAt(0), colourAt(1));
        return;
    }
    std::vector<GradientStop> stops;
    for (int index = 0; index < count && index < 64; ++index)
        stops.push_back({static_cast<float>(gradient->getColourPosition(index)), colourAt(index)});
    Gradient record;
    record.kind = gradient->isRadial ? 1 : 0;
    record.start = start;
    record.end = end;
    record.radius = gradient->point1.getDistanceFrom(gradient->point2);
    record.stops = stops;
    paintContext.fillPathGradient(path, record);
}

void GraphicsAdapter::strokePath(const juce::Path& path, const juce::PathStrokeType& stroke,
                                 const juce::AffineTransform& transform)
{
    const float width = stroke.getStrokeThickness();
    if (!drawing || path.isEmpty() || !std::isfinite(width) || width < 0.0f)
        return;
    const Path converted = pathFromJuce(path, transform);
    if (!converted.isValid())
        return;
    const StrokeStyle style = toStrokeStyle(stroke);
    if (gradient && gradient->getNumColours() >= 2 && !gradient->isRadial &&
        gradient->point1 != gradient->point2)
    {
        const int last = gradient->getNumColours() - 1;
        paintContext.strokePathLinear(converted, toPoint(gradient->point1), toPoint(gradient->point2),
                                      fillColour(gradient->getColour(0).withMultipliedAlpha(opacity)),
                                      fillColour(gradient->getColour(last).withMultipliedAlpha(opacity)),
                                      style);
        return;
    }
    const juce::Colour colour =
        gradient ? gradient->getColour(0).withMultipliedAlpha(opacity) : currentColour;
    paintContext.strokePath(converted, fillColour(colour), style);
}

} // namespace zvui
