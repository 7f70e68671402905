/*
 * Delivers host input to views: pointer and wheel events by hit test from the root, keys and text
 * through the focused view. A press answered with Capture ties that pointer id to its view until
 * release or cancellation, so drags follow the view and not the position. Captures, hover, focus
 * and the root are held as weak references, because a callback may destroy views or call back into
 * the router. State is therefore usually changed before a view is told about it, and views are
 * locked again afterwards.
 */
#include "zvui/core/InputRouter.h"

#include <algorithm>

namespace zvui
{

namespace
{
// Works on a copy and derives from rootPosition, so the caller's event keeps its own position.
template <typename Event> Event localised(Event event, const View& view)
{
    event.position = view.toLocal(event.rootPosition);
    return event;
}
} // namespace

InputRouter::InputRouter(View& rootView) : root(rootView.weakRef()) {}

InputRouter::~InputRouter()
{
    // The list is emptied before the views are told, so a pointerCancel() that calls back in finds
    // no capture left.
    std::vector<Capture> remaining = std::move(captures);
    captures.clear();
    for (const Capture& capture : remaining)
        if (View* view = capture.view.lock())
            view->pointerCancel(capture.pointerId);
    endRootPointer();
    clearFocus(FocusReason::Removed);
}

bool InputRouter::isAttachedAndShowing(const View& view) const
{
    const View* top = root.lock();
    if (top == nullptr)
        return false;
    // Walks up to the root. One hidden ancestor is enough to fail, and a detached subtree runs out
    // of parents before meeting the root.
    for (const View* current = &view; current != nullptr; current = current->parent())
    {
        if (!current->isVisible())
            return false;
        if (current == top)
            return true;
    }
    return false;
}

void InputRouter::setTextInputActive(bool active)
{
    if (active == textInputActive)
        return;
    // Stored before the handler runs, so a nested call with the same value returns at once.
    textInputActive = active;
    if (textInputHandler)
        textInputHandler(active);
}

void InputRouter::validateFocus()
{
    View* holder = focused.lock();
    if (holder != nullptr && isAttachedAndShowing(*holder) && holder->isFocusable())
    {
        // Asked again on each validation, because the holder may change its mind about text input
        // while it keeps focus.
        setTextInputActive(holder->wantsTextInput());
        return;
    }
    // Focus is cleared before the old holder hears of it, so code it calls already sees no focused
    // view.
    focused = WeakViewRef();
    if (holder != nullptr)
        holder->setFocused(false, FocusReason::Removed);
    setTextInputActive(false);
}

// Tells three cases apart: no capture, a capture with a usable view, and a capture whose view has
// gone, been hidden or stopped being interactive. The last gives a null view with found set, and
// the capture is removed.
InputRouter::CaptureLookup InputRouter::findCapture(uint32_t pointerId)
{
    auto found = std::find_if(captures.begin(), captures.end(),
                              [pointerId](const Capture& capture) { return capture.pointerId == pointerId; });
    if (found == captures.end())
        return {};
    View* view = found->view.lock();
    if (view != nullptr && isAttachedAndShowing(*view) && view->isInteractive())
        return {view, true};
    // Erase before the callback, which could change captures and invalidate the iterator.
    captures.erase(found);
    if (view != nullptr)
        view->pointerCancel(pointerId);
    return {nullptr, true};
}

void InputRouter::dropCapture(uint32_t pointerId)
{
    std::erase_if(captures, [pointerId](const Capture& capture) { return capture.pointerId == pointerId; });
}

void InputRouter::updateHover(View* target, const PointerEvent& event)
{
    View* old = hovered.lock();
    if (target == old)
        return;
    // The new hover is recorded before the old view's exit callback, so a nested update made there
    // is not overwritten.
    hovered = target != nullptr ? target->weakRef() : WeakViewRef();
    if (old != nullptr && isAttachedAndShowing(*old))
        old->pointerExit(localised(event, *old));
    // The exit callback may have destroyed the target.
    if (target != nullptr && hovered.lock() == target)
        target->pointerEnter(localised(event, *target));
}

void InputRouter::endRootPointer()
{
    if (!rootPointerIsActive)
        return;
    // Lowering the flag first keeps a nested call from notifying the root twice.
    rootPointerIsActive = false;
    if (View* top = root.lock())
        top->rootPointerActive(false);
}

bool InputRouter::pointerDown(PointerEvent& event)
{
    validateFocus();
    auto existing =
        std::find_if(captures.begin(), captures.end(),
                     [&](const Capture& capture) { return capture.pointerId == event.pointerId; });
    // A second press with the same id means the earlier release never arrived, so the old capture
    // is cancelled before a new one can be stored.
    if (existing != captures.end())
    {
        const WeakViewRef previous = existing->view;
        captures.erase(existing);
        if (View* view = previous.lock())
            view->pointerCancel(event.pointerId);
    }
    endRootPointer();
    View* top = root.lock();
    if (top != nullptr)
    {
        rootPointerIsActive = true;
        top->rootPointerActive(true);
        // The root's own callback may have destroyed it, so it is locked again before use.
        top = root.lock();
    }
    if (top == nullptr)
    {
        updateHover(nullptr, event);
        clearFocus(FocusReason::Pointer);
        return false;
    }
    View* target = top->findViewAt(event.rootPosition);
    updateHover(target, event);
    const WeakViewRef targetRef = target != nullptr ? target->weakRef() : WeakViewRef();
    target = targetRef.lock();
    if (target == nullptr)
    {
        clearFocus(FocusReason::Pointer);
        return false;
    }
    // Focus moves before the press is delivered, so a focusable target normally has it while
    // handling the event. Pressing a view that cannot take focus removes it from the current
    // holder.
    if (target->isFocusable())
        setFocus(*target, FocusReason::Pointer);
    else
        clearFocus(FocusReason::Pointer);
    target = targetRef.lock();
    if (target == nullptr)
        return false;
    event.position = target->toLocal(event.rootPosition);
    const EventResponse response = target->dispatchPointerDown(event);
    // The view may have been destroyed while handling the press; a capture is stored only if it is
    // still there.
    if (response == EventResponse::Capture && targetRef.lock() != nullptr)
        captures.push_back({event.pointerId, targetRef});
    return response != EventResponse::Ignored;
}

bool InputRouter::pointerDrag(PointerEvent& event)
{
    validateFocus();
    const CaptureLookup capture = findCapture(event.pointerId);
    View* view = capture.view;
    // The drag that finds its capture lost stops here and is not passed to whatever view lies
    // under the pointer.
    if (view == nullptr && capture.found)
        return false;
    if (!capture.found)
    {
        View* top = root.lock();
        view = top != nullptr ? top->findViewAt(event.rootPosition) : nullptr;
        if (view == nullptr)
            return false;
    }
    event.position = view->toLocal(event.rootPosition);
    return view->dispatchPointerDrag(event);
}

bool InputRouter::pointerUp(PointerEvent& event)
{
    validateFocus();
    const CaptureLookup capture = findCapture(event.pointerId);
    View* view = capture.view;
    if (!capture.found)
    {
        View* top = root.lock();
        view = top != nullptr ? top->findViewAt(event.rootPosition) : nullptr;
    }
    bool result = false;
    if (view != nullptr)
    {
        event.position = view->toLocal(event.rootPosition);
        result = view->dispatchPointerUp(event);
    }
    // Dropped after delivery and without pointerCancel(), since the release already ended the
    // gesture for the view.
    dropCapture(event.pointerId);
    endRootPointer();
    return result;
}

bool InputRouter::pointerMove(PointerEvent& event)
{
    validateFocus();
    View* top = root.lock();
    if (top == nullptr)
    {
        updateHover(nullptr, event);
        return false;
    }
    View* target = top->findViewAt(event.rootPosition);
    // Taken before updateHover(), whose exit and enter callbacks may destroy the target.
    const WeakViewRef targetRef = target != nullptr ? target->weakRef() : WeakViewRef();
    updateHover(target, event);
    target = targetRef.lock();
    if (target == nullptr)
        return false;
    event.position = target->toLocal(event.rootPosition);
    return target->dispatchPointerMove(event);
}

void InputRouter::pointerExit(const PointerEvent& event)
{
    // Ends hover only; captures and focus stay, so a captured drag can continue outside the
    // window.
    updateHover(nullptr, event);
}

void InputRouter::cancelPointer(uint32_t pointerId)
{
    auto found = std::find_if(captures.begin(), captures.end(),
                              [pointerId](const Capture& capture) { return capture.pointerId == pointerId; });
    if (found != captures.end())
    {
        // Copies the reference out, because erasing the entry destroys the one stored in it.
        const WeakViewRef view = found->view;
        captures.erase(found);
        if (View* live = view.lock())
            live->pointerCancel(pointerId);
    }
    endRootPointer();
}

bool InputRouter::wheel(WheelEvent& event)
{
    validateFocus();
    View* top = root.lock();
    // Goes to the view under the pointer even while another view holds a capture.
    View* target = top != nullptr ? top->findViewAt(event.rootPosition) : nullptr;
    if (target == nullptr)
        return false;
    event.position = target->toLocal(event.rootPosition);
    return target->dispatchWheel(event);
}

bool InputRouter::keyDown(const KeyEvent& event)
{
    validateFocus();
    View* holder = focused.lock();
    // The focused view has first say, so one that handles Tab keeps it from moving focus. A
    // handled Escape also gives up focus; an unhandled one leaves focus alone and returns false.
    const bool handled = holder != nullptr && holder->dispatchKeyDown(event);
    if (handled)
    {
        if (event.is(KeyCode::Escape))
            clearFocus(FocusReason::Escape);
        return true;
    }
    if (event.is(KeyCode::Tab))
        return moveFocus(event.shift != 0);
    return false;
}

bool InputRouter::textInput(std::string_view utf8)
{
    validateFocus();
    View* holder = focused.lock();
    return holder != nullptr && holder->wantsTextInput() && holder->dispatchTextInput(utf8);
}

CursorKind InputRouter::cursorAt(Point rootPoint)
{
    View* top = root.lock();
    View* target = top != nullptr ? top->findViewAt(rootPoint) : nullptr;
    return target != nullptr ? target->cursor(target->toLocal(rootPoint)) : CursorKind::Default;
}

bool InputRouter::setFocus(View& view, FocusReason reason)
{
    validateFocus();
    if (!view.isFocusable() || root.lock() == nullptr || !isAttachedAndShowing(view))
        return false;
    View* old = focused.lock();
    if (old == &view)
        return true;
    const WeakViewRef target = view.weakRef();
    // Set before the old holder is told. If a callback then moves focus elsewhere, the newer
    // choice stands and the checks below return false.
    focused = target;
    if (old != nullptr)
        old->setFocused(false, reason);
    View* live = target.lock();
    if (live == nullptr || focused.lock() != live)
        return false;
    live->setFocused(true, reason);
    live = target.lock();
    if (live == nullptr || focused.lock() != live)
        return false;
    // Reported last, so moving straight between two text fields does not switch text input off and
    // on.
    setTextInputActive(live->wantsTextInput());
    return true;
}

void InputRouter::clearFocus(FocusReason reason)
{
    View* holder = focused.lock();
    focused = WeakViewRef();
    if (holder != nullptr)
        holder->setFocused(false, reason);
    setTextInputActive(false);
}

void InputRouter::collectFocusable(View& view, std::vector<View*>& out) const
{
    // A hidden view hides its whole subtree from Tab. The order is parent first, then children by
    // index.
    if (!view.isVisible())
        return;
    if (view.isFocusable())
        out.push_back(&view);
    for (std::size_t index = 0; index < view.childCount(); ++index)
        collectFocusable(*view.childAt(index), out);
}

bool InputRouter::moveFocus(bool backwards)
{
    validateFocus();
    View* top = root.lock();
    if (top == nullptr)
        return false;
    std::vector<View*> candidates;
    collectFocusable(*top, candidates);
    if (candidates.empty())
        return false;
    const View* holder = focused.lock();
    auto found = std::find(candidates.begin(), candidates.end(), holder);
    std::size_t next = 0;
    if (holder == nullptr || found == candidates.end())
        next = backwards ? candidates.size() - 1 : 0;
    else
    {
        const std::size_t index = static_cast<std::size_t>(found - candidates.begin());
        // Wraps at both ends: with three candidates, forward from index 2 gives 3 % 3 = 0, and
        // backward from index 0 gives 2.
        next = backwards ? (index == 0 ? candidates.size() - 1 : index - 1) : (index + 1) % candidates.size();
    }
    return setFocus(*candidates[next], FocusReason::Keyboard);
}

WeakViewRef InputRouter::focusedView()
{
    validateFocus();
    return focused;
}

void InputRouter::setTextInputHandler(std::function<void(bool)> handler)
{
    // Does not report the current state; the new handler first hears of the next change.
    textInputHandler = std::move(handler);
}

} // namespace zvui
