/*
 * Turns the view tree into a flat list of described views and carries requests on them back to the
 * tree. snapshot drops the entries of destroyed views and then walks down from the root, where
 * collect gives each described view it reaches an id. perform accepts only ids handed out that
 * way, checks the request against the view's present descriptor, and sends focus to the router and
 * other actions to the view. The router is kept as a raw pointer, so it must outlive the
 * registry's use.
 */
#include "zvui/core/SemanticsRegistry.h"

#include "zvui/core/InputRouter.h"

#include <algorithm>
#include <cmath>

namespace zvui
{

std::unique_ptr<SemanticsRegistry> SemanticsRegistry::create(View& rootView, InputRouter& inputRouter)
{
    return std::unique_ptr<SemanticsRegistry>(new SemanticsRegistry(rootView, inputRouter));
}

SemanticsRegistry::SemanticsRegistry(View& rootView, InputRouter& inputRouter)
    : root(rootView.weakRef()), router(&inputRouter)
{
}

void SemanticsRegistry::prune()
{
    // Dropping an entry does not free its id, since nextId only moves forward.
    std::erase_if(entries, [](const Entry& entry) { return entry.view.lock() == nullptr; });
}

uint64_t SemanticsRegistry::idFor(View& view)
{
    // Entries are matched through the weak reference, so the entry of a destroyed view cannot
    // match a new view that happens to have the same address.
    for (const Entry& entry : entries)
        if (entry.view.lock() == &view)
            return entry.id;
    // Ids start at 1, which leaves 0 free to mean no described parent.
    const uint64_t id = nextId++;
    entries.push_back({id, view.weakRef()});
    return id;
}

std::vector<SemanticNode> SemanticsRegistry::snapshot()
{
    prune();
    std::vector<SemanticNode> nodes;
    View* top = root.lock();
    if (top == nullptr)
        return nodes;
    // Used only for comparing addresses; when it is null, no node is marked as focused.
    const View* focused = router->focusedView().lock();
    collect(*top, 0, focused, nodes);
    return nodes;
}

void SemanticsRegistry::collect(View& view, uint64_t parentId, const View* focused,
                                std::vector<SemanticNode>& out)
{
    // A hidden view leaves out its whole subtree, including described children that are visible
    // themselves.
    if (!view.isVisible())
        return;
    // A view without a descriptor adds no node and passes on the id it was given. A button inside
    // a plain panel inside a group with id 5 therefore gets parentId 5.
    uint64_t childParent = parentId;
    if (const SemanticDescriptor* descriptor = view.semantics())
    {
        SemanticNode node;
        node.id = idFor(view);
        node.parentId = parentId;
        node.role = descriptor->role;
        node.label = descriptor->label;
        node.description = descriptor->description;
        node.valueText = descriptor->valueText;
        node.value = descriptor->value;
        node.min = descriptor->min;
        node.max = descriptor->max;
        node.step = descriptor->step;
        node.disabled = descriptor->disabled;
        node.selected = descriptor->selected;
        node.toggled = descriptor->toggled;
        node.expanded = descriptor->expanded;
        node.focused = &view == focused;
        node.readOnly = descriptor->readOnly;
        node.selection = descriptor->selection;
        node.actions = descriptor->actions;
        node.bounds = view.absoluteBounds();
        childParent = node.id;
        // Added before the children are visited, so a parent precedes its descendants in the list.
        out.push_back(std::move(node));
    }
    for (std::size_t index = 0; index < view.childCount(); ++index)
        collect(*view.childAt(index), childParent, focused, out);
}

bool SemanticsRegistry::perform(uint64_t id, const SemanticActionRequest& request)
{
    auto found =
        std::find_if(entries.begin(), entries.end(), [id](const Entry& entry) { return entry.id == id; });
    if (found == entries.end())
        return false;
    View* view = found->view.lock();
    // The id may come from an earlier snapshot, so the view may since have been destroyed,
    // detached or hidden.
    if (view == nullptr || root.lock() == nullptr || !router->isAttachedAndShowing(*view))
        return false;
    if (view->semantics() == nullptr)
        return false;
    // Taken as a copy, so the checks below all read the same state.
    const SemanticDescriptor descriptor = *view->semantics();
    if (descriptor.disabled)
        return false;
    // The cast below needs a byte that names an action; larger values stop here.
    if (request.action > static_cast<uint8_t>(SemanticAction::ShowMenu))
        return false;
    const auto action = static_cast<SemanticAction>(request.action);
    if (!descriptor.supports(action))
        return false;
    // True when the request has no payload. Focus and the actions of the default case require
    // this.
    const bool bare = !request.value && !request.text && !request.selection;

    switch (action)
    {
    case SemanticAction::SetValue:
        // The limits are tested as well because nothing here has called isComplete on the
        // descriptor.
        if (!request.value || !std::isfinite(*request.value) || !descriptor.min || !descriptor.max ||
            !std::isfinite(*descriptor.min) || !std::isfinite(*descriptor.max))
            return false;
        // Both ends are allowed and nothing is clamped: with limits 0 and 10, 10 is passed on and
        // 10.5 is refused.
        if (!(*descriptor.min <= *request.value && *request.value <= *descriptor.max))
            return false;
        return view->invokeSemanticAction(request);
    case SemanticAction::SetText:
        if (!request.text || descriptor.readOnly)
            return false;
        return view->invokeSemanticAction(request);
    case SemanticAction::SetSelection:
        // The range is measured against the value text as it is now, which may be shorter than in
        // the caller's snapshot.
        if (!request.selection || !rangeFits(*request.selection, descriptor.valueText.size()))
            return false;
        return view->invokeSemanticAction(request);
    case SemanticAction::Focus:
        if (!bare)
            return false;
        // Goes through the router because snapshot reads the focused view from there.
        return router->setFocus(*view, FocusReason::Programmatic);
    default:
        if (!bare)
            return false;
        return view->invokeSemanticAction(request);
    }
}

bool performSemanticAction(SemanticsRegistry& registry, uint64_t id, const SemanticActionRequest& request)
{
    return registry.perform(id, request);
}

// The result points into the given vector, so it is valid only until the vector reallocates, drops
// the node or is destroyed. Null means that no node has the id.
SemanticNode* findSemanticNode(std::vector<SemanticNode>& nodes, uint64_t id)
{
    for (SemanticNode& node : nodes)
        if (node.id == id)
            return &node;
    return nullptr;
}

} // namespace zvui
