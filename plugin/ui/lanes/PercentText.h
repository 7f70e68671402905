#pragma once

#include <string>

namespace nurvo::ui
{

// The fraction as a whole percentage, "0 %" to "100 %"; clamped to 0..1 first, halves away from zero. A
// fraction that is not a number reads as 0 %.
std::string percentText(float fraction);

} // namespace nurvo::ui
