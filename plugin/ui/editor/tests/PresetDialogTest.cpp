/*
 * Exercises the preset dialog inside a real editor, from layout, focus and keys to its callbacks
 * and the split mode question built on it. show() puts up a request of kind 0 (a name field with
 * OK and CANCEL), kind 1 (a question with OK and CANCEL) or kind 2 (a message with OK alone).
 * Confirming passes the field's text to the request's callback, which itself either closes the
 * dialog or leaves it open with an error. The fixture's helpers take the tree lock around show()
 * and key presses, as these reach into the view tree.
 */
#include "plugin/ui/editor/PresetDialog.h"
#include "plugin/ui/editor/tests/support/EditorBed.h"
#include "plugin/ui/editor/tests/support/EditorPointer.h"
#include "plugin/ui/lanes/BoxButton.h"
#include "zvui/core/tests/support/RecordingPaintContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace nurvo::ui
{
namespace
{

using testing::EditorBed;

zvui::KeyEvent key(zvui::KeyCode code, bool shift = false)
{
    zvui::KeyEvent event;
    event.key = static_cast<uint16_t>(code);
    event.shift = shift ? 1 : 0;
    return event;
}

// The dialog of a real editor, whose router gives it focus and keys as the window would.
class DialogFixture : public ::testing::Test
{
  protected:
    void SetUp() override { editor = &bed.open(); }

    PresetDialog& dialog() { return *editor->views().presetDialog; }
    zvui::InputRouter& router() { return editor->shell().inputRouter(); }
    // Sends the key through the router, so it reaches the focused view first, and returns whether
    // it was taken. The lock is held only for this one key.
    bool press(zvui::KeyCode code, bool shift = false)
    {
        zvui::jucehost::ScopedTreeLock lock(editor->shell());
        return router().keyDown(key(code, shift));
    }
    void show(DialogRequest request)
    {
        zvui::jucehost::ScopedTreeLock lock(editor->shell());
        dialog().show(std::move(request));
    }
    void click(zvui::View& view) { testing::click(*editor, view); }
    zvui::View* focused() { return router().focusedView().lock(); }

    EditorBed bed;
    NurvoEditor* editor = nullptr;
};

TEST_F(DialogFixture, EachKindShowsItsPiecesAndLaysThemOutForTheScale)
{
    // Collects each open or close notice in order, so a repeated notice would show up as an extra
    // entry.
    std::vector<bool> openChanges;
    dialog().onOpenChanged = [&](bool open) { openChanges.push_back(open); };
    EXPECT_FALSE(dialog().isVisible());

    // The braces give kind, title, message, proposed value, confirm text and callback, in that
    // order.
    show({2, "Presets", "No writable preset folder is available.", "", "OK", {}});
    EXPECT_TRUE(dialog().isOpen());
    EXPECT_FALSE(dialog().nameField().isVisible());
    EXPECT_FALSE(dialog().cancelPill().isVisible());
    EXPECT_EQ(dialog().okPill().text(), "OK");
    // The dialog covers the whole editor, not only the box in its middle.
    EXPECT_EQ(dialog().bounds(), (zvui::Rect{0, 0, 1000, 620}));
    // 448 + 104 / 2 = 500, the middle of the 1000 wide editor.
    EXPECT_EQ(dialog().okPill().bounds(), (zvui::Rect{448, 350, 104, 28})); // centred alone
    EXPECT_EQ(focused(), &dialog().okPill());

    // A second request replaces the first without a second open notice.
    show({0, "Save Preset", "", "Warm pad", "Save", [](const std::string&) {}});
    EXPECT_EQ(openChanges, std::vector<bool>{true});
    EXPECT_TRUE(dialog().nameField().isVisible());
    EXPECT_TRUE(dialog().cancelPill().isVisible());
    // The pill shows the request's "Save" in capitals; the request keeps its own spelling.
    EXPECT_EQ(dialog().okPill().text(), "SAVE");
    EXPECT_EQ(dialog().cancelPill().text(), "CANCEL");
    EXPECT_EQ(dialog().nameField().text(), "Warm pad");
    EXPECT_EQ(dialog().nameField().anchor(), 0u); // all of it selected
    EXPECT_EQ(dialog().nameField().caret(), 8u);
    EXPECT_EQ(focused(), &dialog().nameField());
    EXPECT_EQ(dialog().nameField().bounds(), (zvui::Rect{350, 288, 300, 28}));
    // With CANCEL beside it the pair is centred: OK spans 392 to 496, a gap of 8 follows, CANCEL
    // spans 504 to 608, and the middle of 392 and 608 is again 500.
    EXPECT_EQ(dialog().okPill().bounds(), (zvui::Rect{392, 350, 104, 28}));
    EXPECT_EQ(dialog().cancelPill().bounds(), (zvui::Rect{504, 350, 104, 28}));

    {
        zvui::jucehost::ScopedTreeLock lock(editor->shell());
        dialog().setBounds({0, 0, 1500, 930});
        dialog().setScale(1.5f);
    }
    // The earlier bounds times 1.5: 350 becomes 525, 288 becomes 432, 300 becomes 450 and 28
    // becomes 42.
    EXPECT_EQ(dialog().nameField().bounds(), (zvui::Rect{525, 432, 450, 42}));
    EXPECT_EQ(dialog().okPill().bounds(), (zvui::Rect{588, 525, 156, 42}));
    // 13 * 1.5 = 19.5, so the font grows with the scale as the boxes do.
    EXPECT_FLOAT_EQ(dialog().nameField().style().font.size, 19.5f);

    EXPECT_TRUE(press(zvui::KeyCode::Escape));
    EXPECT_FALSE(dialog().isOpen());
    EXPECT_FALSE(dialog().isVisible());
    EXPECT_EQ(openChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(dialog().request().kind, 2); // reset to the default request
}

TEST_F(DialogFixture, ReturnAndOkDeliverTheNameEscapeAndCancelCloseWithoutIt)
{
    std::vector<std::string> delivered;
    // The callback closes the dialog itself, because confirming a request that has a callback does
    // not.
    const auto ask = [&]
    {
        show({0, "Save Preset", "", "Bright", "Save",
              [&](const std::string& name)
              {
                  delivered.push_back(name);
                  dialog().close();
              }});
    };
    ask();
    {
        zvui::jucehost::ScopedTreeLock lock(editor->shell());
        // "Bright" is selected as a whole when the dialog opens, so the typed text replaces it
        // instead of following it.
        router().textInput(" lead");
        // Drops the selection and moves the caret to the start: the whole text must be delivered
        // whatever is selected.
        dialog().nameField().setSelection(0, 0);
    }
    press(zvui::KeyCode::Return);
    ask();
    click(dialog().okPill());
    // The second name is "Bright" again, so nothing typed into the first request carried over.
    EXPECT_EQ(delivered, (std::vector<std::string>{" lead", "Bright"}));
    EXPECT_FALSE(dialog().isOpen());

    ask();
    press(zvui::KeyCode::Escape);
    EXPECT_FALSE(dialog().isOpen());
    ask();
    click(dialog().cancelPill());
    EXPECT_FALSE(dialog().isOpen());
    // Still the two from before: neither Escape nor CANCEL called the callback.
    EXPECT_EQ(delivered.size(), 2u);

    // Without a callback OK just closes.
    show({1, "Delete?", "Gone for good.", "", "Delete", {}});
    click(dialog().okPill());
    EXPECT_FALSE(dialog().isOpen());
}

TEST_F(DialogFixture, TabCyclesThroughTheVisiblePiecesAndEveryKeyIsTheDialogs)
{
    show({0, "Rename Preset", "", "A", "Rename", {}});
    // Focus starts in the name field, so the first Tab goes to OK and the third comes back to the
    // field.
    const std::vector<zvui::View*> forward{&dialog().okPill(), &dialog().cancelPill(), &dialog().nameField()};
    for (zvui::View* expected : forward)
    {
        EXPECT_TRUE(press(zvui::KeyCode::Tab));
        EXPECT_EQ(focused(), expected);
    }
    // Starts from the name field again, where the forward round ended, and goes the other way.
    const std::vector<zvui::View*> backward{&dialog().cancelPill(), &dialog().okPill(), &dialog().nameField()};
    for (zvui::View* expected : backward)
    {
        EXPECT_TRUE(press(zvui::KeyCode::Tab, true));
        EXPECT_EQ(focused(), expected);
    }

    // A confirmation has no field: Tab goes between OK and CANCEL only.
    show({1, "Switch to MULTI?", "", "", "Switch", {}});
    EXPECT_EQ(focused(), &dialog().okPill());
    press(zvui::KeyCode::Tab);
    EXPECT_EQ(focused(), &dialog().cancelPill());
    press(zvui::KeyCode::Tab);
    EXPECT_EQ(focused(), &dialog().okPill());
    // A message has OK alone.
    show({2, "Preset Not Saved", "The disk is full.", "", "OK", {}});
    // With a single piece the cycle leads back to that piece, so focus cannot leave the dialog.
    press(zvui::KeyCode::Tab, true);
    EXPECT_EQ(focused(), &dialog().okPill());

    // Keys dispatched to the open dialog itself are always its own; a closed one takes none.
    zvui::jucehost::ScopedTreeLock lock(editor->shell());
    // Goes to the dialog directly and not through the router, so the answer is the dialog's own
    // and not that of the focused pill.
    EXPECT_TRUE(dialog().dispatchKeyDown(key(zvui::KeyCode::Left)));
    dialog().close();
    EXPECT_FALSE(dialog().dispatchKeyDown(key(zvui::KeyCode::Left)));
}

TEST_F(DialogFixture, TheNameStopsAt64CodePointsAndTypingClearsAnError)
{
    int answers = 0;
    show({0, "Save Preset", "", "", "Save",
          [&](const std::string&)
          {
              ++answers;
              // Shows an error and does not close, so the request and its callback stay in place
              // for another try.
              dialog().showError("A preset with that name exists.");
          }});
    zvui::jucehost::ScopedTreeLock lock(editor->shell());
    std::string long65;
    for (int i = 0; i < 65; ++i)
        long65 += "\xc3\xa9"; // two bytes, one code point
    router().textInput(long65);
    // 65 characters of two bytes make 130 bytes; the 65th is dropped and 64 * 2 = 128 remain. The
    // cut falls between characters, never inside one.
    EXPECT_EQ(dialog().nameField().text().size(), 128u);
    // Only one byte, but it would be code point 65, so the full field refuses it.
    router().textInput("x");
    EXPECT_EQ(dialog().nameField().text().size(), 128u);

    // An answer that shows an error keeps the request: OK answers it again.
    dialog().confirm();
    EXPECT_TRUE(dialog().isOpen());
    EXPECT_EQ(dialog().errorText(), "A preset with that name exists.");
    dialog().confirm();
    // The second confirm reached the same callback, although the error was already showing.
    EXPECT_EQ(answers, 2);
    // Deleting counts as an edit just as typing does, and any edit makes the old error out of
    // date.
    router().keyDown(key(zvui::KeyCode::Backspace));
    EXPECT_EQ(dialog().errorText(), "");
}

// The message and the error are sentences: they wrap (4 and 2 lines) rather than end in an ellipsis or being
// squeezed onto one line.
TEST_F(DialogFixture, TheMessageAndTheErrorWrapAndTheTitleKeepsToOneLine)
{
    // Paints the dialog into a recorder and returns its texts. They are copied because the
    // context, and the records in it, end with the lambda.
    const auto textsOf = [this]
    {
        zvui::testing::RecordingPaintContext context;
        dialog().paint(context);
        std::vector<zvui::testing::PaintRecord> texts;
        for (const auto* record : context.all("drawText"))
            texts.push_back(*record);
        return texts;
    };
    const std::string message = "Nurvo reads the file again and your note edits are lost. Nothing else changes, "
                                "and the audio file itself is left as it is.";
    show({1, "Switch to SINGLE?", message, "", "Switch", [](const std::string&) {}});
    auto texts = textsOf();
    // The title and the message. The pills' labels do not appear, as only the dialog's own
    // painting is recorded.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "Switch to SINGLE?");
    EXPECT_EQ(texts[0].options.fitMode, 1);
    EXPECT_EQ(texts[0].options.maximumLines, 1);
    EXPECT_EQ(texts[1].text, message);
    // 460 wide from 270, so centred on 500. It ends at 260 + 80 = 340, above the pills at 350.
    EXPECT_EQ(texts[1].rect, (zvui::Rect{270, 260, 460, 80}));
    EXPECT_EQ(texts[1].options.fitMode, 2);
    EXPECT_EQ(texts[1].options.maximumLines, 4);
    EXPECT_FLOAT_EQ(texts[1].options.minimumHorizontalScale, 1.0f); // wrapped, not squeezed onto one line
    EXPECT_EQ(texts[1].options.horizontalAlignment, 1);

    show({0, "Save Preset", "", "a/b", "Save", [](const std::string&) {}});
    {
        zvui::jucehost::ScopedTreeLock lock(editor->shell());
        dialog().showError("Choose a plain name of up to 64 characters, without slashes, colons, reserved device "
                           "names, or a dot or space at the end.");
    }
    texts = textsOf();
    ASSERT_EQ(texts.size(), 2u);
    // The field ends at 288 + 28 = 316 and the pills begin at 350, so two lines of error fit
    // between them from 318 to 348.
    EXPECT_EQ(texts[1].rect, (zvui::Rect{270, 318, 460, 30}));
    EXPECT_EQ(texts[1].options.fitMode, 2);
    EXPECT_EQ(texts[1].options.maximumLines, 2);
    EXPECT_FLOAT_EQ(texts[1].options.minimumHorizontalScale, 1.0f);
}

// The callback that closes the dialog destroys the request that holds it; it must still be whole while it
// runs, captures included.
TEST_F(DialogFixture, ACallbackThatClosesTheDialogKeepsItsCapturesWhileItRuns)
{
    auto token = std::make_shared<int>(7);
    // Taken before the token is moved into the callback. From then on the callback's capture is
    // the only owner, and watch shows when it is destroyed.
    const std::weak_ptr<int> watch = token;
    int seen = 0;
    show({1, "Switch to SINGLE?", "", "", "Switch",
          [this, token = std::move(token), watch, &seen](const std::string&)
          {
              dialog().close();
              // Runs after close() has reset the request. A destroyed capture would give -1 here
              // instead of 7.
              seen = watch.expired() ? -1 : *token;
          }});
    click(dialog().okPill());
    EXPECT_EQ(seen, 7);
    EXPECT_TRUE(watch.expired()); // and it is gone once it returned
}

// Uses its own bed rather than the fixture, because switching the mode needs an editor whose lanes
// are finished.
TEST(SplitModeQuestion, EditedLanesAskFirstUneditedOnesSwitchAtOnce)
{
    EditorBed bed;
    NurvoEditor& editor = bed.openReady();
    const PresetDialog& dialog = *editor.views().presetDialog;

    // Nothing edited: no question.
    editor.chooseSplitMode(SplitMode::Single);
    EXPECT_FALSE(dialog.isOpen());
    EXPECT_EQ(bed.processor->currentSplitMode(), SplitMode::Single);
    EXPECT_TRUE(bed.processor->session.isBusy());
    // The switch starts another run. Raising bed.starts along with it keeps the expected count
    // right for the next wait.
    testing::ScriptedRunner::waitForStarts(*bed.runner, ++bed.starts);
    // Ends the run with new lanes. Until then the session is busy and there would be no notes to
    // edit.
    bed.finish(nurvo::tools::parseLaneCounts("12,20,8"));
    bed.tick();

    // A single added note is enough to mark lane 1 as edited, and that is what makes the next
    // switch ask.
    bed.processor->editSession.addNote(1, 4.0, 64);
    bed.tick();
    editor.chooseSplitMode(SplitMode::Single); // the current mode: nothing
    EXPECT_FALSE(dialog.isOpen());
    editor.chooseSplitMode(SplitMode::Multi);
    ASSERT_TRUE(dialog.isOpen());
    EXPECT_EQ(dialog.request().kind, 1);
    EXPECT_EQ(dialog.request().title, "Switch to MULTI?");
    EXPECT_EQ(dialog.request().message, "Nurvo reads the file again and your note edits are lost.");
    EXPECT_EQ(dialog.request().confirmText, "Switch");
    {
        zvui::jucehost::ScopedTreeLock lock(editor.shell());
        // Escape must leave both the mode and the edited lane as they were, which the checks below
        // confirm.
        editor.shell().inputRouter().keyDown(key(zvui::KeyCode::Escape));
    }
    EXPECT_FALSE(dialog.isOpen());
    EXPECT_EQ(bed.processor->currentSplitMode(), SplitMode::Single);
    EXPECT_TRUE(bed.processor->editSession.lanes[1].edited);

    editor.chooseSplitMode(SplitMode::Multi);
    {
        zvui::jucehost::ScopedTreeLock lock(editor.shell());
        // The answer runs the switch before confirm() returns, so the mode and the busy session
        // can be checked without running messages.
        editor.views().presetDialog->confirm();
    }
    EXPECT_FALSE(dialog.isOpen());
    EXPECT_EQ(bed.processor->currentSplitMode(), SplitMode::Multi);
    EXPECT_TRUE(bed.processor->session.isBusy());
    // While the file is being read again neither mode can be chosen, so a second switch cannot
    // begin on top of the first.
    EXPECT_FALSE(editor.views().single->isEnabled());
    EXPECT_FALSE(editor.views().multi->isEnabled());
    testing::ScriptedRunner::waitForStarts(*bed.runner, ++bed.starts);
}

} // namespace
} // namespace nurvo::ui
