#pragma once

#include "zvui/components/Control.h"

#include <functional>
#include <string>

namespace nurvo::ui
{

// The "Drag All MIDI" pill: only dragged, never clicked. Its ring, grip and text take a three-stop gradient.
class DragPill : public zvui::components::Control
{
  public:
    explicit DragPill(std::string text);

    std::function<void()> onDragStart;

    const std::string& text() const { return label; }
    void setDragging(bool dragging);
    // contentWidth: grip plus text width in design units, to centre them.
    void setPlacement(zvui::Rect designRect, float scale, float contentWidth);

    float scale() const { return widgetScale; }
    float contentWidth() const { return widthOfContent; }
    bool isDraggingOut() const { return draggingOut; }

    void paint(zvui::PaintContext& context) override;
    zvui::EventResponse dispatchPointerDown(const zvui::PointerEvent& event) override;
    bool dispatchPointerDrag(const zvui::PointerEvent& event) override;
    bool dispatchPointerUp(const zvui::PointerEvent& event) override;
    zvui::CursorKind cursor(zvui::Point local) override;
    void activate() override;
    zvui::SemanticDescriptor describeSemantics() override;

  private:
    std::string label;
    float widgetScale = 1.0f;
    float widthOfContent = 0.0f;
    bool draggingOut = false;
    bool dragStarted = false;
    zvui::Point pressPosition;
};

// The pill's stop colour lightened by `lighten` (each channel moves toward 255) with its alpha multiplied by
// `alphaFactor`; ARGB in and out.
uint32_t pillColour(uint32_t colour, float lighten, float alphaFactor);

} // namespace nurvo::ui
