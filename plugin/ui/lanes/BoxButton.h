#pragma once

#include "zvui/components/Control.h"

#include <cstdint>
#include <functional>
#include <string>

namespace nurvo::ui
{

// Every boxed push button of the editor: plain, selected and accent boxes, the undo and redo arrows and the
// header's icon buttons. A press that moves 4 units turns into a drag-out (onDragStart) and no click follows.
class BoxButton : public zvui::components::Control
{
  public:
    explicit BoxButton(std::string text);

    std::function<void()> onClick;
    std::function<void()> onDragStart;

    // 0 plain box; 1 Play, 2 Open Audio, 3 Capture, 4 Single, 5 Multi, 6 to 8 the three test-model buttons.
    int iconKind = 0;
    // Icon buttons: where the label box starts, in design units.
    float labelInset = 0.0f;
    // Icon buttons: a divider at the left edge.
    bool divider = false;
    // Accent look: width of grip plus text in design units, to centre them; 0 puts them at the left.
    float contentWidth = 0.0f;

    void setText(std::string text);
    const std::string& text() const { return label; }
    // 0 none, 1 undo, 2 redo.
    void setArrow(int arrow);
    void setAccentColour(uint32_t colour);
    void setSelected(bool selected, uint32_t colour);
    void setDragging(bool dragging);
    void setPlacement(zvui::Rect designRect, float scale);

    float scale() const { return widgetScale; }
    bool hasAccent() const { return accentOn; }
    bool isSelected() const { return selectedFlag; }
    bool isDraggingOut() const { return draggingOut; }

    void paint(zvui::PaintContext& context) override;
    zvui::EventResponse dispatchPointerDown(const zvui::PointerEvent& event) override;
    bool dispatchPointerDrag(const zvui::PointerEvent& event) override;
    bool dispatchPointerUp(const zvui::PointerEvent& event) override;
    zvui::CursorKind cursor(zvui::Point local) override;
    void activate() override;
    zvui::SemanticDescriptor describeSemantics() override;

  private:
    void paintIcon(zvui::PaintContext& context, bool active) const;
    void paintArrow(zvui::PaintContext& context, bool active) const;
    void paintBox(zvui::PaintContext& context, bool active) const;

    std::string label;
    float widgetScale = 1.0f;
    bool accentOn = false;
    bool draggingOut = false;
    bool dragStarted = false;
    bool selectedFlag = false;
    int arrowKind = 0;
    uint32_t selectedColour = 0xffecbc2a;
    uint32_t accentColour = 0xffaeb6c2;
    zvui::Point pressPosition;
};

// Whether a press has travelled far enough from where it began to become a drag-out.
bool movedFarEnoughToDrag(zvui::Point pressPosition, zvui::Point position);

} // namespace nurvo::ui
