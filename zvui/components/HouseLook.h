#pragma once

#include "zvui/core/PaintRecords.h"

#include <juce_graphics/juce_graphics.h>

namespace zvui::components
{

// The toolkit's colour scheme, copied by value into every control and chrome view.
struct HouseLook
{
    Colour background{0xff100907u};
    Colour surface{0xff180f0cu};
    Colour divider{0x18e4eaecu};
    Colour text{0xffe4eaecu};
    Colour label{0xffc2b6aeu};
    Colour mutedLabel{0xff928378u};
    Colour accent{0xff2abcecu};
    Colour accentText{0xff2abcecu};
    Colour panel{0xff211712u};
    Colour panelTop{0x57332621u};
    Colour panelBottom{0x47211712u};
    Colour frostTop{0x28120d0du};
    Colour frostBottom{0x50080606u};
    Colour glow{0x0f3c190fu};
    Colour shade{0x180c0503u};
    Colour logo{0xff4ea2c9u};
    Colour logoActive{0xffccccccu};
    Colour title{0xfff2f2f2u};
    Colour caption{0xff8a8a8au};
    Colour highlight{0xffffffffu};
    // The scheme's one scalar, shared like its colours; no view of the toolkit reads it yet.
    float strength = 0.5f;
};

// Alpha 0 at or below 0, 255 at or above 1, otherwise round(alpha x 255) with ties to even.
Colour withAlpha(Colour colour, float alpha);
// Alpha min(255, round(alpha x factor)) with ties to even.
Colour withMultipliedAlpha(Colour colour, float factor);

inline juce::Colour toFramework(Colour colour)
{
    return juce::Colour(colour.toFramework());
}

// Nearest integer, ties to even: the rounding of the toolkit's layout and colour arithmetic.
double roundHalfEven(double value);

} // namespace zvui::components
