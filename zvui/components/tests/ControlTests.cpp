/*
 * Drives the buttons, the value control, label painting and the colour arithmetic without a
 * window. Editor wires a root view to a router, a scheduler and a runtime. Its helpers build
 * pointer and key events and send them through the router, so hit testing, focus and dragging run
 * as they do for real input. FaderEditor adds one slider that writes its callbacks into a log,
 * which lets tests check the order of gesture begin, change and end as well as the final value.
 * The painting tests draw into a recording context and inspect the operations it kept.
 * Table-driven tests build a fresh editor for each case, so no focus, press or value carries over.
 */
#include "zvui/components/Buttons.h"
#include "zvui/components/TextHelpers.h"
#include "zvui/components/ValueControl.h"
#include "zvui/core/FrameScheduler.h"
#include "zvui/core/InputRouter.h"
#include "zvui/core/SemanticsRegistry.h"
#include "zvui/core/UiRuntime.h"
#include "zvui/core/tests/support/RecordingPaintContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zvui::components
{
namespace
{

using zvui::testing::RecordingPaintContext;

// A headless editor: a root with a router and a runtime, so controls can take focus.
struct Editor
{
    uint64_t now = 0;
    // The scheduler asks for the time through a lambda that captures this, so an Editor has to
    // stay where it was built. The member order matters too: the router is constructed from root,
    // and the runtime from the scheduler and the router, so each must be declared after what it
    // uses.
    FrameScheduler scheduler{[this] { return now; }, nullptr, nullptr};
    View root;
    InputRouter router{root};
    UiRuntime runtime{scheduler, router, nullptr};

    Editor()
    {
        // Children are placed in this 400 by 200 area, and the test coordinates are root
        // coordinates.
        root.setBounds({0, 0, 400, 200});
        root.setRuntime(&runtime);
    }
    static PointerEvent at(float x, float y)
    {
        PointerEvent event;
        event.rootPosition = {x, y};
        // Defaults describe a held primary button. Helpers that need another state, such as
        // release, overwrite the fields afterwards.
        event.button = 1;
        event.buttons = 1;
        return event;
    }
    bool press(float x, float y, uint8_t clicks = 1, bool ctrl = false, bool shift = false)
    {
        auto event = at(x, y);
        event.clickCount = clicks;
        event.ctrl = ctrl ? 1 : 0;
        event.shift = shift ? 1 : 0;
        return router.pointerDown(event);
    }
    bool drag(float x, float y, bool shift = false)
    {
        auto event = at(x, y);
        event.wasDragged = 1;
        event.shift = shift ? 1 : 0;
        return router.pointerDrag(event);
    }
    bool release(float x, float y, bool wasDragged = false)
    {
        auto event = at(x, y);
        event.wasDragged = wasDragged ? 1 : 0;
        // On release no button is held any longer, but button keeps its value to say which one
        // went up.
        event.buttons = 0;
        return router.pointerUp(event);
    }
    bool key(KeyCode code, bool repeat = false)
    {
        KeyEvent event;
        // The event stores the key as a plain 16-bit number, so the scoped enum needs an explicit
        // cast.
        event.key = static_cast<uint16_t>(code);
        event.isRepeat = repeat ? 1 : 0;
        return router.keyDown(event);
    }
};

TEST(Control, ClicksActivateOnlyWhenReleasedInsideWithoutDragging)
{
    struct Case
    {
        const char* what;
        float releaseX;
        bool wasDragged;
        // The expected number of onClick calls, which is what separates the three cases.
        int clicks;
    };
    // The button covers x from 10 to 60. A release at 20 is inside and one at 120 is outside. The
    // third case ends inside as well, yet the drag flag alone is enough to cancel the click.
    const Case cases[] = {
        {"inside", 20, false, 1},
        {"outside", 120, false, 0},
        {"dragged inside", 20, true, 0},
    };
    for (const Case& c : cases)
    {
        Editor editor;
        auto& button = editor.root.emplaceChild<HeaderButton>("Preset", HeaderButton::textKind);
        button.setBounds({10, 10, 50, 20});
        int clicks = 0;
        button.onClick = [&] { ++clicks; };
        // The press is consumed, marks the button as pressed and moves focus to it, all before any
        // click is counted.
        EXPECT_TRUE(editor.press(20, 20));
        EXPECT_TRUE(button.isPressed());
        EXPECT_TRUE(button.isFocused());
        editor.release(c.releaseX, 20, c.wasDragged);
        EXPECT_EQ(clicks, c.clicks) << c.what;
        // The pressed state must clear in every case, including those where no click follows.
        EXPECT_FALSE(button.isPressed());
    }
}

TEST(Control, ReturnActivatesOnceAndRepeatsAreIgnored)
{
    Editor editor;
    auto& button = editor.root.emplaceChild<HeaderButton>("Go", HeaderButton::textKind);
    button.setBounds({0, 0, 50, 20});
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    // Keys go to the focused view, so without this the router would have no button to deliver them
    // to.
    button.requestFocus();
    EXPECT_TRUE(editor.key(KeyCode::Return));
    // A repeat is reported as unhandled as well as not clicking, so holding Return cannot fire the
    // action again and again.
    EXPECT_FALSE(editor.key(KeyCode::Return, true));
    EXPECT_TRUE(editor.key(KeyCode::Space));
    EXPECT_FALSE(editor.key(KeyCode::A));
    // Return and Space count once each. The repeated Return and the A key add nothing.
    EXPECT_EQ(clicks, 2);
}

TEST(Control, DisabledControlsAreNotHitAndLoseTheirState)
{
    Editor editor;
    auto& below = editor.root.emplaceChild<HeaderButton>("Below", HeaderButton::textKind);
    below.setBounds({0, 0, 100, 40});
    // Both buttons have the same bounds. The one added later lies on top and takes the press,
    // which makes it visible when a disabled control lets the pointer through.
    auto& above = editor.root.emplaceChild<HeaderButton>("Above", HeaderButton::textKind);
    above.setBounds({0, 0, 100, 40});
    int belowClicks = 0;
    below.onClick = [&] { ++belowClicks; };

    editor.press(10, 10);
    EXPECT_TRUE(above.isPressed());
    // Disabling in the middle of a press has to drop the pressed and hovered states at once, since
    // the control is no longer hit and could not clear them through later pointer events.
    above.setEnabled(false);
    EXPECT_FALSE(above.isPressed());
    EXPECT_FALSE(above.isHovered());
    EXPECT_FALSE(above.isFocusable());
    ASSERT_NE(above.semantics(), nullptr);
    EXPECT_TRUE(above.semantics()->disabled);
    // This ends the first press. It must not count as a click on the button underneath, because
    // that button never received the press; the total of 1 below confirms it.
    editor.release(10, 10);

    // With the top button disabled, a full press and release now reaches the one below.
    editor.press(10, 10);
    editor.release(10, 10);
    EXPECT_EQ(belowClicks, 1);
    above.setEnabled(true);
    EXPECT_TRUE(above.isFocusable());

    // A label has no action of its own. Switching it off and on again must not turn it into
    // something focusable, so enabling restores what the mode allows and does not simply set the
    // flag.
    auto& label = editor.root.emplaceChild<StripButton>("Static", StripButton::labelMode);
    label.setEnabled(false);
    label.setEnabled(true);
    EXPECT_FALSE(label.isFocusable());
    EXPECT_FALSE(label.isInteractive());
    ASSERT_NE(label.semantics(), nullptr);
    EXPECT_EQ(label.semantics()->role, static_cast<uint8_t>(SemanticRole::StaticText));
    EXPECT_TRUE(label.semantics()->actions.empty());
}

TEST(Control, StripButtonTogglesBeforeClickingAndSetToggledIsSilent)
{
    StripButton toggle("Snap", StripButton::toggleMode);
    std::vector<std::string> calls;
    toggle.onToggle = [&](bool on) { calls.push_back(on ? "on" : "off"); };
    toggle.onClick = [&] { calls.push_back("click"); };
    toggle.activate();
    toggle.activate();
    // Each activation flips the state, reports it through onToggle and only then calls onClick, so
    // a click handler can already rely on the new state.
    EXPECT_EQ(calls, (std::vector<std::string>{"on", "click", "off", "click"}));
    toggle.setToggled(true);
    EXPECT_TRUE(toggle.isToggled());
    // Still the four entries from the two activations: setting the state from code calls neither
    // callback, which avoids loops when a model pushes its value into the button.
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_TRUE(toggle.semantics()->toggled);

    StripButton push("Export", StripButton::pushMode);
    push.setToggled(true);
    // Outside toggle mode the request is ignored, so a push button cannot get stuck looking
    // switched on.
    EXPECT_FALSE(push.isToggled());
}

TEST(Control, LogoToggleIsAnnouncedOnlyWithALabel)
{
    LogoToggle logo;
    // With no label there is nothing to read out, so the control offers no descriptor at all.
    // Callers have to check the pointer before using it.
    EXPECT_EQ(logo.semantics(), nullptr);
    logo.setAccessibleLabel("Bypass");
    ASSERT_NE(logo.semantics(), nullptr);
    EXPECT_EQ(logo.semantics()->role, static_cast<uint8_t>(SemanticRole::Toggle));
    bool state = false;
    logo.onToggle = [&](bool on) { state = on; };
    SemanticActionRequest press;
    press.action = static_cast<uint8_t>(SemanticAction::Press);
    // An accessibility press takes the same route as a click: it flips the state, calls onToggle
    // and refreshes the descriptor.
    EXPECT_TRUE(logo.invokeSemanticAction(press));
    EXPECT_TRUE(state);
    EXPECT_TRUE(logo.semantics()->toggled);
    logo.setEnabled(false);
    // Once disabled, the action is refused and reported as not performed.
    EXPECT_FALSE(logo.invokeSemanticAction(press));
    // The pointing hand stays even while the logo is disabled, unlike the fader, whose cursor
    // falls back to the default.
    EXPECT_EQ(logo.cursor({}), CursorKind::PointingHand);
}

TEST(Control, TooltipsComeFromTheNearestControl)
{
    Editor editor;
    auto& button = editor.root.emplaceChild<HeaderButton>("Go", HeaderButton::textKind);
    button.setBounds({0, 0, 50, 20});
    button.setTooltip("Start playing");
    // The tooltip doubles as the accessible description, so one setter feeds both.
    EXPECT_EQ(button.semantics()->description, "Start playing");
    EXPECT_EQ(tooltipAt(editor.root, {10, 10}), "Start playing");
    // No control with a tooltip lies at this point, and the lookup gives an empty string instead
    // of failing.
    EXPECT_EQ(tooltipAt(editor.root, {100, 100}), "");
}

struct Fader : ValueControl
{
    // Pixels of pointer travel for the whole range from 0 to 1. At 200, one pixel is worth 0.005,
    // whatever the width of the control.
    float span = 200;
    bool vertical = false;
    // Counts valueChanged calls, which also follow silent changes made with setValue and are
    // therefore kept apart from the onChange log.
    int changes = 0;
    Fader()
    {
        setAccessibleLabel("Volume");
        // The descriptor comes from a virtual method. While a base constructor runs, the override
        // below is not yet reachable, so the refresh belongs in this constructor, after the label
        // is set.
        refreshSemantics();
    }
    float dragSpan() override { return span; }
    bool dragsVertically() override { return vertical; }
    void valueChanged() override { ++changes; }
    SemanticDescriptor describeSemantics() override
    {
        return describeValue(static_cast<uint8_t>(SemanticRole::Slider));
    }
};

struct FaderEditor : Editor
{
    // Points at the child created inside root, so it is valid only as long as that child stays
    // there.
    Fader* fader;
    std::vector<std::string> log;
    FaderEditor()
    {
        fader = &root.emplaceChild<Fader>();
        fader->setBounds({0, 0, 400, 20});
        // The number is logged with std::to_string, so expected entries have to be built with the
        // same call to match its six decimals.
        fader->onChange = [this](double value) { log.push_back("change " + std::to_string(value)); };
        fader->onGestureBegin = [this] { log.push_back("begin"); };
        fader->onGestureEnd = [this] { log.push_back("end"); };
    }
};

TEST(ValueControl, DraggingMovesTheValueBySpanAndFineFactor)
{
    struct Case
    {
        const char* what;
        double fineFactor;
        bool shift;
        double expected;
    };
    // The pointer moves 50 of 200 pixels, which is 0.25 of the range: 0.5 becomes 0.75. With shift
    // and a fine factor of 0.25 the step shrinks to 0.0625, giving 0.5625. A fine factor of 0
    // means there is no fine mode, so shift then changes nothing instead of freezing the value.
    const Case cases[] = {
        {"coarse", 0.0, false, 0.75}, {"fine", 0.25, true, 0.5625}, {"shift without fine", 0.0, true, 0.75}};
    for (const Case& c : cases)
    {
        FaderEditor editor;
        editor.fader->setValue(0.5);
        editor.fader->fineFactor = c.fineFactor;
        editor.press(100, 10, 1, false, c.shift);
        editor.drag(150, 10, c.shift);
        editor.release(150, 10, true);
        EXPECT_DOUBLE_EQ(editor.fader->value(), c.expected) << c.what;
        // The gesture has to enclose every change, so that a host can record the drag as one edit.
        EXPECT_EQ(editor.log.front(), "begin");
        EXPECT_EQ(editor.log.back(), "end");
    }
}

TEST(ValueControl, PastTheEndThePointerMustComeBack)
{
    // The drag keeps its unclamped position and clamps only the value it reports. Had it continued
    // from the clamped 1.0, moving back by 50 pixels would already have lowered the value to 0.75.
    FaderEditor editor;
    editor.fader->setValue(0.5);
    editor.press(100, 10);
    editor.drag(300, 10); // 0.5 + 1.0 -> clamped at 1
    EXPECT_DOUBLE_EQ(editor.fader->value(), 1.0);
    editor.drag(250, 10); // 1.25, still above the end
    EXPECT_DOUBLE_EQ(editor.fader->value(), 1.0);
    editor.drag(180, 10); // 0.9
    EXPECT_DOUBLE_EQ(editor.fader->value(), 0.9);
    editor.release(180, 10, true);
}

TEST(ValueControl, ShiftMidDragDoesNotJump)
{
    FaderEditor editor;
    editor.fader->fineFactor = 0.1;
    editor.fader->setValue(0.5);
    editor.press(100, 10);
    editor.drag(140, 10);
    EXPECT_DOUBLE_EQ(editor.fader->value(), 0.7);
    // Only the modifier changes here, not the position. Applying the fine factor to the whole
    // distance since the press would make the value jump from 0.7 to 0.52.
    editor.drag(140, 10, true);
    EXPECT_DOUBLE_EQ(editor.fader->value(), 0.7);
    editor.drag(160, 10, true);
    // From the point where shift went down, 20 pixels count as 20 * 0.1 / 200 = 0.01. The
    // tolerance absorbs rounding from adding the two parts.
    EXPECT_NEAR(editor.fader->value(), 0.71, 1e-12);
    editor.release(160, 10, true);
}

TEST(ValueControl, VerticalControlsCountUpAndRight)
{
    FaderEditor editor;
    editor.fader->vertical = true;
    editor.fader->span = 100;
    editor.fader->setBounds({0, 0, 100, 100});
    editor.fader->setValue(0.5);
    editor.press(50, 50);
    // Both axes contribute: up and right add, down and left subtract. The net travel is 30 - 10 =
    // 20 of 100 pixels, so 0.5 becomes 0.7.
    editor.drag(40, 20); // 30 up, 10 left
    EXPECT_DOUBLE_EQ(editor.fader->value(), 0.7);
    editor.release(40, 20, true);
}

TEST(ValueControl, CtrlClickResetsAndDragsFromTheDefault)
{
    FaderEditor editor;
    editor.fader->defaultValue = 0.25;
    editor.fader->setValue(0.8);
    editor.press(100, 10, 1, true);
    EXPECT_DOUBLE_EQ(editor.fader->value(), 0.25);
    // The drag starts from the value after the reset: 0.25 + 20 / 200 = 0.35, not from the earlier
    // 0.8.
    editor.drag(120, 10);
    EXPECT_DOUBLE_EQ(editor.fader->value(), 0.35);
    editor.release(120, 10, true);
    EXPECT_EQ(editor.log.front(), "begin");
    EXPECT_EQ(editor.log.back(), "end");
    // The reset and the drag that follows share one gesture, so undoing it takes a single step
    // back.
    EXPECT_EQ(std::count(editor.log.begin(), editor.log.end(), "begin"), 1);
}

TEST(ValueControl, DoubleClickResetsInOneGestureUnlessHandedToTheOwner)
{
    FaderEditor editor;
    editor.fader->defaultValue = 0.5;
    editor.fader->setValue(0.9);
    EXPECT_TRUE(editor.press(100, 10, 2));
    EXPECT_DOUBLE_EQ(editor.fader->value(), 0.5);
    // The whole gesture opens and closes within the press. No drag is left running, so moving
    // before the release does not shift the reset value.
    EXPECT_EQ(editor.log, (std::vector<std::string>{"begin", "change " + std::to_string(0.5), "end"}));
    EXPECT_FALSE(editor.fader->isDragging());
    editor.release(100, 10);

    editor.log.clear();
    editor.fader->setValue(0.9);
    Rect opened;
    // Installing this handler hands the double click to the owner, for instance to open a text
    // field over the control. The value stays put and no gesture begins.
    editor.fader->onDoubleClick = [&](Rect where) { opened = where; };
    editor.press(100, 10, 2);
    EXPECT_DOUBLE_EQ(editor.fader->value(), 0.9);
    EXPECT_TRUE(editor.log.empty());
    EXPECT_EQ(opened, (Rect{0, 0, 400, 20}));
}

TEST(ValueControl, WheelSteps)
{
    struct Case
    {
        const char* what;
        float deltaX, deltaY;
        bool shift, reversed;
        double fineFactor, expected;
    };
    // One notch is worth 0.15. Shift with a fine factor of 0.1 makes it 0.015, and the reversed
    // flag turns the sign. A positive horizontal delta lowers the value, except with shift held:
    // some platforms turn a shifted vertical wheel into a horizontal one, so it then counts like a
    // vertical notch.
    const Case cases[] = {
        {"one notch", 0, 1, false, false, 0, 0.65},
        {"fine", 0, 1, true, false, 0.1, 0.515},
        {"reversed", 0, 1, false, true, 0, 0.35},
        {"horizontal wheel", 1, 0, false, false, 0, 0.35},
        {"shift turned horizontal", 1, 0, true, false, 0.1, 0.515},
    };
    for (const Case& c : cases)
    {
        FaderEditor editor;
        editor.fader->setValue(0.5);
        editor.fader->fineFactor = c.fineFactor;
        WheelEvent event;
        event.rootPosition = {10, 10};
        event.deltaX = c.deltaX;
        event.deltaY = c.deltaY;
        event.shift = c.shift;
        event.isReversed = c.reversed;
        EXPECT_TRUE(editor.router.wheel(event));
        EXPECT_NEAR(editor.fader->value(), c.expected, 1e-9) << c.what;
    }
    FaderEditor still;
    WheelEvent nothing;
    nothing.rootPosition = {10, 10};
    // An event without movement is still consumed, so it does not travel on to a parent, but it
    // must not open an empty gesture.
    EXPECT_TRUE(still.router.wheel(nothing));
    EXPECT_TRUE(still.log.empty());
}

TEST(ValueControl, KeysAndAccessibilityOpenAGestureEvenAtTheLimit)
{
    FaderEditor editor;
    editor.fader->step = 0.1;
    editor.fader->requestFocus();
    EXPECT_TRUE(editor.key(KeyCode::Right));
    EXPECT_DOUBLE_EQ(editor.fader->value(), 0.1);
    EXPECT_TRUE(editor.key(KeyCode::Down));
    // The value is already 0 after the first Down, so this one changes nothing. It still opens a
    // gesture, which is why three are counted for three keys.
    EXPECT_TRUE(editor.key(KeyCode::Down));
    EXPECT_DOUBLE_EQ(editor.fader->value(), 0.0);
    EXPECT_EQ(std::count(editor.log.begin(), editor.log.end(), "begin"), 3);
    EXPECT_FALSE(editor.key(KeyCode::Return));

    SemanticActionRequest set;
    set.action = static_cast<uint8_t>(SemanticAction::SetValue);
    // Called directly on the control, a value beyond the range is clamped to 1 and the action
    // succeeds.
    set.value = 2.0;
    EXPECT_TRUE(editor.fader->performSemanticAction(set));
    EXPECT_DOUBLE_EQ(editor.fader->value(), 1.0);
    set.value.reset();
    // A SetValue request without a value is refused and not read as 0.
    EXPECT_FALSE(editor.fader->performSemanticAction(set));

    // Through the registry a SetValue outside the range never arrives.
    auto registry = SemanticsRegistry::create(editor.root, editor.router);
    const auto nodes = registry->snapshot();
    // Only the fader is listed. The root has no descriptor and so adds no node.
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].role, static_cast<uint8_t>(SemanticRole::Slider));
    set.value = 2.0;
    EXPECT_FALSE(performSemanticAction(*registry, nodes[0].id, set));
}

