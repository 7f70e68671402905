#pragma once

#include "plugin/ui/editor/EditorShell.h"
#include "plugin/ui/editor/NurvoEditor.h"
#include "zvui/host/ScopedTreeLock.h"

namespace nurvo::ui::testing
{

// A left-button pointer event at a point of the root (the editor's pixels).
inline zvui::PointerEvent pointerAt(zvui::Point at, uint8_t buttons, bool dragged = false)
{
    zvui::PointerEvent event;
    event.position = at;
    event.rootPosition = at;
    event.button = static_cast<uint8_t>(zvui::PointerButton::Left);
    event.buttons = buttons;
    event.clickCount = 1;
    event.wasDragged = dragged ? 1 : 0;
    return event;
}

inline zvui::Point centreOf(const zvui::View& view)
{
    const zvui::Rect bounds = view.absoluteBounds();
    return {bounds.x + bounds.width / 2.0f, bounds.y + bounds.height / 2.0f};
}

// As the host routes it: one pointer event under one level of the tree lock.
inline void route(NurvoEditor& editor, bool (zvui::InputRouter::*phase)(zvui::PointerEvent&),
                  zvui::PointerEvent event)
{
    zvui::jucehost::ScopedTreeLock lock(editor.shell());
    (editor.shell().inputRouter().*phase)(event);
}

// A press and a release at the view's centre.
inline void click(NurvoEditor& editor, const zvui::View& view)
{
    route(editor, &zvui::InputRouter::pointerDown, pointerAt(centreOf(view), 1));
    route(editor, &zvui::InputRouter::pointerUp, pointerAt(centreOf(view), 0));
}

} // namespace nurvo::ui::testing
