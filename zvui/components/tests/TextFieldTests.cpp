/*
 * Drives a TextField the way a host would, by sending key, text and pointer events through an
 * InputRouter, and checks text, caret, anchor and callbacks afterwards. Most tests build a
 * FieldEditor, which wires root view, router, scheduler and runtime together and records what the
 * field reports. Carets and anchors are byte offsets into UTF-8 text, and the anchor is the end of
 * the selection that stays put. Time moves only when a test changes the clock value, so the caret
 * flash can be checked without waiting.
 */
#include "zvui/components/TextField.h"
#include "zvui/core/FrameScheduler.h"
#include "zvui/core/InputRouter.h"
#include "zvui/core/SemanticsRegistry.h"
#include "zvui/core/UiRuntime.h"
#include "zvui/core/tests/support/RecordingPaintContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zvui
{
namespace
{

using zvui::testing::RecordingPaintContext;

// A focused text field in a headless editor with an injected clipboard and clock.
struct FieldEditor
{
    // Declared first: the router still reports to them while it is destroyed.
    std::string clipboard = "untouched";
    std::vector<std::string> changes;
    std::vector<bool> textInput;
    uint64_t now = 1'000'000'000;
    // Members are built in declaration order, so the clock value above exists before the
    // scheduler, and the root before the router that refers to it. The lambdas capture this, so a
    // FieldEditor must stay where it was built.
    FrameScheduler scheduler{[this] { return now; }, nullptr, nullptr};
    View root;
    InputRouter router{root};
    UiRuntime runtime{scheduler, router, nullptr};
    // Owned by root, which creates it in the constructor; this is only a handle to it.
    TextField* field;

    FieldEditor()
    {
        root.setBounds({0, 0, 400, 100});
        root.setRuntime(&runtime);
        runtime.setClipboardHandlers([this] { return clipboard; },
                                     [this](std::string_view text) { clipboard = text; });
        // Installed before requestFocus below, so that the router can already report text input
        // being switched on for the field.
        router.setTextInputHandler([this](bool on) { textInput.push_back(on); });
        field = &root.emplaceChild<TextField>();
        field->setBounds({0, 0, 200, 30});
        field->setOnChange([this](const std::string& text) { changes.push_back(text); });
        field->requestFocus();
    }
    // Returns whether the router found a use for the key, either in the focused field or by moving
    // focus. Here ctrl sets the command flag too, so a shortcut works whichever of the two the
    // field looks at.
    bool key(KeyCode code, bool shift = false, bool ctrl = false, int32_t raw = 0)
    {
        KeyEvent event;
        event.key = static_cast<uint16_t>(code);
        event.shift = shift ? 1 : 0;
        event.ctrl = ctrl ? 1 : 0;
        event.command = ctrl ? 1 : 0;
        event.rawKeyCode = raw;
        return router.keyDown(event);
    }
    // Undo and redo arrive as a raw character with no key code. Redo is the same shortcut with
    // shift, which also makes the character a capital.
    bool undo() { return key(KeyCode::None, false, true, 'z'); }
    bool redo() { return key(KeyCode::None, true, true, 'Z'); }
    // One call is one text input event, so type("ab") is a single edit while type("a") and
    // type("b") are two.
    void type(std::string_view text) { EXPECT_TRUE(router.textInput(text)); }
};

// Three edits need three undos to reach the empty text, and one redo brings back "a" with the
// caret behind it. The last redo is still consumed although no step is left.
TEST(TextField, UndoAndRedoStepThroughEachEdit)
{
    FieldEditor editor;
    editor.type("a");
    editor.type("b");
    editor.type("c");
    EXPECT_EQ(editor.field->text(), "abc");
    EXPECT_TRUE(editor.undo());
    EXPECT_TRUE(editor.undo());
    EXPECT_TRUE(editor.undo());
    EXPECT_EQ(editor.field->text(), "");
    EXPECT_TRUE(editor.redo());
    EXPECT_EQ(editor.field->text(), "a");
    EXPECT_EQ(editor.field->caret(), 1u);
    editor.type("x");
    EXPECT_TRUE(editor.redo());
    EXPECT_EQ(editor.field->text(), "ax") << "typing after an undo clears the redo steps";
}

TEST(TextField, OnlyTheLast64StepsCanBeUndone)
{
    // Of 65 single edits the oldest can no longer be undone, so 65 - 64 = 1 character stays. The
    // 70 undo calls go past the limit on purpose, to show that the surplus ones change nothing.
    FieldEditor editor;
    for (int index = 0; index < 65; ++index)
        editor.type("x");
    for (int index = 0; index < 70; ++index)
        editor.undo();
    EXPECT_EQ(editor.field->text(), "x");
}

TEST(TextField, CodePointSteps)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::vector<KeyCode> keys;
        std::string expectedText;
        uint64_t expectedCaret;
    };
    const std::string accent = "\xC3\xA9"; // é
    // In the first stray byte case the caret goes from 3 to 2 with Left, and Backspace then
    // removes only the byte 0x80, leaving "ab" with the caret at 1. A malformed byte thus counts
    // as a step of its own. The literals are split because a hex escape takes in every hex digit
    // that follows, and b is one.
    const Case cases[] = {
        {"backspace after a two-byte character", "a" + accent, {KeyCode::Backspace}, "a", 1},
        {"left over a two-byte character", "a" + accent, {KeyCode::Left}, "a" + accent, 1},
        {"stray continuation byte",
         "a\x80"
         "b",
         {KeyCode::Left, KeyCode::Backspace},
         "ab",
         1},
        {"stray continuation byte, left", "a\x80", {KeyCode::Left, KeyCode::Left}, "a\x80", 0},
        {"lead byte without continuation",
         "\xC3"
         "b",
         {KeyCode::Home, KeyCode::Delete},
         "b",
         0},
        {"delete forwards over é", accent + "b", {KeyCode::Home, KeyCode::Delete}, "b", 0},
    };
    for (const Case& c : cases)
    {
        FieldEditor editor;
        // Leaves the caret at the end of the text, which is where the Left and Backspace cases
        // start from.
        editor.field->setText(c.text);
        for (KeyCode key : c.keys)
            EXPECT_TRUE(editor.key(key));
        EXPECT_EQ(editor.field->text(), c.expectedText) << c.what;
        EXPECT_EQ(editor.field->caret(), c.expectedCaret) << c.what;
    }
}

