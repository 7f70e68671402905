#pragma once

#include "zvui/components/Control.h"
#include "zvui/core/PaintContext.h"

#include <cstdint>
#include <string>

namespace nurvo::ui
{

// What the footer's chips and toggles share: a hover or press backing, a small label and a value after it.
struct FooterFieldLook
{
    float width = 0.0f;
    float height = 0.0f;
    float scale = 1.0f;
    const std::string* label = nullptr;
    float labelWidth = 0.0f; // design units
    const std::string* valueText = nullptr;
    bool hovered = false;
    bool pressed = false;
    uint32_t valueColour = 0; // ARGB
};

void paintFooterField(zvui::PaintContext& context, const FooterFieldLook& look);

// Gives a chip or toggle the label, upper-cased, in `current`; false where it already had it. An accessible
// name that was only the label follows it, so a renamed field is not announced by its old name.
bool relabelFooterField(zvui::components::Control& field, std::string& current, std::string label);

// The footer's gold value colour while pressed, else its light value colour.
constexpr uint32_t footerPressedValueColour = 0xffecbc2a;
constexpr uint32_t footerValueColour = 0xffeceae4;

} // namespace nurvo::ui
