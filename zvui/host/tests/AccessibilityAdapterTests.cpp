/*
 * Drives an AccessibilityAdapter over a small hand-built view tree and checks both directions of
 * its work. Going out, described views are added under the root, sync() mirrors them as proxy
 * components below the host, and the tests read each proxy and the handler it creates. Coming
 * back, an action or value sent through a handler ends up in the request list of the view it
 * belongs to. A change to the tree shows in the proxies only after a sync, either one the test
 * calls or the one that follows a handled action. The last test lets a whole editor do the syncing
 * instead.
 */
#include "zvui/host/AccessibilityAdapter.h"
#include "zvui/host/SkiaEditorComponent.h"

#include <gtest/gtest.h>

#include <thread>

namespace zvui::jucehost
{
namespace
{

using Proxy = AccessibilityAdapter::ProxyComponent;

// A view that describes itself and records the semantic requests that reach it.
class DescribedView : public View
{
  public:
    // The view can take focus even when its descriptor lists no Focus action, so what a proxy says
    // about focus comes from the descriptor and not from this flag.
    explicit DescribedView(SemanticDescriptor descriptor)
    {
        setFocusable(true);
        describe(std::move(descriptor));
    }

    // Can be called again at any time to replace the description; the adapter picks the new one up
    // at its next sync.
    void describe(SemanticDescriptor descriptor)
    {
        // Copied before the next statement moves the descriptor away.
        current = descriptor;
        setSemantics(std::move(descriptor),
                     [this](const SemanticActionRequest& request)
                     {
                         // Recorded before the hook runs, so a hook that describes the view anew
                         // or removes it cannot lose the request.
                         requests.push_back(request);
                         if (onRequest)
                             onRequest(request);
                         // Reports the request as handled, which is what makes the adapter sync
                         // again without the test asking for it.
                         return true;
                     });
    }

    // The last description given. Tests copy it, change one field and pass it back to describe(),
    // so that nothing else differs.
    SemanticDescriptor current;
    std::vector<SemanticActionRequest> requests;
    // Optional reaction to a request; while it is empty, requests are only recorded.
    std::function<void(const SemanticActionRequest&)> onRequest;
};

SemanticDescriptor described(SemanticRole role, std::string label, std::vector<SemanticAction> actions)
{
    SemanticDescriptor descriptor;
    descriptor.role = static_cast<uint8_t>(role);
    descriptor.label = std::move(label);
    descriptor.actions = std::move(actions);
    return descriptor;
}

// The range 0 to 1 and the step 0.125 are exact in binary, so 0.5 plus one step is exactly 0.625.
// The value text is fixed and does not follow the value, which lets a test tell the two apart.
SemanticDescriptor slider(std::string label, double value)
{
    SemanticDescriptor descriptor =
        described(SemanticRole::Slider, std::move(label),
                  {SemanticAction::SetValue, SemanticAction::Increment, SemanticAction::Decrement,
                   SemanticAction::Focus});
    descriptor.value = value;
    descriptor.min = 0.0;
    descriptor.max = 1.0;
    descriptor.step = 0.125;
    descriptor.valueText = "-6 dB";
    return descriptor;
}

// The text travels as the descriptor's value text. An empty one gives a proxy without a value
// interface, which the test about handlers rebuilt during their own call relies on.
SemanticDescriptor textField(std::string text, std::string label = "Name")
{
    SemanticDescriptor descriptor = described(
        SemanticRole::TextField, std::move(label),
        {SemanticAction::Focus, SemanticAction::SetText, SemanticAction::SetSelection});
    descriptor.valueText = std::move(text);
    return descriptor;
}

// Searches depth first and returns the first proxy with that title, or null. Labels must therefore
// be unique within a test.
Proxy* proxyLabelled(juce::Component& parent, const juce::String& label)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* proxy = dynamic_cast<Proxy*>(child); proxy != nullptr && proxy->getTitle() == label)
            return proxy;
        // Descends into children that are no proxies as well, so the search also works from an
        // editor that has other components in it.
        if (auto* deeper = proxyLabelled(*child, label))
            return deeper;
    }
    return nullptr;
}