TEST(TextField, LengthLimitAndLineBreaks)
{
    FieldEditor editor;
    editor.field->setMaxLength(3);
    editor.field->setText("abc");
    // Drops the notification from setText, so that anything logged afterwards comes from the
    // rejected "d".
    editor.changes.clear();
    editor.type("d");
    EXPECT_EQ(editor.field->text(), "abc");
    EXPECT_TRUE(editor.changes.empty());

    // Replacing "b" frees one character of the limit of 3, so only the "x" of the pasted "xyz"
    // fits and the result is "axc".
    editor.field->setSelection(1, 2);
    editor.clipboard = "xyz";
    EXPECT_TRUE(editor.key(KeyCode::V, false, true));
    EXPECT_EQ(editor.field->text(), "axc");

    FieldEditor lines;
    // Both the carriage return and the line feeds are dropped, not turned into spaces. The same
    // holds for setText below.
    lines.clipboard = "one\r\ntwo\n";
    lines.key(KeyCode::V, false, true);
    EXPECT_EQ(lines.field->text(), "onetwo");
    lines.field->setText("x\ny");
    EXPECT_EQ(lines.field->text(), "xy");
    // Lowering the limit cuts text that is already there, so "xy" becomes "x" at once.
    lines.field->setMaxLength(1);
    EXPECT_EQ(lines.field->text(), "x");
}

TEST(TextField, SetTextClearsUndoAndNotifiesOnlyChanges)
{
    FieldEditor editor;
    editor.type("ab");
    editor.changes.clear();
    // Moves the caret off the end, so that the check below can tell that setText puts it back at 2
    // even when the text is the same.
    editor.field->setSelection(0, 0);
    editor.field->setText("ab");
    EXPECT_TRUE(editor.changes.empty());
    EXPECT_EQ(editor.field->caret(), 2u);
    editor.undo();
    EXPECT_EQ(editor.field->text(), "ab") << "setText clears the undo steps";
}