TEST(ValueControl, CommittingTheSameValueAndSetValueAreQuiet)
{
    FaderEditor editor;
    editor.fader->setValue(0.4);
    // The count is read after the first call, so the test does not depend on how many
    // notifications setting up the control caused.
    const int changes = editor.fader->changes;
    editor.fader->setValue(0.4);
    EXPECT_EQ(editor.fader->changes, changes);
    // A value that is not finite is dropped and not clamped, so infinity leaves 0.4 in place and
    // does not move the control to its upper end.
    editor.fader->setValue(std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(editor.fader->value(), 0.4);
    EXPECT_TRUE(editor.log.empty()) << "setValue never calls onChange";
}

TEST(ValueControl, DisablingMidDragEndsTheGesture)
{
    FaderEditor editor;
    editor.press(100, 10);
    editor.fader->setEnabled(false);
    EXPECT_FALSE(editor.fader->isDragging());
    // There was no movement, so no change lies between the two entries. The end must come even so,
    // or the owner would be left with an open gesture.
    EXPECT_EQ(editor.log, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(editor.fader->cursor({}), CursorKind::Default);
}

TEST(PaintLabel, InsetsAndFontFollowTheBox)
{
    RecordingPaintContext context;
    paintLabel(context, "Go", 20, 30, juce::Colour(0xff112233u), 1.0f);
    const auto texts = context.all("drawText");
    ASSERT_EQ(texts.size(), 1u);
    // The text box loses 6 on the left and right and 4 at the top and bottom: 20 - 12 = 8 wide and
    // 30 - 8 = 22 high.
    EXPECT_EQ(texts[0]->rect, (Rect{6, 4, 8, 22}));
    EXPECT_FLOAT_EQ(texts[0]->font.size, 10.0f);
    EXPECT_EQ(texts[0]->font.weight, 500);
    EXPECT_EQ(texts[0]->fontFamily, "Inter");
    // The framework colour has red and blue swapped on its way to the native word, so 11 22 33
    // becomes 33 22 11.
    EXPECT_EQ(texts[0]->colour, Colour(0xff332211u));
    EXPECT_EQ(texts[0]->options.horizontalAlignment, 1);
    EXPECT_EQ(texts[0]->options.fitMode, 2);
    EXPECT_EQ(texts[0]->options.maximumLines, 2);

    RecordingPaintContext narrow;
    // A width of 8 minus the insets of 12 leaves nothing, and the label is skipped altogether.
    paintLabel(narrow, "Go", 8, 30, juce::Colour(0xff112233u), 1.0f);
    EXPECT_EQ(narrow.count("drawText"), 0u);
}

TEST(ControlPainting, ButtonsDrawTheirStates)
{
    Editor editor;
    auto& strip = editor.root.emplaceChild<StripButton>("Snap", StripButton::toggleMode);
    strip.setBounds({0, 0, 60, 20});
    strip.setToggled(true);
    auto& gear = editor.root.emplaceChild<HeaderButton>("", HeaderButton::gearKind);
    gear.setBounds({100, 0, 28, 28});
    RecordingPaintContext context;
    editor.root.paintTree(context);
    // The strip's underline in accent at alpha 0.82 and its label in the accent text colour.
    bool underline = false;
    // Both buttons record into one list, so the search looks for a matching fill anywhere and does
    // not depend on drawing order.
    for (const auto* fill : context.all("fillPath"))
        underline = underline || fill->colour == withAlpha(HouseLook{}.accent, 0.82f);
    EXPECT_TRUE(underline);
    const auto texts = context.all("drawText");
    // The only text is the strip's label, as the gear draws a shape instead.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->colour, HouseLook{}.accentText);
    // The gear is one filled path in highlight at alpha 0.8, drawn in the button's cached layer.
    EXPECT_EQ(context.count("paintCached"), 2u);
    bool gearFill = false;
    for (const auto* fill : context.all("fillPath"))
        gearFill = gearFill ||
                   (fill->colour == withAlpha(HouseLook{}.highlight, 0.8f) && fill->path->fillRule() == 0);
    EXPECT_TRUE(gearFill);
    EXPECT_EQ(gear.semantics(), nullptr) << "the gear needs an accessible label";
}

TEST(HouseLook, AlphaArithmeticRoundsHalfToEven)
{
    const Colour white(0xffffffffu);
    EXPECT_EQ(withAlpha(white, 0.0f).alpha(), 0);
    // Factors above 1 are clamped before conversion, so the alpha cannot overflow its 8 bits and
    // wrap to a small value.
    EXPECT_EQ(withAlpha(white, 1.5f).alpha(), 255);
    EXPECT_EQ(withAlpha(white, 0.5f).alpha(), 128);                       // 127.5 -> 128
    // The alpha of 5 halves to 2.5 and goes to the even neighbour 2, where rounding half up would
    // give 3. The 127.5 above cannot show the difference, since both rules give 128.
    EXPECT_EQ(withMultipliedAlpha(Colour(0x05ffffffu), 0.5f).alpha(), 2); // 2.5 -> 2
    EXPECT_EQ(withMultipliedAlpha(white, 2.0f).alpha(), 255);
    EXPECT_EQ(Colour::fromFramework(0xff2abcecu), Colour(0xffecbc2au));
}

} // namespace
} // namespace zvui::components
