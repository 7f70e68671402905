/*
 * Copies a framework path element by element into a toolkit path, transforming the points on the
 * way.
 */
#include "zvui/components/PathConversion.h"

namespace zvui
{

Path pathFromJuce(const juce::Path& source, const juce::AffineTransform& transform)
{
    // Fill rule 0 goes with non-zero winding and 1 with the framework's other rule, even-odd.
    Path result(source.isUsingNonZeroWinding() ? 0 : 1);
    result.setVolatile(true);
    const bool identity = transform.isIdentity();
    // x and y are taken by value, so transformPoint changes only these copies and the source path
    // stays as it is.
    auto map = [&](float x, float y)
    {
        if (!identity)
            transform.transformPoint(x, y);
        return Point{x, y};
    };
    juce::Path::Iterator element(source);
    while (element.next())
    {
        switch (element.elementType)
        {
        case juce::Path::Iterator::startNewSubPath:
            result.moveTo(map(element.x1, element.y1));
            break;
        case juce::Path::Iterator::lineTo:
            result.lineTo(map(element.x1, element.y1));
            break;
        case juce::Path::Iterator::quadraticTo:
            // The last pair is the end point; the pairs before it are control points.
            result.quadTo(map(element.x1, element.y1), map(element.x2, element.y2));
            break;
        case juce::Path::Iterator::cubicTo:
            result.cubicTo(map(element.x1, element.y1), map(element.x2, element.y2),
                           map(element.x3, element.y3));
            break;
        case juce::Path::Iterator::closePath:
            result.close();
            break;
        }
    }
    return result;
}

} // namespace zvui