TEST(TextField, TypingTheSelectedTextOnlyMovesTheCaret)
{
    FieldEditor editor;
    editor.field->setText("abc");
    editor.field->setSelection(1, 2);
    editor.changes.clear();
    // Replacing "b" with "b" leaves the text equal, so the selection collapses behind it at 2
    // without a notification or an undo step.
    editor.type("b");
    EXPECT_EQ(editor.field->caret(), 2u);
    EXPECT_EQ(editor.field->anchor(), 2u);
    EXPECT_TRUE(editor.changes.empty());
    editor.undo();
    EXPECT_EQ(editor.field->text(), "abc");
    EXPECT_TRUE(editor.changes.empty()) << "there was no undo step";
}

TEST(TextField, ClipboardShortcuts)
{
    FieldEditor editor;
    editor.field->setText("hello");
    // Nothing is selected after setText, so copy and cut must leave both the clipboard and the
    // text alone.
    editor.key(KeyCode::C, false, true);
    editor.key(KeyCode::X, false, true);
    EXPECT_EQ(editor.clipboard, "untouched");
    EXPECT_EQ(editor.field->text(), "hello");

    editor.field->setSelection(0, 2);
    editor.key(KeyCode::C, false, true);
    EXPECT_EQ(editor.clipboard, "he");
    editor.key(KeyCode::X, false, true);
    EXPECT_EQ(editor.field->text(), "llo");
    editor.undo();
    EXPECT_EQ(editor.field->text(), "hello");

    editor.key(KeyCode::A, false, true);
    EXPECT_EQ(editor.field->anchor(), 0u);
    EXPECT_EQ(editor.field->caret(), 5u);

    // Without a runtime the clipboard reads as empty and pasting changes nothing.
    TextField alone;
    KeyEvent paste;
    paste.key = static_cast<uint16_t>(KeyCode::V);
    paste.ctrl = 1;
    // Called directly because this field has no router. The shortcut counts as consumed even
    // though nothing is pasted.
    EXPECT_TRUE(alone.onKeyDown(paste));
    EXPECT_EQ(alone.text(), "");
}

TEST(TextField, SelectionKeys)
{
    FieldEditor editor;
    editor.field->setText("abc");
    EXPECT_TRUE(editor.key(KeyCode::Home, true));
    EXPECT_EQ(editor.field->anchor(), 3u);
    EXPECT_EQ(editor.field->caret(), 0u);
    // Without shift, an arrow collapses a selection to the edge in its direction: from 0..3 Right
    // goes to 3, not one step on from the caret at 0.
    EXPECT_TRUE(editor.key(KeyCode::Right));
    EXPECT_EQ(editor.field->caret(), 3u);
    EXPECT_EQ(editor.field->anchor(), 3u);
    editor.key(KeyCode::Left, true);
    editor.key(KeyCode::Left, true);
    EXPECT_EQ(editor.field->anchor(), 3u);
    EXPECT_EQ(editor.field->caret(), 1u);
    editor.key(KeyCode::Left);
    EXPECT_EQ(editor.field->caret(), 1u) << "collapses to the start";
    // Extends from the caret that the collapse left at 1, so the anchor is 1 and no longer the
    // earlier 3.
    editor.key(KeyCode::End, true);
    EXPECT_EQ(editor.field->anchor(), 1u);
    EXPECT_EQ(editor.field->caret(), 3u);
}

