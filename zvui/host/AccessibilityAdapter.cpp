/*
 * Mirrors the semantic nodes of a view tree as invisible-to-the-tree JUCE components that a screen
 * reader can visit. A sync takes a snapshot from the registry, drops proxies whose node is gone,
 * updates or creates the others, and then parents and places them. An action travels the other way
 * through perform, which syncs again once the action is handled. Proxies that vanish during an
 * action are parked and destroyed by a later sync.
 */
#include "zvui/host/AccessibilityAdapter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <unordered_set>

namespace zvui::jucehost
{

namespace
{
constexpr float minimumScale = 0.01f;

// Converting a double outside the int range is undefined, so the value is clamped first: 3e9
// becomes INT_MAX.
int roundedCoordinate(double value)
{
    const double rounded = std::round(value);
    return static_cast<int>(std::clamp(rounded, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// Puts the earlier value back on every way out of the scope, including an exception.
class FlagGuard
{
  public:
    explicit FlagGuard(bool& flag) : flag(flag), previous(flag) { flag = true; }
    ~FlagGuard() { flag = previous; }

  private:
    bool& flag;
    bool previous;
};
} // namespace

AccessibilityAdapter::AccessibilityAdapter(juce::Component& hostComponent, View& rootView,
                                           InputRouter& inputRouter)
    : host(hostComponent), root(rootView.weakRef()), router(inputRouter),
      registry(SemanticsRegistry::create(rootView, inputRouter))
{
}

AccessibilityAdapter::~AccessibilityAdapter()
{
    // Children are detached, not deleted, by their parents' destruction; the map owns every proxy.
    proxies.clear();
    retired.clear();
}

AccessibilityAdapter::ProxyComponent* AccessibilityAdapter::proxyFor(uint64_t id) const
{
    const auto found = proxies.find(id);
    return found == proxies.end() ? nullptr : found->second.get();
}

void AccessibilityAdapter::announce(juce::Component& component, juce::AccessibilityEvent event)
{
    // The observer is told even when the component has no accessibility handler.
    if (eventObserver)
        eventObserver(component, event);
    if (auto* handler = component.getAccessibilityHandler())
        handler->notifyAccessibilityEvent(event);
}

void AccessibilityAdapter::releaseDeferred()
{
    retired.clear();
    if (!staleHandlers)
        return;
    staleHandlers = false;
    for (auto& [id, proxy] : proxies)
        if (proxy->handlerStale)
        {
            proxy->handlerStale = false;
            proxy->invalidateAccessibilityHandler();
        }
}

void AccessibilityAdapter::sync(float scale)
{
    if (syncing)
        return;
    // Parked proxies and stale handlers may still be in use further up the call stack while an
    // action runs, so they are released outside one.
    if (!isPerforming())
        releaseDeferred();

    View* rootView = root.lock();
    const uint64_t generation = rootView != nullptr ? rootView->semanticGeneration() : 0;
    View* focused = rootView != nullptr ? router.focusedView().lock() : nullptr;
    // A scale that is not a number would turn every bound into an undefined integer conversion.
    scale = std::isfinite(scale) ? std::max(scale, minimumScale) : 1.0f;
    // Nothing is rebuilt when tree, scale and focus are unchanged. Focus is compared separately
    // from the generation, so a focus move alone triggers a new snapshot.
    if (synced && generation == lastGeneration && scale == lastScale && focused == lastFocused.lock())
        return;

    FlagGuard guard(syncing);
    lastScale = scale;
    const std::vector<SemanticNode> nodes = registry->snapshot();
    ++snapshots;
    bool changed = false;

    std::unordered_set<uint64_t> present;
    std::unordered_set<uint64_t> parents;
    for (const SemanticNode& node : nodes)
    {
        present.insert(node.id);
        // A parent id of 0 marks a top-level node, which is placed directly in the host.
        if (node.parentId != 0)
            parents.insert(node.parentId);
    }

    for (auto it = proxies.begin(); it != proxies.end();)
    {
        if (present.count(it->first) != 0)
        {
            ++it;
            continue;
        }
        if (isPerforming())
        {
            // The screen reader's call may be running inside this proxy's handler: keep it alive, detached.
            if (auto* parent = it->second->getParentComponent())
                parent->removeChildComponent(it->second.get());
            it->second->setVisible(false);
            // Ownership has to move out before the erase below, which would otherwise destroy the
            // proxy.
            retired.push_back(std::move(it->second));
        }
        it = proxies.erase(it);
        changed = true;
    }

    // The proxies all exist after this loop, so the parenting loop below can look up a parent
    // wherever it stands in the snapshot.
    for (const SemanticNode& node : nodes)
    {
        if (auto found = proxies.find(node.id); found != proxies.end())
            found->second->update(node);
        else
        {
            proxies.emplace(node.id, std::make_unique<ProxyComponent>(*this, node));
            changed = true;
        }
    }

    for (auto& [id, proxy] : proxies)
    {
        const bool children = parents.count(id) != 0;
        if (children == proxy->hasChildren())
            continue;
        proxy->setHasChildren(children);
        proxy->setFocusContainerType(children ? juce::Component::FocusContainerType::focusContainer
                                              : juce::Component::FocusContainerType::none);
        changed = true;
    }

    std::unordered_map<juce::Component*, int> childIndices;
    for (const SemanticNode& node : nodes)
    {
        ProxyComponent& proxy = *proxies.at(node.id);
        juce::Component* parent = &host;
        Point origin{0.0f, 0.0f};
        if (node.parentId != 0)
            if (auto found = proxies.find(node.parentId); found != proxies.end())
            {
                parent = found->second.get();
                origin = {found->second->node().bounds.x, found->second->node().bounds.y};
            }
        const int index = childIndices[parent]++;
        if (proxy.getParentComponent() != parent)
        {
            parent->addAndMakeVisible(proxy, index);
            changed = true;
        }
        // Node bounds share one coordinate space, while a component is placed relative to its
        // parent. With x = 30, a parent at 10 and scale 1.5, the result is (30 - 10) * 1.5 = 30.
        const double x = (static_cast<double>(node.bounds.x) - origin.x) * scale;
        const double y = (static_cast<double>(node.bounds.y) - origin.y) * scale;
        // Width and height are at least one pixel, so a tiny or empty node still has an area.
        proxy.setBounds(roundedCoordinate(x), roundedCoordinate(y),
                        std::max(1, roundedCoordinate(static_cast<double>(node.bounds.width) * scale)),
                        std::max(1, roundedCoordinate(static_cast<double>(node.bounds.height) * scale)));
    }

    lastGeneration = generation;
    lastFocused = focused != nullptr ? focused->weakRef() : WeakViewRef();
    synced = true;
    if (changed)
        announce(host, juce::AccessibilityEvent::structureChanged);
}

bool AccessibilityAdapter::perform(uint64_t id, const SemanticActionRequest& request)
{
    // Held until the function returns, so the tree cannot change between the action and the sync
    // that follows it. Without a treeLock the guard stays empty.
    std::unique_lock<TreeLock> lock;
    if (treeLock != nullptr)
        lock = std::unique_lock<TreeLock>(*treeLock);
    ++performDepth;
    bool handled = false;
    try
    {
        handled = performSemanticAction(*registry, id, request);
        if (handled)
            sync(lastScale);
    }
    catch (...)
    {
        // The depth must go back down on this path too, or later syncs would keep treating an
        // action as running.
        --performDepth;
        throw;
    }
    --performDepth;
    return handled;
}

} // namespace zvui::jucehost