// The order of the members matters: the framework is initialised before the host component exists
// and shut down after it is gone, and the adapter, which refers to host, root and router, is
// destroyed before those three.
class AccessibilityAdapterTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        host.setSize(1000, 620);
        root.setBounds({0, 0, 1000, 620});
        adapter = std::make_unique<AccessibilityAdapter>(host, root, router);
        // Keeps only the address of the component. It is compared and never followed, so an entry
        // may outlive its proxy.
        adapter->setEventObserver([this](juce::Component& component, juce::AccessibilityEvent event)
                                  { events.emplace_back(&component, event); });
    }

    // Bounds are relative to the parent view, or to the root when none is given. No proxy exists
    // for the view until the next sync.
    DescribedView& add(SemanticDescriptor descriptor, Rect bounds, View* parent = nullptr)
    {
        auto& view = (parent != nullptr ? *parent : root).emplaceChild<DescribedView>(std::move(descriptor));
        view.setBounds(bounds);
        return view;
    }

    // Throws instead of asserting, because the fatal assertions of GoogleTest cannot be used in a
    // function that returns a value. The exception fails the test before a null proxy is used.
    Proxy& proxy(const juce::String& label)
    {
        Proxy* found = proxyLabelled(host, label);
        if (found == nullptr)
            throw std::runtime_error("no proxy labelled " + label.toStdString());
        return *found;
    }

    // Counts exact pairs, so an event of the same kind on another component does not count.
    int eventCount(juce::Component& component, juce::AccessibilityEvent event) const
    {
        return static_cast<int>(std::count(events.begin(), events.end(), std::make_pair(&component, event)));
    }

    juce::ScopedJuceInitialiser_GUI framework;
    juce::Component host;
    View root;
    InputRouter router{root};
    std::unique_ptr<AccessibilityAdapter> adapter;
    std::vector<std::pair<juce::Component*, juce::AccessibilityEvent>> events;
};

// The roles are written as numbers, so renumbering the enum shows up here. 12 and 255 check that a
// number without a framework role is ignored rather than read past a table.
TEST(AccessibilityRoles, EachSemanticRoleHasItsFrameworkRole)
{
    using R = juce::AccessibilityRole;
    const std::pair<uint8_t, R> table[] = {
        {0, R::ignored},      {1, R::group},      {2, R::button},    {3, R::toggleButton}, {4, R::slider},
        {5, R::comboBox},     {6, R::list},       {7, R::listItem},  {8, R::popupMenu},    {9, R::menuItem},
        {10, R::editableText}, {11, R::staticText}, {12, R::ignored}, {255, R::ignored}};
    // The role is printed as an int because a uint8_t would be streamed as a character.
    for (const auto& [role, expected] : table)
        EXPECT_EQ(accessibilityRoleFor(role), expected) << int(role);
}

