/*
 * Checks how views describe themselves to assistive software and how requests come back to them.
 * Descriptors are first tested alone for completeness, since setSemantics() refuses incomplete
 * ones. Described then builds a small tree with a registry, whose snapshots list the described
 * views with ids. performSemanticAction() takes such an id, checks the request against the view's
 * current descriptor and state, and passes it to the view's handler, or to the router for focus.
 * Handled requests are recorded, so a test can tell a refusal from a call that did reach the
 * handler.
 */
#include "zvui/core/InputRouter.h"
#include "zvui/core/SemanticsRegistry.h"
#include "zvui/core/View.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace zvui
{
namespace
{

using Action = SemanticAction;

// Fills in only the three fields that most cases share; the tests set the others on the result,
// often to make exactly one rule fail.
SemanticDescriptor describe(SemanticRole role, std::string label, std::vector<Action> actions)
{
    SemanticDescriptor descriptor;
    descriptor.role = static_cast<uint8_t>(role);
    descriptor.label = std::move(label);
    descriptor.actions = std::move(actions);
    return descriptor;
}

// The range is fixed at 0 to 1, so a value of 1.5 lies outside it and a step of 1.5 is larger than
// the whole range.
SemanticDescriptor slider(double value, double step)
{
    auto descriptor =
        describe(SemanticRole::Slider, "Volume", {Action::Increment, Action::Decrement, Action::SetValue});
    descriptor.value = value;
    descriptor.min = 0.0;
    descriptor.max = 1.0;
    descriptor.step = step;
    return descriptor;
}

TEST(SemanticDescriptor, CompletenessRules)
{
    struct Case
    {
        const char* what;
        SemanticDescriptor descriptor;
        bool complete;
    };
    auto readOnlyField = describe(SemanticRole::TextField, "Name", {Action::Focus});
    readOnlyField.readOnly = true;
    auto badSelection = describe(SemanticRole::StaticText, "Text", {});
    badSelection.valueText = "abcd";
    // A range is start and length: 3 + 2 = 5 runs past the four characters of "abcd", while 3 + 1
    // = 4 ends exactly at the end and is accepted.
    badSelection.selection = TextRange{3, 2};
    auto goodSelection = badSelection;
    goodSelection.selection = TextRange{3, 1};
    auto outOfRange = slider(1.5, 0.1);
    // Most rows differ from a complete descriptor in one respect, so a failure points to one rule.
    // Listing an action twice is refused just as leaving out a required one is, and a text field
    // may do without SetText only when it is read-only.
    const Case cases[] = {
        {"slider step 0", slider(0.5, 0.0), false},
        {"slider step 1.5", slider(0.5, 1.5), false},
        {"slider complete", slider(0.5, 0.1), true},
        {"slider value outside", outOfRange, false},
        {"button without press", describe(SemanticRole::Button, "Go", {Action::Focus}), false},
        {"button press twice", describe(SemanticRole::Button, "Go", {Action::Press, Action::Press}), false},
        {"button", describe(SemanticRole::Button, "Go", {Action::Press}), true},
        {"empty label", describe(SemanticRole::Group, "", {}), false},
        {"role none", describe(SemanticRole::None, "x", {}), false},
        {"role 12",
         []
         {
             auto d = describe(SemanticRole::Group, "x", {});
             // Set as a raw number because describe() only accepts the enum.
             d.role = 12;
             return d;
         }(),
         false},
        {"read-only field", readOnlyField, true},
        {"editable field without SetText", describe(SemanticRole::TextField, "Name", {Action::Focus}), false},
        {"editable field", describe(SemanticRole::TextField, "Name", {Action::Focus, Action::SetText}), true},
        {"combo box", describe(SemanticRole::ComboBox, "Mode", {Action::Press}), false},
        {"selection past the end", badSelection, false},
        {"selection inside", goodSelection, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.descriptor.isComplete(), c.complete) << c.what;
}

TEST(SemanticDescriptor, SetSemanticsThrowsWithTheLabel)
{
    View view;
    try
    {
        view.setSemantics(describe(SemanticRole::Button, "Play", {}), nullptr);
        // Reached only if nothing was thrown. A plain try block is used so that the message can be
        // compared as well as the type.
        ADD_FAILURE();
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_STREQ(error.what(), "incomplete semantic descriptor: Play");
    }
    // The refused descriptor leaves no trace on the view.
    EXPECT_EQ(view.semantics(), nullptr);
}

// The root and the router come before the registry, which is created from both and destroyed
// before them. The container deliberately has no semantics, which lets the tests see how
// undescribed views are treated. The recording handlers capture this, so the object has to stay in
// place.
struct Described
{
    View root;
    InputRouter router{root};
    std::unique_ptr<SemanticsRegistry> registry = SemanticsRegistry::create(root, router);
    View* container;
    View* button;
    View* volume;
    std::vector<SemanticActionRequest> handled;

    Described()
    {
        root.setBounds({0, 0, 100, 100});
        root.setSemantics(describe(SemanticRole::Group, "Editor", {}), nullptr);
        container = &root.emplaceChild<View>();
        container->setBounds({10, 10, 50, 50});
        button = &container->emplaceChild<View>();
        button->setBounds({5, 5, 10, 10});
        button->setSemantics(describe(SemanticRole::Button, "Play", {Action::Press, Action::Focus}),
                             record());
        volume = &root.emplaceChild<View>();
        volume->setBounds({60, 0, 10, 10});
        volume->setSemantics(slider(0.5, 0.1), record());
    }
    // The handler returns true for whatever it gets, so a refused request was stopped either
    // before the handler or by the router.
    View::SemanticActionHandler record()
    {
        return [this](const SemanticActionRequest& request)
        {
            handled.push_back(request);
            return true;
        };
    }
    static SemanticActionRequest request(Action action)
    {
        // The optional value and selection stay empty; tests add them where the action needs one.
        SemanticActionRequest made;
        made.action = static_cast<uint8_t>(action);
        return made;
    }
};

TEST(SemanticsRegistry, SnapshotsListDescribedViewsInPreOrderWithStableIds)
{
    Described tree;
    auto nodes = tree.registry->snapshot();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].label, "Editor");
    // The first described view has no described parent, which is reported as 0.
    EXPECT_EQ(nodes[0].parentId, 0u);
    EXPECT_EQ(nodes[1].label, "Play");
    EXPECT_EQ(nodes[1].parentId, nodes[0].id) << "the undescribed container is skipped";
    // Bounds are in root coordinates: the container at 10 plus the button at 5 gives 15. The
    // container adds its offset although it has no node itself.
    EXPECT_EQ(nodes[1].bounds, (Rect{15, 15, 10, 10}));
    EXPECT_EQ(nodes[2].label, "Volume");
    const uint64_t playId = nodes[1].id;

    tree.button->setVisible(false);
    // A hidden view leaves the snapshot but keeps its id, so a client can recognise it when it
    // comes back.
    EXPECT_EQ(tree.registry->snapshot().size(), 2u);
    tree.button->setVisible(true);
    auto again = tree.registry->snapshot();
    EXPECT_EQ(again[1].id, playId);
    ASSERT_NE(findSemanticNode(again, playId), nullptr);
    EXPECT_EQ(findSemanticNode(again, 999), nullptr);

    auto gone = tree.container->removeChild(*tree.button);
    // Once the view is destroyed, its id must not pass to a new view, or a late request could act
    // on the wrong one.
    gone.reset();
    View& replacement = tree.root.emplaceChild<View>();
    replacement.setSemantics(describe(SemanticRole::StaticText, "New", {}), nullptr);
    for (const SemanticNode& node : tree.registry->snapshot())
        EXPECT_NE(node.id, playId);
}

TEST(SemanticsRegistry, TheRootsSemanticGenerationMovesWithSemanticsNotWithRepaints)
{
    Described tree;
    uint64_t seen = tree.root.semanticGeneration();
    EXPECT_EQ(tree.button->semanticGeneration(), seen) << "every view reports its root's counter";
    // Stores the new reading as well, so each call reports only what happened since the one
    // before.
    const auto moved = [&]
    {
        const uint64_t now = tree.root.semanticGeneration();
        const bool changed = now != seen;
        seen = now;
        return changed;
    };

    tree.button->repaint();
    tree.volume->setOpacity(0.5f);
    EXPECT_FALSE(moved()) << "pictures alone change nothing a screen reader sees";
    // Only the descriptor is compared: this call also replaces the recording handler with none,
    // and the counter still stays put.
    tree.volume->setSemantics(slider(0.5, 0.1), nullptr);
    EXPECT_FALSE(moved()) << "the same descriptor again";

    // The order matters, since the entries act on one tree. Showing the button is a change only
    // because the entry before hid it, the container can only change places while volume is still
    // its sibling, and volume is removed last because earlier entries use it.
    const struct
    {
        const char* change;
        std::function<void()> apply;
    } changes[] = {
        {"a new value", [&] { tree.volume->setSemantics(slider(0.75, 0.1), nullptr); }},
        {"cleared semantics", [&] { tree.volume->clearSemantics(); }},
        {"a hidden view", [&] { tree.button->setVisible(false); }},
        {"a shown view", [&] { tree.button->setVisible(true); }},
        {"moved bounds deep down", [&] { tree.button->setBounds({6, 5, 10, 10}); }},
        {"a new child", [&] { tree.container->emplaceChild<View>(); }},
        {"reordered children", [&] { tree.container->bringToFront(); }},
        {"a removed child", [&] { tree.root.removeChild(*tree.volume); }},
    };
    for (const auto& c : changes)
    {
        c.apply();
        EXPECT_TRUE(moved()) << c.change;
    }
}

TEST(SemanticsRegistry, RequestsAreCheckedAgainstTheDescriptor)
{
    Described tree;
    const auto nodes = tree.registry->snapshot();
    const uint64_t play = nodes[1].id;
    const uint64_t volume = nodes[2].id;

    // Takes an optional so that a request without any value can be built too.
    auto setValue = [](std::optional<double> value)
    {
        auto made = Described::request(Action::SetValue);
        made.value = value;
        return made;
    };
    auto pressWithValue = Described::request(Action::Press);
    pressWithValue.value = 1.0;
    struct Case
    {
        const char* what;
        uint64_t id;
        SemanticActionRequest request;
        bool accepted;
    };
    // A request is refused if its value is absent, not finite or out of range, if it carries a
    // value its action does not take, or if the descriptor does not list the action.
    const Case cases[] = {
        {"set value in range", volume, setValue(0.25), true},
        {"set value above max", volume, setValue(1.5), false},
        {"set value without value", volume, setValue(std::nullopt), false},
        {"set value not finite", volume, setValue(std::numeric_limits<double>::quiet_NaN()), false},
        {"press with a value", play, pressWithValue, false},
        {"unsupported action", play, Described::request(Action::Increment), false},
        {"unknown id", 999, Described::request(Action::Press), false},
        {"press", play, Described::request(Action::Press), true},
    };
    for (const Case& c : cases)
    {
        const std::size_t before = tree.handled.size();
        EXPECT_EQ(performSemanticAction(*tree.registry, c.id, c.request), c.accepted) << c.what;
        // Also proves that a refused request never reached the handler.
        EXPECT_EQ(tree.handled.size(), before + (c.accepted ? 1 : 0)) << c.what;
    }

    // Focus goes to the router, which refuses a view that cannot take focus.
    EXPECT_FALSE(performSemanticAction(*tree.registry, play, Described::request(Action::Focus)));
    // The descriptor offered Focus all along; what was lacking is the view's own ability to take
    // it.
    tree.button->setFocusable(true);
    EXPECT_TRUE(performSemanticAction(*tree.registry, play, Described::request(Action::Focus)));
    EXPECT_TRUE(tree.registry->snapshot()[1].focused);

    // Disabled and hidden views refuse everything.
    auto disabled = describe(SemanticRole::Button, "Play", {Action::Press});
    // Press is still listed and the id is unchanged, so the disabled flag is the only reason left
    // for the refusal.
    disabled.disabled = true;
    tree.button->setSemantics(disabled, tree.record());
    EXPECT_FALSE(performSemanticAction(*tree.registry, play, Described::request(Action::Press)));
    // 0.5 is within the range, so here the refusal comes from the hidden view alone.
    tree.volume->setVisible(false);
    EXPECT_FALSE(performSemanticAction(*tree.registry, volume, setValue(0.5)));
}

TEST(SemanticsRegistry, SelectionRequestsMustFitTheValueText)
{
    Described tree;
    auto field =
        describe(SemanticRole::TextField, "Name", {Action::Focus, Action::SetText, Action::SetSelection});
    field.valueText = "abcd";
    // The slider view takes on the role of a text field; it remains the third node in the
    // snapshot.
    tree.volume->setSemantics(field, tree.record());
    const uint64_t id = tree.registry->snapshot()[2].id;
    auto select = [](uint64_t start, uint64_t length)
    {
        auto made = Described::request(Action::SetSelection);
        made.selection = TextRange{start, length};
        return made;
    };
    EXPECT_FALSE(performSemanticAction(*tree.registry, id, select(3, 2)));
    EXPECT_TRUE(performSemanticAction(*tree.registry, id, select(3, 1)));
    // UINT64_MAX + 2 wraps around to 1, which would seem to fit into four characters. The check
    // therefore must not rely on a plain sum of start and length.
    EXPECT_FALSE(performSemanticAction(*tree.registry, id, select(UINT64_MAX, 2)));
}

} // namespace
} // namespace zvui
