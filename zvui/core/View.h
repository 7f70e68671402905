#pragma once

#include "zvui/core/Geometry.h"
#include "zvui/core/InputEvents.h"
#include "zvui/core/PaintRecords.h"
#include "zvui/core/Semantics.h"
#include "zvui/core/TreeLock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zvui
{

class PaintContext;
class UiRuntime;
class View;

// A view pointer guarded by the view's alive token: lock() yields null once the view is destroyed.
class WeakViewRef
{
  public:
    WeakViewRef() = default;
    View* lock() const { return token.expired() ? nullptr : view; }
    bool operator==(const View* other) const { return lock() == other; }

  private:
    friend class View;
    WeakViewRef(View* target, std::weak_ptr<uint8_t> aliveToken) : view(target), token(std::move(aliveToken))
    {
    }

    View* view = nullptr;
    std::weak_ptr<uint8_t> token;
};

enum class CacheMode : uint8_t
{
    Inline = 0,
    Cached = 1,
    CachedOpaque = 2,
};

// The node of the retained view tree. It owns its children, paints through a PaintContext and receives events
// from the input router. Not synchronised: callers hold the tree lock (repaint takes it itself). Every change
// that can alter the subtree's image bumps the generation of the view and of all its ancestors.
class View
{
  public:
    using SemanticActionHandler = std::function<bool(const SemanticActionRequest&)>;

    View();
    // Destroying an attached view directly is not supported; remove it through its parent.
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    virtual void paint(PaintContext& context);
    virtual void resized();
    virtual bool hitTest(Point local);
    virtual void boundsChanged(const Rect& oldBounds);
    virtual void backingScaleChanged();
    virtual void pointerEnter(const PointerEvent& event);
    virtual void pointerExit(const PointerEvent& event);
    virtual EventResponse dispatchPointerDown(const PointerEvent& event);
    virtual bool dispatchPointerMove(const PointerEvent& event);
    virtual bool dispatchPointerDrag(const PointerEvent& event);
    virtual bool dispatchPointerUp(const PointerEvent& event);
    virtual void pointerCancel(uint32_t pointerId);
    virtual void rootPointerActive(bool active);
    virtual bool dispatchWheel(const WheelEvent& event);
    virtual bool dispatchKeyDown(const KeyEvent& event);
    virtual bool dispatchKeyUp(const KeyEvent& event);
    virtual bool dispatchTextInput(std::string_view utf8);
    // Programmatic insertion of text; views that edit text override it.
    virtual bool insertText(std::string_view utf8);
    // Called only by the input router.
    virtual void setFocused(bool focused, FocusReason reason);
    virtual CursorKind cursor(Point local);
    virtual void onTimer();
    virtual void onPointerDown(const PointerEvent& event);
    virtual void onPointerMove(const PointerEvent& event);
    virtual void onPointerDrag(const PointerEvent& event);
    virtual void onPointerUp(const PointerEvent& event);
    virtual bool onWheel(const WheelEvent& event);
    virtual bool onKeyDown(const KeyEvent& event);
    virtual void onTextInput(std::string_view utf8);
    virtual void onFocusChanged(bool focused, FocusReason reason);

    // Throws std::invalid_argument for a null child and std::logic_error for a child that has a parent.
    View& addChild(std::unique_ptr<View> child);
    template <typename ViewType, typename... Arguments> ViewType& emplaceChild(Arguments&&... arguments)
    {
        return static_cast<ViewType&>(
            addChild(std::make_unique<ViewType>(std::forward<Arguments>(arguments)...)));
    }
    // Null when the view is not a direct child.
    std::unique_ptr<View> removeChild(View& child);
    void removeAllChildren();
    void bringToFront();
    std::size_t childCount() const { return children.size(); }
    View* childAt(std::size_t index) const;
    View* parent() const { return parentView; }
    bool isDescendantOf(const View& other) const;

    const Rect& bounds() const { return viewBounds; }
    const Rect& requestedBounds() const { return requested; }
    Rect localBounds() const { return {0.0f, 0.0f, viewBounds.width, viewBounds.height}; }
    // False only for an invalid rect, which changes nothing.
    bool setBounds(const Rect& rect);
    Rect absoluteBounds() const;
    Point toLocal(Point root) const;
    void setSnapScale(float scale);
    float snapScale() const { return snap; }
    void setBackingScale(float scale);
    float backingScale() const { return backing; }

    void setVisible(bool visible);
    bool isVisible() const { return visibleFlag; }
    void setOpacity(float opacity);
    float opacity() const { return viewOpacity; }
    void setCacheMode(uint8_t mode);
    uint8_t cacheMode() const { return viewCacheMode; }
    void setTextLegibility(const TextLegibility& legibility);
    const TextLegibility& textLegibility() const { return legibilityOverride; }
    void setCursor(CursorKind kind) { storedCursor = kind; }
    // May be called with or without the tree lock held.
    void repaint();
    void repaintArea(const Rect& local);
    void setRepaintHandler(std::function<void(Rect)> handler);

    void setInteractive(bool interactive) { interactiveFlag = interactive; }
    bool isInteractive() const { return interactiveFlag; }
    void setFocusable(bool focusable);
    bool isFocusable() const { return focusableFlag; }
    void setWantsTextInput(bool wants);
    bool wantsTextInput() const { return wantsTextFlag; }
    bool isFocused() const { return focusedFlag; }
    void requestFocus();
    void releaseFocus();
    View* findViewAt(Point local);

    void startTimer(int32_t milliseconds);
    void stopTimer();
    int32_t timerInterval() const { return timerIntervalMs; }
    std::string clipboardText() const;
    void setClipboardText(std::string_view text);
    void setRuntime(UiRuntime* runtime);
    // The runtime while it is alive, else null.
    UiRuntime* runtime() const;
    void setTreeLock(TreeLock* lock);
    std::unique_lock<TreeLock> lockTree() const;

    // Throws std::invalid_argument "incomplete semantic descriptor: <label>" when the descriptor is
    // incomplete.
    void setSemantics(SemanticDescriptor descriptor, SemanticActionHandler handler);
    void clearSemantics();
    const SemanticDescriptor* semantics() const { return descriptor ? &*descriptor : nullptr; }
    bool invokeSemanticAction(const SemanticActionRequest& request);

    void paintTree(PaintContext& context);

    uint64_t viewId() const { return id; }
    uint64_t generation() const { return viewGeneration; }
    // The root's counter of semantic changes: descriptors, the tree's shape, visibility and bounds of any view
    // in the tree. Accessibility follows it instead of every repaint.
    uint64_t semanticGeneration() const;
    WeakViewRef weakRef() { return WeakViewRef(this, aliveToken); }
    void bumpGenerations();

  private:
    void paintSubtree(PaintContext& context);
    void semanticsChanged();
    void paintAsChild(PaintContext& context);
    void connectTimer();
    void cancelTimerRegistration();
    void detachFromTree();
    Rect snapped(const Rect& rect) const;
    View& root();

    Rect requested;
    Rect viewBounds;
    View* parentView = nullptr;
    std::vector<std::unique_ptr<View>> children;
    std::function<void(Rect)> repaintHandler;
    TreeLock* treeLock = nullptr;
    bool visibleFlag = true;
    bool interactiveFlag = true;
    bool focusableFlag = false;
    bool wantsTextFlag = false;
    std::optional<SemanticDescriptor> descriptor;
    SemanticActionHandler semanticHandler;
    std::shared_ptr<uint8_t> aliveToken;
    UiRuntime* runtimePointer = nullptr;
    std::weak_ptr<uint8_t> runtimeHandle;
    uint64_t timerId = 0;
    int32_t timerIntervalMs = 0;
    CursorKind storedCursor = CursorKind::Default;
    float viewOpacity = 1.0f;
    float snap = 1.0f;
    float backing = 1.0f;
    TextLegibility legibilityOverride;
    bool focusedFlag = false;
    uint8_t viewCacheMode = 0;
    uint64_t id;
    uint64_t viewGeneration = 1;
    uint64_t semanticCounter = 1;
};

} // namespace zvui