TEST_F(AccessibilityAdapterTest, ControlsShowTheirRolesTextsStatesValuesAndBounds)
{
    SemanticDescriptor group = described(SemanticRole::Group, "Footer", {});
    DescribedView& footer = add(group, {100, 400, 800, 100});
    SemanticDescriptor button = described(SemanticRole::Button, "Export", {SemanticAction::Press});
    button.description = "Drag the notes out";
    // The fraction tests rounding: x is 10 at scale 1, and at scale 2 it is 20.8, which becomes
    // 21. The width stays 50, where a box enclosing the fractions would be 51 wide.
    add(button, {10.4f, 10, 50, 20}, &footer);
    SemanticDescriptor toggle = described(SemanticRole::Toggle, "Loop", {SemanticAction::Press, SemanticAction::Focus});
    toggle.toggled = true;
    add(toggle, {70, 10, 30, 20}, &footer);
    add(slider("Gain", 0.5), {110, 10, 200, 20}, &footer);
    SemanticDescriptor combo =
        described(SemanticRole::ComboBox, "Grid", {SemanticAction::Press, SemanticAction::ShowMenu});
    add(combo, {320, 10, 80, 20}, &footer);
    SemanticDescriptor item = described(SemanticRole::ListItem, "Bass", {SemanticAction::Press});
    // Selected and disabled together, to show that neither state hides the other.
    item.selected = true;
    item.disabled = true;
    // A size of 0.2 would round to 0; the proxy is expected to be 1 by 1.
    add(item, {0, 0, 0.2f, 0.2f});
    add(described(SemanticRole::StaticText, "Ready", {}), {10, 10, 100, 12});

    adapter->sync(1.0f);
    // Footer, its four children, Bass and Ready make seven; the root view gets no proxy. The check
    // is fatal because the lookups below need them all.
    ASSERT_EQ(adapter->proxyCount(), 7u);
    // Seven new proxies are announced as one change of structure on the host, not one each.
    EXPECT_EQ(eventCount(host, juce::AccessibilityEvent::structureChanged), 1);

    Proxy& footerProxy = proxy("Footer");
    Proxy& exportProxy = proxy("Export");
    EXPECT_EQ(footerProxy.getParentComponent(), &host);
    EXPECT_EQ(exportProxy.getParentComponent(), &footerProxy);
    EXPECT_EQ(footerProxy.getBounds(), juce::Rectangle<int>(100, 400, 800, 100));
    EXPECT_EQ(exportProxy.getBounds(), juce::Rectangle<int>(10, 10, 50, 20)); // relative to its parent
    EXPECT_EQ(proxy("Bass").getBounds(), juce::Rectangle<int>(0, 0, 1, 1));   // never empty
    EXPECT_TRUE(footerProxy.isFocusContainer());
    EXPECT_FALSE(exportProxy.isFocusContainer());
    // Both start as true, so the check below fails if the call leaves them alone.
    bool clicks = true;
    bool childClicks = true;
    exportProxy.getInterceptsMouseClicks(clicks, childClicks);
    // A proxy lies over the host's picture, so it must let mouse and keyboard through to the host
    // and must not claim to fill its area.
    EXPECT_FALSE(clicks || childClicks || exportProxy.getWantsKeyboardFocus() || exportProxy.isOpaque());
    EXPECT_FALSE(proxy("Bass").isEnabled());

    // The handler is created directly and owned by the test, since JUCE hands out a component's
    // own handler only once it has a native window.
    auto footerHandler = footerProxy.createAccessibilityHandler();
    EXPECT_EQ(footerHandler->getRole(), juce::AccessibilityRole::group);
    EXPECT_TRUE(footerHandler->getCurrentState().isFocusable()); // a container, though it has no Focus
    EXPECT_EQ(footerHandler->getValueInterface(), nullptr);

    auto exportHandler = exportProxy.createAccessibilityHandler();
    EXPECT_EQ(exportHandler->getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ(exportHandler->getTitle(), "Export");
    EXPECT_EQ(exportHandler->getDescription(), "Drag the notes out");
    // Export lists only Press. Without a Focus action, and not being a container, it is not
    // focusable.
    EXPECT_FALSE(exportHandler->getCurrentState().isFocusable());
    EXPECT_TRUE(exportHandler->getActions().contains(juce::AccessibilityActionType::press));

    auto loop = proxy("Loop").createAccessibilityHandler();
    EXPECT_EQ(loop->getRole(), juce::AccessibilityRole::toggleButton);
    EXPECT_TRUE(loop->getCurrentState().isCheckable());
    EXPECT_TRUE(loop->getCurrentState().isChecked());
    EXPECT_TRUE(loop->getCurrentState().isFocusable());
    // The view's Press action is offered as toggle for this role, and not a second time as press.
    EXPECT_TRUE(loop->getActions().contains(juce::AccessibilityActionType::toggle));
    EXPECT_FALSE(loop->getActions().contains(juce::AccessibilityActionType::press));

    auto gain = proxy("Gain").createAccessibilityHandler();
    auto* value = gain->getValueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(gain->getTextInterface(), nullptr);
    // Writable because the slider lists SetValue; the Flat group in the next test has a value
    // without that action and is read-only.
    EXPECT_FALSE(value->isReadOnly());
    EXPECT_DOUBLE_EQ(value->getCurrentValue(), 0.5);
    EXPECT_EQ(value->getCurrentValueAsString(), "-6 dB");
    const auto range = value->getRange();
    ASSERT_TRUE(range.isValid());
    EXPECT_DOUBLE_EQ(range.getMinimumValue(), 0.0);
    EXPECT_DOUBLE_EQ(range.getMaximumValue(), 1.0);
    EXPECT_DOUBLE_EQ(range.getInterval(), 0.125);

    auto grid = proxy("Grid").createAccessibilityHandler();
    // The menu action makes the combo box expandable, and it starts out collapsed.
    EXPECT_TRUE(grid->getCurrentState().isExpandable());
    EXPECT_TRUE(grid->getCurrentState().isCollapsed());
    EXPECT_TRUE(grid->getActions().contains(juce::AccessibilityActionType::showMenu));
    // No value was described, so there is no value interface, whatever the role.
    EXPECT_EQ(grid->getValueInterface(), nullptr);

    auto bass = proxy("Bass").createAccessibilityHandler();
    EXPECT_TRUE(bass->getCurrentState().isSelectable());
    EXPECT_TRUE(bass->getCurrentState().isSelected());
    EXPECT_EQ(proxy("Ready").createAccessibilityHandler()->getRole(), juce::AccessibilityRole::staticText);

    // A new scale moves every proxy; nothing is rebuilt or announced when nothing changed.
    adapter->sync(2.0f);
    // Bounds are scaled whole: 100, 400, 800 and 100 become 200, 800, 1600 and 200.
    EXPECT_EQ(footerProxy.getBounds(), juce::Rectangle<int>(200, 800, 1600, 200));
    EXPECT_EQ(exportProxy.getBounds(), juce::Rectangle<int>(21, 20, 100, 40));
    // Cleared so that only the second sync at the same scale is judged.
    events.clear();
    adapter->sync(2.0f);
    EXPECT_TRUE(events.empty());
    // Neither the new scale nor the idle sync threw the earlier handler away.
    EXPECT_TRUE(exportProxy.handlerCreated());
}

TEST_F(AccessibilityAdapterTest, RangesAndTextPositionsAtTheirEdges)
{
    SemanticDescriptor flat = described(SemanticRole::Group, "Flat", {});
    // Minimum and maximum are equal, so there is a value to read but no range to move in: the
    // interface exists and its range is invalid.
    flat.value = 3.0;
    flat.min = 3.0;
    flat.max = 3.0;
    add(flat, {0, 0, 10, 10});
    add(textField("abc", "Short"), {0, 20, 100, 20});
    SemanticDescriptor wide = textField("h\xc3\xa9llo"); // "héllo": the é takes two bytes
    wide.selection = TextRange{1, 2};
    add(wide, {0, 50, 100, 20});
    adapter->sync(1.0f);

    auto flatHandler = proxy("Flat").createAccessibilityHandler();
    ASSERT_NE(flatHandler->getValueInterface(), nullptr);
    EXPECT_FALSE(flatHandler->getValueInterface()->getRange().isValid());
    EXPECT_TRUE(flatHandler->getValueInterface()->isReadOnly());

    // The registry keeps selections inside the text; one past the end (however far) still reads as the end.
    Proxy& abc = proxy("Short");
    // The node is altered and given to the proxy directly, which gets past the registry.
    // UINT64_MAX fits no int, so the position has to be limited to the text's length of 3 before
    // it is narrowed.
    SemanticNode stale = abc.node();
    stale.selection = TextRange{10, UINT64_MAX};
    abc.update(stale);
    auto abcHandler = abc.createAccessibilityHandler();
    auto* abcText = abcHandler->getTextInterface();
    ASSERT_NE(abcText, nullptr);
    EXPECT_EQ(abcText->getSelection(), juce::Range<int>(3, 3));
    EXPECT_EQ(abcText->getTextInsertionOffset(), 3);

    Proxy& hello = proxy("Name");
    auto helloHandler = hello.createAccessibilityHandler();
    auto* text = helloHandler->getTextInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->isReadOnly());
    EXPECT_FALSE(text->isDisplayingProtectedText());
    // Characters are counted, not bytes: the text has six bytes and five characters.
    EXPECT_EQ(text->getTotalNumCharacters(), 5);
    EXPECT_EQ(text->getSelection(), juce::Range<int>(1, 2));
    EXPECT_EQ(text->getText({1, 3}), juce::String::fromUTF8("\xc3\xa9l"));
    // A range reaching beyond both ends is cut to the text instead of failing.
    EXPECT_EQ(text->getText({-4, 99}), juce::String::fromUTF8("h\xc3\xa9llo"));
    // An empty range has no bounds, and any text in the field is given the bounds of the whole
    // proxy: the proxy knows no positions of single characters.
    EXPECT_TRUE(text->getTextBounds({2, 2}).isEmpty());
    EXPECT_EQ(text->getTextBounds({0, 1}).getBounds(), hello.getScreenBounds());
    // Points are built from the proxy's own screen position, so the offsets are distances from the
    // left edge of a field 100 wide.
    const juce::Point<int> origin = hello.getScreenPosition();
    EXPECT_EQ(text->getOffsetAtPoint(origin + juce::Point<int>(50, 5)), 3); // round(0.5 x 5)
    // Points left and right of the field give the first and the last position, 0 and 5.
    EXPECT_EQ(text->getOffsetAtPoint(origin + juce::Point<int>(-30, 5)), 0);
    EXPECT_EQ(text->getOffsetAtPoint(origin + juce::Point<int>(500, 5)), 5);
}