TEST(TextField, UnusedKeysAndEscape)
{
    FieldEditor editor;
    editor.field->setText("abc");
    // The field reports these keys as unused, so key returns false and they remain free for
    // others.
    for (KeyCode key : {KeyCode::Up, KeyCode::Down, KeyCode::PageUp})
        EXPECT_FALSE(editor.key(key));
    View& next = editor.root.emplaceChild<View>();
    next.setBounds({0, 50, 10, 10});
    next.setFocusable(true);
    EXPECT_TRUE(editor.key(KeyCode::Tab));
    EXPECT_TRUE(next.isFocused()) << "an unused Tab moves focus";

    editor.field->requestFocus();
    // Now the field takes Tab as well, so focus stays instead of moving to the next view.
    editor.field->setConsumesAllKeys(true);
    EXPECT_TRUE(editor.key(KeyCode::Up));
    EXPECT_TRUE(editor.key(KeyCode::Tab));
    EXPECT_TRUE(editor.field->isFocused());

    std::vector<std::pair<bool, FocusReason>> focus;
    // Installed after the field has gained focus, so the log holds just the loss caused by Escape.
    editor.field->setFocusChangedHandler([&](bool on, FocusReason reason)
                                         { focus.emplace_back(on, reason); });
    editor.field->setSelection(0, 2);
    EXPECT_TRUE(editor.key(KeyCode::Escape));
    EXPECT_FALSE(editor.field->isFocused());
    EXPECT_EQ(focus, (std::vector<std::pair<bool, FocusReason>>{{false, FocusReason::Escape}}));
    EXPECT_EQ(editor.field->caret(), 2u) << "the selection stays";
    EXPECT_EQ(editor.textInput.back(), false);

    std::string submitted;
    editor.field->setOnSubmit([&](const std::string& text) { submitted = text; });
    editor.field->requestFocus();
    editor.key(KeyCode::Return);
    EXPECT_EQ(submitted, "abc");
    editor.field->setFocusChangedHandler(nullptr); // the log goes before the editor does
}

TEST(TextField, PointerPlacesExtendsAndSelectsAll)
{
    FieldEditor editor;
    editor.field->setText("abcdef"); // 1 unit per code point with the default font size 0
    // Sends a full press and release at root coordinates. The field sits at the root's origin, so
    // these equal its own coordinates.
    auto press = [&](float x, uint8_t clicks, bool shift)
    {
        PointerEvent event;
        event.rootPosition = {x, 10};
        event.clickCount = clicks;
        event.shift = shift ? 1 : 0;
        editor.router.pointerDown(event);
        editor.router.pointerUp(event);
    };
    press(12.4f, 1, false); // padding 10: 2.4 units in, nearest boundary 2
    EXPECT_EQ(editor.field->caret(), 2u);
    EXPECT_EQ(editor.field->anchor(), 2u);
    // With shift the anchor stays at 2 and only the caret moves: 14.6 - 10 = 4.6, nearest boundary
    // 5.
    press(14.6f, 1, true);
    EXPECT_EQ(editor.field->anchor(), 2u);
    EXPECT_EQ(editor.field->caret(), 5u);
    press(11, 2, false);
    EXPECT_EQ(editor.field->anchor(), 0u);
    EXPECT_EQ(editor.field->caret(), 6u);

    PointerEvent down;
    down.rootPosition = {11, 10};
    editor.router.pointerDown(down);
    PointerEvent drag = down;
    // The press at 11 is one unit past the padding, so the anchor is 1. This point lies outside
    // the 200 by 30 field, and the caret stops at the end of the text.
    drag.rootPosition = {300, 40};
    editor.router.pointerDrag(drag);
    EXPECT_EQ(editor.field->anchor(), 1u);
    EXPECT_EQ(editor.field->caret(), 6u) << "the drag is captured beyond the field";
    editor.router.pointerUp(drag);
}

TEST(TextField, MeasureEstimatesWithoutAMeasurer)
{
    TextField field;
    TextFieldStyle style;
    style.font.size = 14;
    field.setStyle(style);
    // The estimate is 0.6 of the font size per code point: 2 * 14 * 0.6 = 16.8. With size 0 it is
    // one unit per code point.
    EXPECT_FLOAT_EQ(field.measure("ab"), 16.8f);
    style.font.size = 0;
    field.setStyle(style);
    EXPECT_FLOAT_EQ(field.measure("ab"), 2.0f);
    // A negative width from the measurer is rejected and the estimate takes over, giving 3 for the
    // three characters of "bad".
    field.setTextMeasurer([](std::string_view text) { return text == "bad" ? -1.0f : 5.0f; });
    EXPECT_FLOAT_EQ(field.measure("x"), 5.0f);
    EXPECT_FLOAT_EQ(field.measure("bad"), 3.0f);
}

TEST(TextField, ScrollsToKeepTheCaretInsideTheBox)
{
    FieldEditor editor;
    editor.field->setBounds({0, 0, 41, 30}); // available width 41 - 20 - 1 = 20
    editor.field->setText(std::string(50, 'x'));
    // The caret behind 50 one-unit characters is at 50, and 50 - 20 = 30 brings it to the right
    // edge of the box.
    EXPECT_FLOAT_EQ(editor.field->scrollOffset(), 30.0f);
    editor.key(KeyCode::Home);
    EXPECT_FLOAT_EQ(editor.field->scrollOffset(), 0.0f);
}

