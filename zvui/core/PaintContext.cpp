/*
 * Turns degrees into radians and passes them to rotate, so 180 becomes about 3.14159.
 */
#include "zvui/core/PaintContext.h"

namespace zvui
{

void PaintContext::rotateDegrees(float degrees)
{
    rotate(degrees * radiansPerDegree);
}

} // namespace zvui
