/*
 * Presents one view to the accessibility framework from a stored semantic node and sends
 * screen-reader actions back to the adapter. The proxy owns the node; its handler and the value
 * and text interfaces hold a reference to the proxy and read the node on each call, so a new label
 * or value needs only an event. Role, actions and interfaces are fixed when a handler is built, so
 * a change in those makes update() drop it and createAccessibilityHandler() build another.
 * Requests leave through performFor(), after which the callers touch no member. Framework text
 * positions count characters, node selections count UTF-8 bytes, and TextInterface converts both
 * ways.
 */
#include "zvui/host/AccessibilityAdapter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zvui::jucehost
{

namespace
{
bool supports(const SemanticNode& node, SemanticAction action)
{
    return std::find(node.actions.begin(), node.actions.end(), action) != node.actions.end();
}

// A number or a display text alone is enough. The answer decides whether the handler gets a value
// interface, which is why update() compares it before and after a change.
bool hasValue(const SemanticNode& node)
{
    return node.value.has_value() || !node.valueText.empty();
}

bool isTextField(const SemanticNode& node)
{
    return node.role == static_cast<uint8_t>(SemanticRole::TextField);
}

juce::String fromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

// In UTF-8 a byte of the form 10xxxxxx continues a character and other bytes start one, so
// counting lead bytes counts code points: of the two bytes C3 A9 only C3 counts.
bool isLeadByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0u) != 0x80u;
}

// Characters that start within the first `bytes` bytes of the UTF-8 text.
int charactersIn(const std::string& text, std::size_t bytes)
{
    // The cap keeps the end iterator inside the string when the offset lies past the text.
    bytes = std::min(bytes, text.size());
    return static_cast<int>(std::count_if(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(bytes),
                                          isLeadByte));
}

// The byte offset where the character with this index starts; the text's length past the last one.
std::size_t byteOffsetOf(const std::string& text, int character)
{
    // The && skips the increment for continuation bytes, so only characters are counted. In "aéb"
    // character 2 is found at byte 3, because é takes bytes 1 and 2. A negative index matches
    // nothing and would give the length, so callers clamp first.
    int seen = 0;
    for (std::size_t index = 0; index < text.size(); ++index)
        if (isLeadByte(text[index]) && seen++ == character)
            return index;
    return text.size();
}

