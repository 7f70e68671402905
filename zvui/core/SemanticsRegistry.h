#pragma once

#include "zvui/core/Semantics.h"
#include "zvui/core/View.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zvui
{

class InputRouter;

// One row of a snapshot of the semantic tree.
struct SemanticNode
{
    uint64_t id = 0;
    uint64_t parentId = 0; // 0: no described ancestor
    uint8_t role = 0;
    std::string label;
    std::string description;
    std::string valueText;
    std::optional<double> value;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> step;
    bool disabled = false;
    bool selected = false;
    bool toggled = false;
    bool expanded = false;
    bool focused = false;
    bool readOnly = false;
    std::optional<TextRange> selection;
    std::vector<SemanticAction> actions;
    Rect bounds; // root coordinates
};

// Numbers described views with ids that stay with a view for its life and are never reused, lists them for
// the host's accessibility adapter and performs the adapter's requests after checking them against the view's
// descriptor. Used with the tree lock held.
class SemanticsRegistry
{
  public:
    static std::unique_ptr<SemanticsRegistry> create(View& root, InputRouter& router);

    std::vector<SemanticNode> snapshot();
    bool perform(uint64_t id, const SemanticActionRequest& request);

  private:
    struct Entry
    {
        uint64_t id = 0;
        WeakViewRef view;
    };

    SemanticsRegistry(View& root, InputRouter& router);
    void collect(View& view, uint64_t parentId, const View* focused, std::vector<SemanticNode>& out);
    void prune();
    uint64_t idFor(View& view);

    WeakViewRef root;
    InputRouter* router;
    std::vector<Entry> entries;
    uint64_t nextId = 1;
};

bool performSemanticAction(SemanticsRegistry& registry, uint64_t id, const SemanticActionRequest& request);
SemanticNode* findSemanticNode(std::vector<SemanticNode>& nodes, uint64_t id);

} // namespace zvui
