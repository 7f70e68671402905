#pragma once

#include "zvui/core/InputEvents.h"
#include "zvui/core/View.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace zvui
{

// Routes one tree's pointer, wheel, key and text events: hit testing, one capture per pointer id, hover,
// keyboard focus with its reasons and Tab traversal. Holds views only through weak references, so views may
// be destroyed by any callback it makes. Single-threaded: the host calls it with the tree lock held.
class InputRouter
{
  public:
    explicit InputRouter(View& root);
    ~InputRouter();
    InputRouter(const InputRouter&) = delete;
    InputRouter& operator=(const InputRouter&) = delete;

    bool pointerDown(PointerEvent& event);
    bool pointerMove(PointerEvent& event);
    bool pointerDrag(PointerEvent& event);
    bool pointerUp(PointerEvent& event);
    void pointerExit(const PointerEvent& event);
    void cancelPointer(uint32_t pointerId);
    bool wheel(WheelEvent& event);
    bool keyDown(const KeyEvent& event);
    bool textInput(std::string_view utf8);
    CursorKind cursorAt(Point rootPoint);

    bool setFocus(View& view, FocusReason reason);
    void clearFocus(FocusReason reason);
    bool moveFocus(bool backwards);
    WeakViewRef focusedView();
    void setTextInputHandler(std::function<void(bool)> handler);

    WeakViewRef hoveredView() const { return hovered; }
    bool isTextInputActive() const { return textInputActive; }
    // Whether the view is the root or below it with itself and every ancestor visible.
    bool isAttachedAndShowing(const View& view) const;

  private:
    struct Capture
    {
        uint32_t pointerId = 0;
        WeakViewRef view;
    };
    struct CaptureLookup
    {
        View* view = nullptr;
        bool found = false;
    };

    void validateFocus();
    CaptureLookup findCapture(uint32_t pointerId);
    void dropCapture(uint32_t pointerId);
    void updateHover(View* target, const PointerEvent& event);
    void collectFocusable(View& view, std::vector<View*>& out) const;
    void setTextInputActive(bool active);
    void endRootPointer();

    WeakViewRef root;
    WeakViewRef hovered;
    WeakViewRef focused;
    std::vector<Capture> captures;
    std::function<void(bool)> textInputHandler;
    bool textInputActive = false;
    bool rootPointerIsActive = false;
};

} // namespace zvui