TEST(TextField, AccessibilityTextAndSelection)
{
    FieldEditor editor;
    auto registry = SemanticsRegistry::create(editor.root, editor.router);
    editor.field->setText("a\xC3\xA9");
    auto nodes = registry->snapshot();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].label, "Text field");
    EXPECT_EQ(nodes[0].valueText, "a\xC3\xA9");
    EXPECT_TRUE(nodes[0].focused);
    SemanticActionRequest select;
    select.action = static_cast<uint8_t>(SemanticAction::SetSelection);
    // Read as start and length in bytes, this range ends at 1 + 1 = 2, inside the two-byte é, and
    // is refused. The next one ends at 3, on a boundary, and gives anchor 1 and caret 3.
    select.selection = TextRange{1, 1};
    EXPECT_FALSE(performSemanticAction(*registry, nodes[0].id, select));
    select.selection = TextRange{1, 2};
    EXPECT_TRUE(performSemanticAction(*registry, nodes[0].id, select));
    EXPECT_EQ(editor.field->anchor(), 1u);
    EXPECT_EQ(editor.field->caret(), 3u);

    SemanticActionRequest setText;
    setText.action = static_cast<uint8_t>(SemanticAction::SetText);
    setText.text = "new";
    EXPECT_TRUE(performSemanticAction(*registry, nodes[0].id, setText));
    EXPECT_EQ(editor.field->text(), "new");

    // A placeholder replaces the default label "Text field" seen above.
    editor.field->setPlaceholder("Preset name");
    EXPECT_EQ(registry->snapshot()[0].label, "Preset name");
}

TEST(TextField, PaintingShowsThePlaceholderOnlyWhenEmptyAndUnfocused)
{
    FieldEditor editor;
    editor.field->setPlaceholder("Name");
    TextFieldStyle style;
    style.caretColour = Colour(0xff0000ffu);
    style.placeholderColour = Colour(0xff00ff00u);
    editor.field->setStyle(style);

    RecordingPaintContext focused;
    editor.field->paintTree(focused);
    EXPECT_EQ(focused.count("drawText"), 0u);
    bool caret = false;
    // The caret is found by its colour among the filled rectangles, which is why the style gives
    // it a distinctive one.
    for (const auto* fill : focused.all("fillRect"))
        caret = caret || fill->colour == style.caretColour;
    EXPECT_TRUE(caret);

    editor.router.clearFocus(FocusReason::Programmatic);
    RecordingPaintContext unfocused;
    editor.field->paintTree(unfocused);
    ASSERT_EQ(unfocused.count("drawText"), 1u);
    EXPECT_EQ(unfocused.all("drawText")[0]->text, "Name");
    EXPECT_EQ(unfocused.all("drawText")[0]->colour, style.placeholderColour);

    editor.field->setText("abc");
    // Selecting the whole text leaves an empty remainder on the right, and two drawText calls are
    // still expected below.
    editor.field->setSelection(0, 3);
    style.drawSelectedText = true;
    style.showSelectionUnfocused = true;
    editor.field->setStyle(style);
    RecordingPaintContext selected;
    editor.field->paintTree(selected);
    EXPECT_EQ(selected.count("drawText"), 2u) << "right of the selection and the selection itself";
}

TEST(TextField, CaretFlashesWithTheInjectedClock)
{
    FieldEditor editor;
    // The clock value and the time handed to runFrameNow are kept equal, since the scheduler reads
    // the clock through its own callback.
    editor.now += 16'000'000;
    editor.scheduler.runFrameNow(editor.now); // the timer is scheduled on its first frame
    EXPECT_TRUE(editor.field->isCaretVisible());
    editor.now += 500'000'000;
    editor.scheduler.runFrameNow(editor.now);
    EXPECT_FALSE(editor.field->isCaretVisible());
    editor.type("a"); // an edit shows the caret solid again
    EXPECT_TRUE(editor.field->isCaretVisible());
}

} // namespace
} // namespace zvui