TEST_F(AccessibilityAdapterTest, ScreenReaderActionsReachTheViewsUnderTheTreeLock)
{
    TreeLock lock;
    adapter->setTreeLock(&lock);
    DescribedView& exportView = add(described(SemanticRole::Button, "Export", {SemanticAction::Press}), {0, 0, 10, 10});
    DescribedView& loopView =
        add(described(SemanticRole::Toggle, "Loop", {SemanticAction::Press, SemanticAction::Focus}), {0, 20, 10, 10});
    DescribedView& gainView = add(slider("Gain", 0.5), {0, 40, 100, 10});
    DescribedView& nameView = add(textField("ab"), {0, 60, 100, 10});
    bool lockedElsewhere = true;
    exportView.onRequest = [&](const SemanticActionRequest&)
    {
        bool taken = false;
        // Asked from a second thread, because the question is whether others are kept out while
        // the action runs. The join makes the answer ready before it is read.
        std::thread([&] { taken = lock.tryLock(); if (taken) lock.unlock(); }).join();
        lockedElsewhere = !taken;
    };
    // The slider follows what it is asked, as a value control does.
    gainView.onRequest = [&](const SemanticActionRequest& request)
    {
        // Requests without a value, such as Focus, leave the slider as it is.
        if (!request.value)
            return;
        SemanticDescriptor next = gainView.current;
        next.value = *request.value;
        // Describing the view anew is what lets the sync after the action show 0.625 below, with
        // no sync call in the test.
        gainView.describe(next);
    };
    adapter->sync(1.0f);

    auto press = proxy("Export").createAccessibilityHandler();
    EXPECT_TRUE(press->getActions().invoke(juce::AccessibilityActionType::press));
    // Fatal, because the next lines index the list.
    ASSERT_EQ(exportView.requests.size(), 1u);
    EXPECT_EQ(exportView.requests[0].action, static_cast<uint8_t>(SemanticAction::Press));
    // A press carries no payload; each of the optional fields must be empty.
    EXPECT_FALSE(exportView.requests[0].value || exportView.requests[0].text || exportView.requests[0].selection);
    EXPECT_TRUE(lockedElsewhere);

    auto loop = proxy("Loop").createAccessibilityHandler();
    EXPECT_TRUE(loop->getActions().invoke(juce::AccessibilityActionType::toggle));
    ASSERT_EQ(loopView.requests.size(), 1u);
    EXPECT_EQ(loopView.requests[0].action, static_cast<uint8_t>(SemanticAction::Press));
    // Focus is carried out by the router; the proxy shows it at once, because a handled action resyncs.
    EXPECT_TRUE(loop->getActions().invoke(juce::AccessibilityActionType::focus));
    // The view was made focusable in its constructor; the action moves the router's focus to it.
    EXPECT_EQ(router.focusedView().lock(), &loopView);
    EXPECT_TRUE(loop->getCurrentState().isFocused());

    Proxy& gainProxy = proxy("Gain");
    auto gain = gainProxy.createAccessibilityHandler();
    auto* value = gain->getValueInterface();
    // A screen reader's increment arrives as a new value one interval up.
    events.clear();
    value->setValue(value->getCurrentValue() + value->getRange().getInterval());
    ASSERT_EQ(gainView.requests.size(), 1u);
    EXPECT_EQ(gainView.requests[0].action, static_cast<uint8_t>(SemanticAction::SetValue));
    EXPECT_DOUBLE_EQ(*gainView.requests[0].value, 0.625);
    EXPECT_DOUBLE_EQ(value->getCurrentValue(), 0.625);
    // The change made by the action is announced once, on the slider's own proxy.
    EXPECT_EQ(eventCount(gainProxy, juce::AccessibilityEvent::valueChanged), 1);
    EXPECT_TRUE(gainProxy.handlerCreated());
    // Blanks around the number are accepted.
    value->setValueAsString(" 0.25 ");
    ASSERT_EQ(gainView.requests.size(), 2u);
    EXPECT_DOUBLE_EQ(*gainView.requests[1].value, 0.25);
    // Words are no number: they must not drop the value to 0. Values out of range are refused too.
    for (const char* refused : {"loud", "", "0.5dB", "nan"})
        value->setValueAsString(refused);
    // 4.0 lies above the maximum of 1.0 and is dropped, not limited to 1.0, so the count stays at
    // two.
    value->setValue(4.0);
    EXPECT_EQ(gainView.requests.size(), 2u);

    auto name = proxy("Name").createAccessibilityHandler();
    // On a text field a value set as a string is taken as text and sent as SetText, with no
    // attempt to read a number.
    name->getValueInterface()->setValueAsString(juce::String::fromUTF8("\xc3\xa9t\xc3\xa9"));
    name->getTextInterface()->setText("new");
    name->getTextInterface()->setSelection({1, 9});
    ASSERT_EQ(nameView.requests.size(), 3u);
    EXPECT_EQ(nameView.requests[0].action, static_cast<uint8_t>(SemanticAction::SetText));
    EXPECT_EQ(*nameView.requests[0].text, "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(*nameView.requests[1].text, "new");
    EXPECT_EQ(nameView.requests[2].action, static_cast<uint8_t>(SemanticAction::SetSelection));
    EXPECT_EQ(*nameView.requests[2].selection, (TextRange{1, 1})); // the view still says "ab"
}

TEST_F(AccessibilityAdapterTest, ProxiesFollowViewsThatComeAndGo)
{
    DescribedView& first = add(described(SemanticRole::Button, "First", {SemanticAction::Press}), {0, 0, 10, 10});
    adapter->sync(1.0f);
    // A SafePointer turns null when its component is deleted, which is how the test sees a proxy's
    // end.
    juce::Component::SafePointer<Proxy> firstProxy(&proxy("First"));
    auto handler = firstProxy->createAccessibilityHandler();
    // A copy of the actions that outlives both handler and proxy, as a late call from a screen
    // reader might.
    const juce::AccessibilityActions laterPress = handler->getActions();

    // Only the label changed: announced, and the handler stays.
    events.clear();
    SemanticDescriptor renamed = first.current;
    renamed.label = "Renamed";
    first.describe(renamed);
    adapter->sync(1.0f);
    EXPECT_EQ(eventCount(*firstProxy, juce::AccessibilityEvent::titleChanged), 1);
    EXPECT_EQ(eventCount(host, juce::AccessibilityEvent::structureChanged), 0);
    // The handler reads the title from its proxy when asked, so a new label needs no new handler.
    EXPECT_TRUE(firstProxy->handlerCreated());
    EXPECT_EQ(handler->getTitle(), "Renamed");

    // New actions need a new handler.
    renamed.actions.push_back(SemanticAction::Focus);
    first.describe(renamed);
    adapter->sync(1.0f);
    // JUCE gives a handler its actions when it is constructed, so a changed set can only be shown
    // by another one.
    EXPECT_FALSE(firstProxy->handlerCreated());
    // Released before the view goes, so the test holds no handler to a deleted proxy.
    handler.reset();

    events.clear();
    DescribedView& second = add(described(SemanticRole::StaticText, "Second", {}), {0, 20, 10, 10});
    adapter->sync(1.0f);
    EXPECT_EQ(adapter->proxyCount(), 2u);
    EXPECT_EQ(eventCount(host, juce::AccessibilityEvent::structureChanged), 1);

    events.clear();
    // The view may be gone after this, so the reference to it is not used again.
    root.removeChild(first);
    adapter->sync(1.0f);
    // With no handler call running, the proxy is deleted by the sync itself; the test about a view
    // removed by its own action shows the delayed case.
    EXPECT_EQ(firstProxy.getComponent(), nullptr);
    EXPECT_EQ(adapter->proxyCount(), 1u);
    EXPECT_EQ(eventCount(host, juce::AccessibilityEvent::structureChanged), 1);
    laterPress.invoke(juce::AccessibilityActionType::press); // its proxy is gone: nothing happens

    // A hidden view leaves the tree too; the last one out empties the host.
    second.setVisible(false);
    adapter->sync(1.0f);
    EXPECT_EQ(host.getNumChildComponents(), 0);
}

TEST_F(AccessibilityAdapterTest, RepaintsAloneDoNotRereadTheSemanticTree)
{
    DescribedView& button = add(described(SemanticRole::Button, "Play", {SemanticAction::Press}), {0, 0, 10, 10});
    adapter->sync(1.0f);
    // The count so far is the baseline; the checks compare against it, so the reads of the first
    // sync do not matter.
    const uint64_t read = adapter->snapshotCount();
    for (int frame = 0; frame < 5; ++frame)
    {
        button.repaint();
        adapter->sync(1.0f);
    }
    EXPECT_EQ(adapter->snapshotCount(), read);

    button.setBounds({0, 0, 20, 10});
    adapter->sync(1.0f);
    // A change of bounds costs exactly one more read.
    EXPECT_EQ(adapter->snapshotCount(), read + 1);
    EXPECT_EQ(proxy("Play").getWidth(), 20);
    adapter->sync(2.0f); // a new scale lays the proxies out again
    EXPECT_EQ(adapter->snapshotCount(), read + 2);
}

TEST_F(AccessibilityAdapterTest, AViewRemovedByItsOwnActionOutlivesTheCallThatRemovedIt)
{
    DescribedView& closer = add(described(SemanticRole::Button, "Close", {SemanticAction::Press}), {0, 0, 10, 10});
    DescribedView& name = add(textField(""), {0, 20, 100, 10});
    // The view leaves the tree while its own action is still being handled, and the sync that
    // follows runs inside the same press.
    closer.onRequest = [&](const SemanticActionRequest&) { root.removeChild(closer); };
    name.onRequest = [&](const SemanticActionRequest& request)
    {
        SemanticDescriptor next = name.current;
        // The text is read unchecked, which holds because setText is the only request this test
        // sends to the field.
        next.valueText = *request.text;
        name.describe(next);
    };
    adapter->sync(1.0f);

    juce::Component::SafePointer<Proxy> closeProxy(&proxy("Close"));
    auto handler = closeProxy->createAccessibilityHandler();
    EXPECT_TRUE(handler->getActions().invoke(juce::AccessibilityActionType::press));
    // Only the text field is left; the removed view's proxy no longer counts although it still
    // exists.
    EXPECT_EQ(adapter->proxyCount(), 1u);
    ASSERT_NE(closeProxy.getComponent(), nullptr); // its handler's call was still running
    // Taken out of the host at once, while its deletion waits for a later sync.
    EXPECT_EQ(closeProxy->getParentComponent(), nullptr);
    // Must go before the next sync, which deletes the proxy this handler refers to.
    handler.reset();

    // Typing into an empty field gives it a value: the handler must be rebuilt, but not under its own call.
    Proxy& nameProxy = proxy("Name");
    auto nameHandler = nameProxy.createAccessibilityHandler();
    EXPECT_EQ(nameHandler->getValueInterface(), nullptr);
    nameHandler->getTextInterface()->setText("hi");
    // The old handler is marked as out of date during its own call, but the test still owns it, so
    // the call can return through it.
    EXPECT_FALSE(nameProxy.handlerCreated());
    nameHandler.reset();

    adapter->sync(1.0f);
    // This sync starts outside any handler call, so the proxy kept back earlier can be deleted
    // now.
    EXPECT_EQ(closeProxy.getComponent(), nullptr);
    EXPECT_NE(nameProxy.createAccessibilityHandler()->getValueInterface(), nullptr);
}

// The frame tick is the host's own; reaching it takes a subclass.
class TickedEditor : public SkiaEditorComponent
{
  public:
    using SkiaEditorComponent::SkiaEditorComponent;
    void tick() { vblankTick(1.0); }
};

// No sync is called by the test itself: what the proxies show comes from the tick and from the
// loss of focus.
TEST(EditorAccessibility, TheHostOwnsAnAdapterAndSyncsItOnFrameTicksAndWhenFocusIsLost)
{
    juce::ScopedJuceInitialiser_GUI framework;
    EditorConfig config;
    config.designWidth = 1000;
    config.designHeight = 620;
    auto editor = std::make_unique<TickedEditor>(config);
    ASSERT_NE(editor->accessibilityAdapter(), nullptr);
    auto& view = editor->rootView().emplaceChild<DescribedView>(
        described(SemanticRole::Button, "Open audio", {SemanticAction::Press, SemanticAction::Focus}));
    view.setBounds({10, 10, 100, 30});
    // Set before the first tick, so the proxy is focused from the start and the loss below is a
    // real change.
    editor->inputRouter().setFocus(view, FocusReason::Programmatic);
    editor->tick();
    Proxy* proxy = proxyLabelled(*editor, "Open audio");
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->getBounds(), juce::Rectangle<int>(10, 10, 100, 30));
    EXPECT_TRUE(proxy->node().focused);
    // Called directly, as there is no window to lose the focus. No tick follows, so the sync must
    // come from this call.
    editor->focusLost(juce::Component::focusChangedDirectly);
    EXPECT_FALSE(proxy->node().focused); // focus was cleared before the sync
    juce::Component::SafePointer<Proxy> watched(proxy);
    // The adapter goes with its editor and takes the proxies along.
    editor.reset();
    EXPECT_EQ(watched.getComponent(), nullptr);
}

} // namespace
} // namespace zvui::jucehost
