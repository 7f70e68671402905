/*
 * Implements the view tree: ownership, geometry, invalidation, painting, timers and default event
 * handling. addChild hands the tree lock, scales and runtime down to the new subtree, and
 * detachFromTree takes the lock and runtime away again. Changes travel upwards: they bump
 * generations along the parent chain, and repaintArea reports the dirty rectangle to the handler
 * of the root. Painting travels downwards from paintTree through paintAsChild and paintSubtree,
 * with the generation passed along for cached views. Handlers and overrides can change the tree or
 * destroy the view that called them, which decides the order of many steps here.
 */
#include "zvui/core/View.h"

#include "zvui/core/PaintContext.h"
#include "zvui/core/UiRuntime.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

namespace zvui
{

namespace
{
// Relaxed order is enough, since the ids only have to be unique.
std::atomic<uint64_t> viewIdCounter{1};

// snapped divides by the scale, so zero, negative, infinite and NaN values must not reach it.
bool isUsableScale(float scale)
{
    return std::isfinite(scale) && scale > 0.0f;
}
} // namespace

View::View()
    : aliveToken(std::make_shared<uint8_t>(0)), id(viewIdCounter.fetch_add(1, std::memory_order_relaxed))
{
}

View::~View()
{
    // The timer has to be cancelled while the runtime handle is still set. The children move to a
    // local list and are detached before they are destroyed, so their teardown finds neither a
    // parent nor a runtime.
    cancelTimerRegistration();
    aliveToken.reset();
    std::vector<std::unique_ptr<View>> detached = std::move(children);
    children.clear();
    for (auto& child : detached)
        child->detachFromTree();
    detached.clear();
    runtimePointer = nullptr;
    runtimeHandle.reset();
    semanticHandler = nullptr;
    descriptor.reset();
    repaintHandler = nullptr;
}

void View::paint(PaintContext&) {}
void View::resized() {}
bool View::hitTest(Point local)
{
    return localBounds().contains(local);
}
// Runs for a move as well as a change of size. An override that skips this base version no longer
// gets resized().
void View::boundsChanged(const Rect&)
{
    resized();
}
void View::backingScaleChanged() {}
void View::pointerEnter(const PointerEvent&) {}
void View::pointerExit(const PointerEvent&) {}

EventResponse View::dispatchPointerDown(const PointerEvent& event)
{
    // onPointerDown may destroy this view, so the reference is taken before the call and no member
    // is read until it has been checked. A destroyed view answers Handled, one still attached asks
    // for Capture, and one without a parent, such as a root or a view removed by its own handler,
    // answers Ignored.
    const WeakViewRef self = weakRef();
    onPointerDown(event);
    if (self.lock() == nullptr)
        return EventResponse::Handled;
    return parentView != nullptr ? EventResponse::Capture : EventResponse::Ignored;
}

bool View::dispatchPointerMove(const PointerEvent& event)
{
    const WeakViewRef self = weakRef();
    onPointerMove(event);
    // The order of the test matters: parentView may be read only if the view survived. False
    // therefore means that the view is alive but has no parent. Drag and up follow the same rule.
    return self.lock() == nullptr || parentView != nullptr;
}

bool View::dispatchPointerDrag(const PointerEvent& event)
{
    const WeakViewRef self = weakRef();
    onPointerDrag(event);
    return self.lock() == nullptr || parentView != nullptr;
}

bool View::dispatchPointerUp(const PointerEvent& event)
{
    const WeakViewRef self = weakRef();
    onPointerUp(event);
    return self.lock() == nullptr || parentView != nullptr;
}

void View::pointerCancel(uint32_t) {}
void View::rootPointerActive(bool) {}
bool View::dispatchWheel(const WheelEvent& event)
{
    return onWheel(event);
}
bool View::dispatchKeyDown(const KeyEvent& event)
{
    return onKeyDown(event);
}
bool View::dispatchKeyUp(const KeyEvent&)
{
    return false;
}
bool View::dispatchTextInput(std::string_view utf8)
{
    onTextInput(utf8);
    return true;
}
bool View::insertText(std::string_view)
{
    return false;
}
void View::setFocused(bool focused, FocusReason reason)
{
    // Set before the callback, so an override of onFocusChanged sees the new state in isFocused().
    focusedFlag = focused;
    onFocusChanged(focused, reason);
}
CursorKind View::cursor(Point)
{
    return storedCursor;
}
void View::onTimer() {}
void View::onPointerDown(const PointerEvent&) {}
void View::onPointerMove(const PointerEvent&) {}
void View::onPointerDrag(const PointerEvent&) {}
void View::onPointerUp(const PointerEvent&) {}
bool View::onWheel(const WheelEvent&)
{
    return false;
}
bool View::onKeyDown(const KeyEvent&)
{
    return false;
}
void View::onTextInput(std::string_view) {}
void View::onFocusChanged(bool, FocusReason) {}

View& View::addChild(std::unique_ptr<View> child)
{
    if (!child)
        throw std::invalid_argument("cannot add a null View child");
    if (child->parentView != nullptr || child.get() == this)
        throw std::logic_error("View child already has a parent");
    // Adding the root of this view's own tree below this view would make the tree own itself.
    if (isDescendantOf(*child))
        throw std::logic_error("View child is an ancestor of its new parent");

    View& added = *child;
    // The parent comes first because snapped() leaves the bounds of a parentless view unrounded;
    // setSnapScale can then round them. setRuntime also starts a timer whose interval was stored
    // while the child was detached.
    added.parentView = this;
    added.setTreeLock(treeLock);
    added.setSnapScale(snap);
    added.setRuntime(runtime());
    added.setBackingScale(backing);
    children.push_back(std::move(child));
    bumpGenerations();
    semanticsChanged();
    added.repaint();
    return added;
}

std::unique_ptr<View> View::removeChild(View& child)
{
    auto found = std::find_if(children.begin(), children.end(),
                              [&](const auto& owned) { return owned.get() == &child; });
    if (found == children.end())
        return nullptr;
    // Must run while the child is still attached, as the path to the root's handler and the offset
    // both come from the parent chain.
    child.repaint();
    // The repaint may have run code that changed the children; find the child again.
    found = std::find_if(children.begin(), children.end(),
                         [&](const auto& owned) { return owned.get() == &child; });
    if (found == children.end())
        return nullptr;
    std::unique_ptr<View> owned = std::move(*found);
    children.erase(found);
    owned->detachFromTree();
    bumpGenerations();
    semanticsChanged();
    return owned;
}

void View::removeAllChildren()
{
    for (auto& child : children)
        child->repaint();
    // Emptying the member list first means that code run by the children's teardown sees a view
    // without children.
    std::vector<std::unique_ptr<View>> detached = std::move(children);
    children.clear();
    for (auto& child : detached)
        child->detachFromTree();
    detached.clear();
    bumpGenerations();
    semanticsChanged();
}

// Cancels the timers of the whole subtree but keeps their intervals, so adding the view to a tree
// again restarts them. The destructor calls this too, where an escaping exception would end the
// process; the tree lock is cleared even if setRuntime throws.
void View::detachFromTree()
{
    parentView = nullptr;
    try
    {
        setRuntime(nullptr);
    }
    catch (...)
    {
    }
    setTreeLock(nullptr);
}

// The last child is the front one: paintSubtree draws it last and findViewAt asks it first.
void View::bringToFront()
{
    if (parentView == nullptr || parentView->children.back().get() == this)
        return;
    repaint();
    auto& siblings = parentView->children;
    auto found = std::find_if(siblings.begin(), siblings.end(),
                              [&](const auto& owned) { return owned.get() == this; });
    // Ownership is moved out before the erase, which then destroys an empty pointer and not this
    // view.
    std::unique_ptr<View> self = std::move(*found);
    siblings.erase(found);
    siblings.push_back(std::move(self));
    parentView->bumpGenerations();
    semanticsChanged();
    repaint();
}

View* View::childAt(std::size_t index) const
{
    return index < children.size() ? children[index].get() : nullptr;
}

bool View::isDescendantOf(const View& other) const
{
    for (const View* ancestor = parentView; ancestor != nullptr; ancestor = ancestor->parentView)
        if (ancestor == &other)
            return true;
    return false;
}

// Rounds position and size separately to whole steps of 1/snap. At scale 1.5, x = 10.3 becomes
// 15.45, rounds to 15 and yields 10, while a width of 0.3 rounds to 0. A root keeps its rectangle
// as given.
Rect View::snapped(const Rect& rect) const
{
    if (parentView == nullptr || snap == 1.0f)
        return rect;
    const float s = snap;
    auto snapValue = [s](float value) { return std::round(value * s) / s; };
    auto snapSide = [&](float value)
    {
        const float side = snapValue(value);
        return side > 0.0f ? side : 0.0f;
    };
    return {snapValue(rect.x), snapValue(rect.y), snapSide(rect.width), snapSide(rect.height)};
}

bool View::setBounds(const Rect& rect)
{
    if (!rect.isValid())
        return false;
    // The unrounded rectangle is kept even when the snapped one stays the same, so a later scale
    // change starts from the request and rounding errors do not add up.
    requested = rect;
    const Rect next = snapped(rect);
    if (next == viewBounds)
        return true;
    // Reports the old area; the repaint after boundsChanged reports the new one.
    repaint();
    const Rect old = viewBounds;
    viewBounds = next;
    bumpGenerations();
    semanticsChanged();
    boundsChanged(old);
    repaint();
    return true;
}

// The result is relative to the root, whose own origin is not added. A view at (10, 5) inside one
// at (100, 20) below the root gives (110, 25), and toLocal maps the root point (115, 30) to (5, 5)
// in it.
Rect View::absoluteBounds() const
{
    Rect result = localBounds();
    for (const View* view = this; view->parentView != nullptr; view = view->parentView)
    {
        result.x += view->viewBounds.x;
        result.y += view->viewBounds.y;
    }
    return result;
}

Point View::toLocal(Point rootPoint) const
{
    const Rect absolute = absoluteBounds();
    return {rootPoint.x - absolute.x, rootPoint.y - absolute.y};
}

void View::setSnapScale(float scale)
{
    if (!isUsableScale(scale))
        return;
    // An equal scale does not end the call: a view just added may carry this scale already and
    // still have unrounded bounds.
    const bool scaleChanged = scale != snap;
    if (scaleChanged)
        repaint();
    snap = scale;
    const Rect old = viewBounds;
    viewBounds = snapped(requested);
    // Walks by index because boundsChanged overrides may alter the list. Children are snapped
    // before this view's own boundsChanged runs.
    for (std::size_t index = 0; index < children.size(); ++index)
        children[index]->setSnapScale(scale);
    const bool moved = !(viewBounds == old);
    if (moved)
    {
        bumpGenerations();
        semanticsChanged();
        boundsChanged(old);
    }
    if (scaleChanged || moved)
        repaint();
}

void View::setBackingScale(float scale)
{
    if (!isUsableScale(scale) || scale == backing)
        return;
    backing = scale;
    backingScaleChanged();
    for (std::size_t index = 0; index < children.size(); ++index)
        children[index]->setBackingScale(scale);
    repaint();
}

void View::setVisible(bool visible)
{
    if (visible == visibleFlag)
        return;
    if (!visible)
    {
        // repaintArea ignores hidden views, so the old area is reported before the flag is
        // cleared. Showing a view needs the opposite order.
        repaint();
        visibleFlag = false;
        bumpGenerations();
        semanticsChanged();
        return;
    }
    visibleFlag = true;
    bumpGenerations();
    semanticsChanged();
    repaint();
}

void View::setOpacity(float opacity)
{
    // NaN would pass the clamp and never compare equal to the stored value.
    if (std::isnan(opacity))
        return;
    const float clamped = std::clamp(opacity, 0.0f, 1.0f);
    if (clamped == viewOpacity)
        return;
    viewOpacity = clamped;
    repaint();
}

void View::setCacheMode(uint8_t mode)
{
    if (mode == viewCacheMode)
        return;
    viewCacheMode = mode;
    repaint();
}

void View::setTextLegibility(const TextLegibility& legibility)
{
    if (legibility == legibilityOverride)
        return;
    legibilityOverride = legibility;
    repaint();
    // repaint() bumps nothing for a hidden or empty view, so the change is recorded here as well.
    bumpGenerations();
}

void View::repaint()
{
    // The lock is recursive, so this works whether or not the caller holds it. repaintArea itself
    // takes no lock.
    const auto guard = lockTree();
    repaintArea(localBounds());
}

View& View::root()
{
    View* top = this;
    while (top->parentView != nullptr)
        top = top->parentView;
    return *top;
}

void View::repaintArea(const Rect& local)
{
    if (!visibleFlag || !local.isValid())
        return;
    const Rect clipped = local.intersection(localBounds());
    if (clipped.isEmpty())
        return;
    // Comes before the handler check, so the generation moves even in a tree that nobody repaints.
    // For a 100 by 50 view at (10, 5) below the root, the local area (80, 40, 50, 50) is clipped
    // to (80, 40, 20, 10) and reported as (90, 45, 20, 10).
    bumpGenerations();
    View& top = root();
    if (!top.repaintHandler)
        return;
    Point offset;
    for (const View* view = this; view->parentView != nullptr; view = view->parentView)
    {
        offset.x += view->viewBounds.x;
        offset.y += view->viewBounds.y;
    }
    top.repaintHandler(clipped.translated(offset));
}

void View::setRepaintHandler(std::function<void(Rect)> handler)
{
    repaintHandler = std::move(handler);
}

uint64_t View::semanticGeneration() const
{
    const View* top = this;
    while (top->parentView != nullptr)
        top = top->parentView;
    return top->semanticCounter;
}

void View::semanticsChanged()
{
    // Only the counter of the current root moves, so a detached subtree counts on its own.
    ++root().semanticCounter;
}

void View::bumpGenerations()
{
    // An ancestor's cached image contains this view, so the whole chain has to change.
    for (View* view = this; view != nullptr; view = view->parentView)
        view->viewGeneration = nextGeneration(view->viewGeneration);
}

void View::setFocusable(bool focusable)
{
    focusableFlag = focusable;
    // Together with setWantsTextInput this keeps one rule: a view that wants text is focusable.
    if (!focusable)
        wantsTextFlag = false;
}

void View::setWantsTextInput(bool wants)
{
    wantsTextFlag = wants;
    if (wants)
        focusableFlag = true;
}

void View::requestFocus()
{
    if (UiRuntime* live = runtime())
        live->requestFocusOf(*this);
}

void View::releaseFocus()
{
    if (UiRuntime* live = runtime())
        live->releaseFocusOf(*this);
}

View* View::findViewAt(Point local)
{
    if (!visibleFlag || !localBounds().contains(local))
        return nullptr;
    // Goes from front to back. A child that contains the point but finds no hit lets the next
    // sibling try. This view's interactive flag and hitTest decide only about itself, so its
    // children can be hit even when it is not interactive.
    for (std::size_t index = children.size(); index-- > 0;)
    {
        View& child = *children[index];
        if (!child.visibleFlag || !child.viewBounds.contains(local))
            continue;
        if (View* hit = child.findViewAt({local.x - child.viewBounds.x, local.y - child.viewBounds.y}))
            return hit;
    }
    if (interactiveFlag && hitTest(local))
        return this;
    return nullptr;
}

UiRuntime* View::runtime() const
{
    // The raw pointer is handed out only while the runtime's token lives, so callers must ask
    // again and not store it.
    return runtimeHandle.expired() ? nullptr : runtimePointer;
}

void View::startTimer(int32_t milliseconds)
{
    // The interval is stored even without a runtime, and setRuntime connects it later. Zero or a
    // negative value acts like stopTimer.
    timerIntervalMs = std::max(milliseconds, 0);
    cancelTimerRegistration();
    connectTimer();
}

void View::stopTimer()
{
    timerIntervalMs = 0;
    cancelTimerRegistration();
}

void View::connectTimer()
{
    UiRuntime* live = runtime();
    if (live == nullptr || timerIntervalMs <= 0)
        return;
    // The callback holds a weak reference, so a call after the view's destruction does nothing.
    const WeakViewRef self = weakRef();
    timerId = live->addTimer(timerIntervalMs,
                             [self]
                             {
                                 if (View* view = self.lock())
                                     view->onTimer();
                             });
}

void View::cancelTimerRegistration()
{
    if (timerId != 0)
        if (UiRuntime* live = runtime())
            live->cancelTimer(timerId);
    timerId = 0;
}

std::string View::clipboardText() const
{
    if (UiRuntime* live = runtime())
        return live->clipboardText();
    return {};
}

void View::setClipboardText(std::string_view text)
{
    if (UiRuntime* live = runtime())
        live->setClipboardText(text);
}

void View::setRuntime(UiRuntime* next)
{
    UiRuntime* current = runtime();
    if (next == current)
        return;
    // Each runtime counts its ids from 1, so the id has to be cancelled in the runtime that issued
    // it, before the pointer changes.
    if (timerId != 0 && current != nullptr)
        current->cancelTimer(timerId);
    timerId = 0;
    runtimePointer = next;
    runtimeHandle = next != nullptr ? next->weakHandle() : std::weak_ptr<uint8_t>();
    connectTimer();
    for (std::size_t index = 0; index < children.size(); ++index)
        children[index]->setRuntime(next);
}

void View::setTreeLock(TreeLock* lock)
{
    treeLock = lock;
    for (auto& child : children)
        child->setTreeLock(lock);
}

std::unique_lock<TreeLock> View::lockTree() const
{
    // Without a tree lock the returned guard owns nothing, and callers need no special case.
    if (treeLock == nullptr)
        return {};
    return std::unique_lock<TreeLock>(*treeLock);
}

void View::setSemantics(SemanticDescriptor next, SemanticActionHandler handler)
{
    if (!next.isComplete())
        throw std::invalid_argument("incomplete semantic descriptor: " + next.label);
    // An equal descriptor leaves the semantic counter alone, but the handler is replaced in either
    // case.
    if (!descriptor || !(*descriptor == next))
        semanticsChanged();
    descriptor = std::move(next);
    semanticHandler = std::move(handler);
    bumpGenerations();
}

void View::clearSemantics()
{
    if (descriptor)
    {
        bumpGenerations();
        semanticsChanged();
        descriptor.reset();
    }
    semanticHandler = nullptr;
}

bool View::invokeSemanticAction(const SemanticActionRequest& request)
{
    // Runs a copy, because the handler may replace or clear the semantics and would otherwise
    // destroy itself while running.
    const SemanticActionHandler handler = semanticHandler;
    return handler ? handler(request) : false;
}

void View::paintTree(PaintContext& context)
{
    if (!visibleFlag || localBounds().isEmpty())
        return;
    paintAsChild(context);
}

void View::paintAsChild(PaintContext& context)
{
    // An override counts only if it is off, or sets a positive minimum size together with a
    // maximum scale above 1. Otherwise the value already in the context stays in force.
    const bool overrides = legibilityOverride.off ||
                           (legibilityOverride.minPixelSize > 0.0f && legibilityOverride.maxScale > 1.0f);
    const TextLegibility remembered = context.textLegibility();
    if (overrides)
        context.setTextLegibility(legibilityOverride);
    context.save();
    // The translation must precede the clip, which is given in local coordinates. A root is drawn
    // without an offset.
    if (parentView != nullptr)
        context.translate({viewBounds.x, viewBounds.y});
    context.clipRect(localBounds());
    // A view outside the area being repainted draws nothing: a frame of a few dirty pixels paints only the
    // views under them.
    if (!context.quickReject(localBounds()))
    {
        if (viewCacheMode == 0)
            paintSubtree(context);
        else
            context.paintCached(id, viewGeneration, localBounds(), viewCacheMode == 2,
                                [this](PaintContext& layer) { paintSubtree(layer); });
    }
    context.restore();
    if (overrides)
        context.setTextLegibility(remembered);
}

void View::paintSubtree(PaintContext& context)
{
    // The opacity covers only the view's own paint. With a parent at 0.5 and a child at 1.0, the
    // child is not dimmed by this call, though the parent's clip still applies to it.
    context.save();
    context.applyOpacity(viewOpacity);
    paint(context);
    context.restore();
    for (std::size_t index = 0; index < children.size(); ++index)
    {
        View& child = *children[index];
        if (child.visibleFlag && !child.localBounds().isEmpty())
            child.paintAsChild(context);
    }
}

} // namespace zvui