// Text that is a plain number, and nothing else, as a finite value.
std::optional<double> numberIn(const juce::String& text)
{
    std::string trimmed = text.trim().toStdString();
    // std::from_chars accepts a minus sign but no plus, so a leading plus is removed: "+3.5" reads
    // as 3.5.
    if (!trimmed.empty() && trimmed.front() == '+')
        trimmed.erase(0, 1);
    double value = 0.0;
    const char* end = trimmed.data() + trimmed.size();
    const auto [stop, error] = std::from_chars(trimmed.data(), end, value);
    // The number must use up the whole text, so "50%" and "3,5" give nothing. The isfinite test
    // turns away "inf" and "nan", which from_chars does parse.
    if (trimmed.empty() || error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

SemanticActionRequest requestFor(SemanticAction action)
{
    SemanticActionRequest request;
    request.action = static_cast<uint8_t>(action);
    return request;
}

// Runs a request for the proxy's node; nothing once the proxy is gone. Nothing of the caller's closure is
// touched after the request, which may delete the proxy and its handler.
bool performFor(juce::Component::SafePointer<AccessibilityAdapter::ProxyComponent> proxy,
                const SemanticActionRequest& request)
{
    auto* target = proxy.getComponent();
    if (target == nullptr)
        return false;
    // Only the adapter and a copied id are used from here on, so the request does not depend on
    // the proxy staying alive.
    AccessibilityAdapter& adapter = target->adapter();
    const uint64_t id = target->node().id;
    return adapter.perform(id, request);
}
} // namespace

// A role number without a case of its own becomes ignored, which tells the framework to leave the
// element itself out of what it presents.
juce::AccessibilityRole accessibilityRoleFor(uint8_t role)
{
    switch (static_cast<SemanticRole>(role))
    {
    case SemanticRole::Group:
        return juce::AccessibilityRole::group;
    case SemanticRole::Button:
        return juce::AccessibilityRole::button;
    case SemanticRole::Toggle:
        return juce::AccessibilityRole::toggleButton;
    case SemanticRole::Slider:
        return juce::AccessibilityRole::slider;
    case SemanticRole::ComboBox:
        return juce::AccessibilityRole::comboBox;
    case SemanticRole::List:
        return juce::AccessibilityRole::list;
    case SemanticRole::ListItem:
        return juce::AccessibilityRole::listItem;
    case SemanticRole::Menu:
        return juce::AccessibilityRole::popupMenu;
    case SemanticRole::MenuItem:
        return juce::AccessibilityRole::menuItem;
    case SemanticRole::TextField:
        return juce::AccessibilityRole::editableText;
    case SemanticRole::StaticText:
        return juce::AccessibilityRole::staticText;
    default:
        return juce::AccessibilityRole::ignored;
    }
}

class AccessibilityAdapter::ProxyComponent::Handler : public juce::AccessibilityHandler
{
  public:
    Handler(ProxyComponent& owner, Interfaces interfaces)
        : juce::AccessibilityHandler(owner, accessibilityRoleFor(owner.node().role), actions(owner),
                                     std::move(interfaces)),
          proxy(owner)
    {
    }

    // Static because it runs while the base class is being constructed, before the proxy member is
    // set. Each callback captures a weak pointer and the action by value, not the handler, so a
    // call that comes after the proxy is gone does nothing.
    static juce::AccessibilityActions actions(ProxyComponent& proxy)
    {
        juce::AccessibilityActions result;
        const SemanticNode& node = proxy.node();
        const juce::Component::SafePointer<ProxyComponent> weak(&proxy);
        const auto performing = [weak](SemanticAction action)
        { return [weak, action] { performFor(weak, requestFor(action)); }; };
        // A toggle offers its press under the framework's toggle action; the request sent is Press
        // in both cases.
        if (supports(node, SemanticAction::Press))
            result.addAction(node.role == static_cast<uint8_t>(SemanticRole::Toggle)
                                 ? juce::AccessibilityActionType::toggle
                                 : juce::AccessibilityActionType::press,
                             performing(SemanticAction::Press));
        if (supports(node, SemanticAction::Focus))
            result.addAction(juce::AccessibilityActionType::focus, performing(SemanticAction::Focus));
        if (supports(node, SemanticAction::ShowMenu))
            result.addAction(juce::AccessibilityActionType::showMenu, performing(SemanticAction::ShowMenu));
        return result;
    }

    juce::String getTitle() const override { return fromUtf8(proxy.node().label); }
    juce::String getDescription() const override { return fromUtf8(proxy.node().description); }

    juce::AccessibleState getCurrentState() const override
    {
        const SemanticNode& node = proxy.node();
        juce::AccessibleState state;
        // A node with children counts as focusable even without a Focus action of its own.
        if (supports(node, SemanticAction::Focus) || proxy.hasChildren())
            state = state.withFocusable();
        if (node.focused)
            state = state.withFocused();
        const auto role = static_cast<SemanticRole>(node.role);
        if (role == SemanticRole::Toggle)
        {
            state = state.withCheckable();
            if (node.toggled)
                state = state.withChecked();
        }
        // Selection is reported for these two roles only; a selected flag on a node of another
        // role has no effect here.
        if (role == SemanticRole::ListItem || role == SemanticRole::MenuItem)
        {
            state = state.withSelectable();
            if (node.selected)
                state = state.withSelected();
        }
        // Action 8 opens a popup of its own, like ShowMenu.
        if (supports(node, SemanticAction::ShowMenu) || supports(node, static_cast<SemanticAction>(8)))
        {
            state = state.withExpandable();
            // An expandable element reports either expanded or collapsed, never neither.
            state = node.expanded ? state.withExpanded() : state.withCollapsed();
        }
        return state;
    }

  private:
    ProxyComponent& proxy;
};

class AccessibilityAdapter::ProxyComponent::ValueInterface : public juce::AccessibilityValueInterface
{
  public:
    explicit ValueInterface(ProxyComponent& owner) : proxy(owner) {}

    bool isReadOnly() const override
    {
        // The readOnly flag overrides the action list. Without it one of the two set actions is
        // enough, since setValueAsString() can work with either.
        const SemanticNode& node = proxy.node();
        if (node.readOnly)
            return true;
        return !supports(node, SemanticAction::SetValue) && !supports(node, SemanticAction::SetText);
    }
    // A node that has only a display text reports 0 here; its content comes through the string
    // form below.
    double getCurrentValue() const override { return proxy.node().value.value_or(0.0); }
    juce::String getCurrentValueAsString() const override { return fromUtf8(proxy.node().valueText); }

    void setValue(double value) override
    {
        SemanticActionRequest request = requestFor(SemanticAction::SetValue);
        request.value = value;
        performFor(&proxy, request);
    }

    void setValueAsString(const juce::String& text) override
    {
        // Text goes first where the node takes it, so "50%" arrives unparsed. A node without
        // SetText gets the parsed number through setValue().
        if (supports(proxy.node(), SemanticAction::SetText))
        {
            SemanticActionRequest request = requestFor(SemanticAction::SetText);
            request.text = text.toStdString();
            performFor(&proxy, request);
            return;
        }
        // Text that is no number must not move the value to 0.
        const std::optional<double> value = numberIn(text);
        if (!value)
            return;
        setValue(*value);
    }

    AccessibleValueRange getRange() const override
    {
        const SemanticNode& node = proxy.node();
        // Without both limits, or with a maximum not above the minimum, the range stays
        // default-constructed, which the framework treats as invalid. The negated comparison also
        // catches NaN limits. A missing step is passed as 0.
        if (!node.min || !node.max || !(*node.max > *node.min))
            return {};
        return AccessibleValueRange({*node.min, *node.max}, node.step.value_or(0.0));
    }

  private:
    ProxyComponent& proxy;
};

class AccessibilityAdapter::ProxyComponent::TextInterface : public juce::AccessibilityTextInterface
{
  public:
    explicit TextInterface(ProxyComponent& owner) : proxy(owner) {}

    bool isDisplayingProtectedText() const override { return false; }
    bool isReadOnly() const override
    {
        const SemanticNode& node = proxy.node();
        return node.readOnly || !supports(node, SemanticAction::SetText);
    }
    int getTotalNumCharacters() const override { return charactersIn(text(), text().size()); }

    juce::Range<int> getSelection() const override
    {
        const SemanticNode& node = proxy.node();
        // A node without a selection is reported as a caret at the start of the text.
        if (!node.selection)
            return {0, 0};
        const uint64_t length = text().size();
        const uint64_t start = std::min(node.selection->start, length);
        // start + length could wrap for a selection far past the text.
        const uint64_t end = start + std::min(node.selection->length, length - start);
        // For "aéb" a selection of 2 bytes from byte 1 gives the character range 1 to 2. One that
        // starts past the text collapses to a caret at its end.
        const int first = charactersIn(text(), static_cast<std::size_t>(start));
        const int last = charactersIn(text(), static_cast<std::size_t>(end));
        return {first, std::max(first, last)};
    }

    void setSelection(juce::Range<int> range) override
    {
        const int characters = getTotalNumCharacters();
        // The reverse of getSelection(): characters 1 to 2 of "aéb" become start byte 1 and length
        // 2. Clamping to the character count first keeps negative or too large positions from
        // reaching the byte search.
        const std::size_t start = byteOffsetOf(text(), std::clamp(range.getStart(), 0, characters));
        const std::size_t end =
            std::max(start, byteOffsetOf(text(), std::clamp(range.getEnd(), 0, characters)));
        SemanticActionRequest request = requestFor(SemanticAction::SetSelection);
        request.selection = TextRange{start, end - start};
        performFor(&proxy, request);
    }

    // With an empty selection this is the caret itself; otherwise the caret is taken to be at the
    // end of the selection.
    int getTextInsertionOffset() const override { return getSelection().getEnd(); }

    juce::String getText(juce::Range<int> range) const override
    {
        const int characters = getTotalNumCharacters();
        // Both offsets fall on a lead byte or on the end of the text, so the cut never splits a
        // multi-byte character.
        const std::size_t start = byteOffsetOf(text(), std::clamp(range.getStart(), 0, characters));
        const std::size_t end =
            std::max(start, byteOffsetOf(text(), std::clamp(range.getEnd(), 0, characters)));
        return juce::String::fromUTF8(text().data() + start, static_cast<int>(end - start));
    }

    void setText(const juce::String& newText) override
    {
        SemanticActionRequest request = requestFor(SemanticAction::SetText);
        request.text = newText.toStdString();
        performFor(&proxy, request);
    }

    juce::RectangleList<int> getTextBounds(juce::Range<int> range) const override
    {
        juce::RectangleList<int> bounds;
        if (range.isEmpty())
            return bounds;
        // The answer is the whole proxy's screen area for a non-empty range, whichever characters
        // it holds.
        const juce::Rectangle<int> screen = proxy.getScreenBounds();
        if (!screen.isEmpty())
            bounds.add(screen);
        return bounds;
    }

    int getOffsetAtPoint(juce::Point<int> point) const override
    {
        // An estimate that spreads the characters evenly over the width: at x 50 of 200 with 10
        // characters, 0.25 * 10 = 2.5 rounds to offset 3. The width counts as at least 1 to avoid
        // dividing by zero, and points outside the proxy go to the nearer end.
        const juce::Point<int> local = proxy.getLocalPoint(nullptr, point);
        const double fraction =
            std::clamp(static_cast<double>(local.x) / std::max(proxy.getWidth(), 1), 0.0, 1.0);
        return static_cast<int>(std::lround(fraction * getTotalNumCharacters()));
    }

  private:
    const std::string& text() const { return proxy.node().valueText; }

    ProxyComponent& proxy;
};

AccessibilityAdapter::ProxyComponent::ProxyComponent(AccessibilityAdapter& adapter, SemanticNode node)
    : owner(adapter), semanticNode(std::move(node))
{
    setAccessible(true);
    // Off for the proxy and for its children, so that clicks pass through to what lies beneath.
    setInterceptsMouseClicks(false, false);
    setMouseClickGrabsKeyboardFocus(false);
    setWantsKeyboardFocus(false);
    setOpaque(false);
    applyProperties();
}

void AccessibilityAdapter::ProxyComponent::applyProperties()
{
    setTitle(fromUtf8(semanticNode.label));
    setDescription(fromUtf8(semanticNode.description));
    setEnabled(!semanticNode.disabled);
    // A component starts out hidden; this one has to be visible to be presented, and it paints
    // nothing.
    setVisible(true);
}

void AccessibilityAdapter::ProxyComponent::update(SemanticNode next)
{
    // This is a reference to the member and not a copy, so every comparison has to come before the
    // move further down.
    const SemanticNode& current = semanticNode;
    const bool roleChanged = next.role != current.role;
    const bool actionsChanged = next.actions != current.actions;
    const bool valuePresenceChanged = hasValue(next) != hasValue(current);
    const bool textFieldChanged = isTextField(next) != isTextField(current);
    const bool labelChanged = next.label != current.label;
    const bool valueChanged = next.valueText != current.valueText || next.value != current.value ||
                              next.min != current.min || next.max != current.max || next.step != current.step;

    semanticNode = std::move(next);
    applyProperties();
    // These went into the handler at construction. A text field without a numeric value that gets
    // its first character, for example, now has a value and needs a handler with a value
    // interface.
    if (roleChanged || actionsChanged || valuePresenceChanged || textFieldChanged)
    {
        dropHandler();
        return;
    }
    // With no handler in use there is nobody to tell; a later one reads the new node anyway.
    if (!handlerCreatedFlag)
        return;
    if (labelChanged)
        owner.announce(*this, juce::AccessibilityEvent::titleChanged);
    if (valueChanged)
        owner.announce(*this, juce::AccessibilityEvent::valueChanged);
}

void AccessibilityAdapter::ProxyComponent::dropHandler()
{
    // Cleared in both cases, so update() announces nothing for this proxy until a new handler has
    // been created.
    handlerCreatedFlag = false;
    if (owner.isPerforming())
    {
        // The handler may be the one whose call is running; it goes at the next synchronisation.
        handlerStale = true;
        owner.noteStaleHandler();
        return;
    }
    // The framework deletes its handler here and asks for a new one when it next needs it.
    invalidateAccessibilityHandler();
}

std::unique_ptr<juce::AccessibilityHandler> AccessibilityAdapter::ProxyComponent::createAccessibilityHandler()
{
    handlerCreatedFlag = true;
    // The handler built below reflects the current node, so an earlier stale mark no longer
    // applies.
    handlerStale = false;
    juce::AccessibilityHandler::Interfaces interfaces;
    // The two interfaces are independent: an empty text field without a number gets the text
    // interface alone.
    if (hasValue(semanticNode))
        interfaces.value = std::make_unique<ValueInterface>(*this);
    if (isTextField(semanticNode))
        interfaces.text = std::make_unique<TextInterface>(*this);
    return std::make_unique<Handler>(*this, std::move(interfaces));
}

} // namespace zvui::jucehost
