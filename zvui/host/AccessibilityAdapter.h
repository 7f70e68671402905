#pragma once

#include "zvui/core/InputRouter.h"
#include "zvui/core/SemanticsRegistry.h"
#include "zvui/core/TreeLock.h"
#include "zvui/core/View.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace zvui::jucehost
{

// Makes the semantics of a view tree, which paints into one opaque surface, visible to the framework's
// accessibility layer: every described view gets an invisible proxy component over it whose accessibility
// handler reports the view's role, texts, state and value and turns screen-reader actions into semantic
// action requests. Message thread only; `sync` expects the caller to hold the tree lock, `perform` takes it.
class AccessibilityAdapter
{
  public:
    class ProxyComponent;
    // Told of every accessibility event the adapter announces, whether or not the platform listens.
    using EventObserver = std::function<void(juce::Component&, juce::AccessibilityEvent)>;

    AccessibilityAdapter(juce::Component& host, View& root, InputRouter& router);
    ~AccessibilityAdapter();

    // None means actions run without locking.
    void setTreeLock(TreeLock* lock) { treeLock = lock; }
    void setEventObserver(EventObserver observer) { eventObserver = std::move(observer); }

    void sync(float scale);
    bool perform(uint64_t id, const SemanticActionRequest& request);

    ProxyComponent* proxyFor(uint64_t id) const;
    std::size_t proxyCount() const { return proxies.size(); }
    // How often the semantic tree was read: each one is a full walk of the view tree.
    uint64_t snapshotCount() const { return snapshots; }

  private:
    friend class ProxyComponent;

    void announce(juce::Component& component, juce::AccessibilityEvent event);
    bool isPerforming() const { return performDepth > 0; }
    void noteStaleHandler() { staleHandlers = true; }
    void releaseDeferred();

    juce::Component& host;
    WeakViewRef root;
    InputRouter& router;
    std::unique_ptr<SemanticsRegistry> registry;
    std::unordered_map<uint64_t, std::unique_ptr<ProxyComponent>> proxies;
    // Proxies and handlers that went away while a screen-reader call into them was still running; freed at
    // the next synchronisation outside an action.
    std::vector<std::unique_ptr<ProxyComponent>> retired;
    bool staleHandlers = false;
    EventObserver eventObserver;
    TreeLock* treeLock = nullptr;
    uint64_t lastGeneration = 0;
    uint64_t snapshots = 0;
    WeakViewRef lastFocused;
    float lastScale = 1.0f;
    bool synced = false;
    bool syncing = false;
    int performDepth = 0;
};

// An invisible component over one described view. It paints nothing, takes no mouse or keyboard input and
// only answers the framework's accessibility questions from its copy of the view's semantic node.
class AccessibilityAdapter::ProxyComponent : public juce::Component
{
  public:
    class Handler;
    class ValueInterface;
    class TextInterface;

    ProxyComponent(AccessibilityAdapter& adapter, SemanticNode node);

    void update(SemanticNode next);
    const SemanticNode& node() const { return semanticNode; }
    AccessibilityAdapter& adapter() const { return owner; }
    bool handlerCreated() const { return handlerCreatedFlag; }
    bool hasChildren() const { return hasChildrenFlag; }
    void setHasChildren(bool children) { hasChildrenFlag = children; }

    // Public so that a handler can be asked for without a native window.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

  private:
    friend class AccessibilityAdapter;

    void applyProperties();
    void dropHandler();

    AccessibilityAdapter& owner;
    SemanticNode semanticNode;
    bool handlerCreatedFlag = false;
    bool hasChildrenFlag = false;
    bool handlerStale = false;
};

juce::AccessibilityRole accessibilityRoleFor(uint8_t role);

} // namespace zvui::jucehost
