/*
 * Adds a label, a read-only state and footer painting to a draggable value control. Pointer, key,
 * wheel and accessibility input passes through an override that checks the read-only flag before
 * handing over to `ValueControl`, which does the actual value handling. Painting gathers the
 * current state into a `FooterFieldLook` for the shared painter.
 */
#include "plugin/ui/lanes/FooterChip.h"

#include "plugin/ui/lanes/FooterField.h"
#include "plugin/ui/lanes/WidgetPainting.h"

namespace nurvo::ui
{

// The accessible name starts equal to the upper-cased label, which is what lets
// `relabelFooterField` recognise it later and rename it too.
FooterChip::FooterChip(std::string label) : labelText(upperCased(std::move(label)))
{
    step = 0.01;
    setAccessibleLabel(labelText);
    refreshSemantics();
}

void FooterChip::setLabel(std::string label)
{
    if (!relabelFooterField(*this, labelText, std::move(label)))
        return;
    refreshSemantics();
    repaint();
}

void FooterChip::setLabelWidth(float width)
{
    if (width == widthOfLabel)
        return;
    widthOfLabel = width;
    repaint();
}

// The early return means a repeated call neither cancels nor repaints anything.
void FooterChip::setReadOnly(bool readOnly)
{
    if (readOnly == readOnlyFlag)
        return;
    readOnlyFlag = readOnly;
    setInteractive(!readOnly);
    // A drag that was running ends with its gesture, so the owner's parameter gesture is not left open.
    if (readOnly && isDragging())
        pointerCancel(0);
    repaint();
}

void FooterChip::setPlacement(zvui::Rect designRect, float newScale)
{
    placedRect = designRect;
    widgetScale = placeWidget(*this, designRect, newScale);
}

zvui::SemanticDescriptor FooterChip::describeSemantics()
{
    zvui::SemanticDescriptor descriptor = describeValue(static_cast<uint8_t>(zvui::SemanticRole::Slider));
    // Falls back to the visible label, so a chip whose accessible name was cleared is still
    // announced.
    if (accessibleLabel().empty())
        descriptor.label = labelText;
    return descriptor;
}

zvui::EventResponse FooterChip::dispatchPointerDown(const zvui::PointerEvent& event)
{
    if (readOnlyFlag)
        return zvui::EventResponse::Ignored;
    return ValueControl::dispatchPointerDown(event);
}

bool FooterChip::dispatchKeyDown(const zvui::KeyEvent& event)
{
    return !readOnlyFlag && ValueControl::dispatchKeyDown(event);
}

bool FooterChip::dispatchWheel(const zvui::WheelEvent& event)
{
    return !readOnlyFlag && ValueControl::dispatchWheel(event);
}

bool FooterChip::performSemanticAction(const zvui::SemanticActionRequest& request)
{
    // Focus stays allowed because it does not alter the value.
    if (readOnlyFlag && static_cast<zvui::SemanticAction>(request.action) != zvui::SemanticAction::Focus)
        return false;
    return ValueControl::performSemanticAction(request);
}

void FooterChip::paint(zvui::PaintContext& context)
{
    const uint32_t valueColour =
        readOnlyFlag ? 0xff788392 : (isPressed() ? footerPressedValueColour : footerValueColour);
    // The look holds pointers to the label and value strings, so it is built for this one call and
    // not kept.
    paintFooterField(context, {bounds().width, bounds().height, widgetScale, &labelText, widthOfLabel,
                               &valueText(), isHovered(), isPressed(), valueColour});
}

} // namespace nurvo::ui
