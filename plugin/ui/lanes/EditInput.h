#pragma once

#include "zvui/core/Geometry.h"
#include "zvui/core/InputEvents.h"

namespace nurvo::ui
{

enum class PointerPhase : int
{
    Down = 0,
    Drag = 1,
    Up = 2,
    Hover = 3,
};

// What the lane views, the bar ruler and the audio strip hand their input to. Positions are in design units
// of the receiving strip. A true result means the event was consumed. Called on the message thread from
// inside event dispatch.
class EditInput
{
  public:
    using PointerPhase = nurvo::ui::PointerPhase;

    virtual ~EditInput() = default;
    virtual bool lanePointer(int lane, PointerPhase phase, const zvui::PointerEvent& event,
                             zvui::Point p) = 0;
    virtual bool laneWheel(int lane, const zvui::WheelEvent& event, zvui::Point p) = 0;
    virtual bool laneKey(int lane, const zvui::KeyEvent& event, bool down) = 0;
    virtual void laneFocusChanged(int lane, bool focused) = 0;
    virtual zvui::CursorKind laneCursor(int lane, zvui::Point p) = 0;
    virtual bool rulerPointer(PointerPhase phase, const zvui::PointerEvent& event, zvui::Point p) = 0;
    virtual bool audioPointer(PointerPhase phase, const zvui::PointerEvent& event, zvui::Point p) = 0;
};

} // namespace nurvo::ui
