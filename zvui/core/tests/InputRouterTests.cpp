/*
 * Feeds pointer, key and focus events into an input router and checks which view hears about them
 * and in what order. Probe views write each notification as a short string into one shared log, so
 * the sequence across several views can be compared directly. Tree lays out three probes with
 * different focus abilities and wraps the router calls in helpers that build the events. The tests
 * cover capture by pointer id, hover, Tab order and the loss of focus, including views that are
 * hidden or destroyed while the router still refers to them.
 */
#include "zvui/core/InputRouter.h"
#include "zvui/core/View.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zvui
{
namespace
{

using Log = std::vector<std::string>;

// Entries read "name:event". The log is only referred to, so it must outlive the probe.
struct Probe : View
{
    Log* log = nullptr;
    std::string name;
    bool consumeKeys = false;
    // The position as delivered to the view, which the capture test uses to check the conversion
    // to its own coordinates.
    Point lastPosition;
    Probe(Log& events, std::string label) : log(&events), name(std::move(label)) {}
    void note(const std::string& what) { log->push_back(name + ":" + what); }
    void onPointerDown(const PointerEvent& event) override
    {
        lastPosition = event.position;
        note("down");
    }
    void onPointerDrag(const PointerEvent& event) override
    {
        lastPosition = event.position;
        note("drag");
    }
    void onPointerUp(const PointerEvent&) override { note("up"); }
    void pointerCancel(uint32_t id) override { note("cancel" + std::to_string(id)); }
    void pointerEnter(const PointerEvent&) override { note("enter"); }
    void pointerExit(const PointerEvent&) override { note("exit"); }
    bool onKeyDown(const KeyEvent&) override
    {
        note("key");
        return consumeKeys;
    }
    void onFocusChanged(bool focused, FocusReason reason) override
    {
        // The number is the value of the FocusReason: a change caused by the keyboard reads
        // "focus1" or "blur1".
        note(std::string(focused ? "focus" : "blur") + std::to_string(static_cast<int>(reason)));
    }
};

// Three views of 100 by 100 stand side by side: left takes focus, right takes focus through its
// wish for text input, and plain takes none. The root owns them, and the pointers only observe.
// The log is declared before the root so that it outlives the probes, and the router after it so
// that it goes first. The handler captures this, so a Tree must not be copied or moved.
struct Tree
{
    Log log;
    View root;
    Probe* left;
    Probe* right;
    Probe* plain;
    std::vector<bool> textInput;
    InputRouter router{root};

    Tree()
    {
        root.setBounds({0, 0, 300, 100});
        left = &root.emplaceChild<Probe>(log, "left");
        left->setBounds({0, 0, 100, 100});
        left->setFocusable(true);
        right = &root.emplaceChild<Probe>(log, "right");
        right->setBounds({100, 0, 100, 100});
        right->setWantsTextInput(true);
        plain = &root.emplaceChild<Probe>(log, "plain");
        plain->setBounds({200, 0, 100, 100});
        router.setTextInputHandler([this](bool on) { textInput.push_back(on); });
    }
    static PointerEvent at(float x, float y, uint32_t id = 0)
    {
        // Both positions start out in root coordinates.
        PointerEvent event;
        event.pointerId = id;
        event.rootPosition = {x, y};
        event.position = {x, y};
        return event;
    }
    bool down(float x, float y, uint32_t id = 0)
    {
        auto event = at(x, y, id);
        return router.pointerDown(event);
    }
    bool drag(float x, float y, uint32_t id = 0)
    {
        auto event = at(x, y, id);
        return router.pointerDrag(event);
    }
    bool up(float x, float y, uint32_t id = 0)
    {
        auto event = at(x, y, id);
        return router.pointerUp(event);
    }
    bool key(KeyCode code, bool shift = false)
    {
        KeyEvent event;
        event.key = static_cast<uint16_t>(code);
        event.shift = shift ? 1 : 0;
        return router.keyDown(event);
    }
};

TEST(InputRouter, PressesFocusFocusableViewsAndClearFocusElsewhere)
{
    Tree tree;
    EXPECT_TRUE(tree.down(50, 50));
    EXPECT_EQ(tree.router.focusedView().lock(), tree.left);
    tree.up(50, 50);
    tree.log.clear();
    EXPECT_TRUE(tree.down(250, 50)); // not focusable
    EXPECT_EQ(tree.router.focusedView().lock(), nullptr);
    // The press clears the focus even though the pressed view cannot take it; reason 0 is the one
    // reported for a press.
    EXPECT_NE(std::find(tree.log.begin(), tree.log.end(), "left:blur0"), tree.log.end());
    tree.up(250, 50);

    tree.down(150, 50);
    // Focusing left earlier left no entry: the handler is only told about views that want text
    // input.
    EXPECT_EQ(tree.textInput, (std::vector<bool>{true}));
    tree.up(150, 50);
    tree.root.setInteractive(false);
    // Nothing is hit at x = 350, so the press is not handled, yet it still removes the focus and
    // turns text input off.
    EXPECT_FALSE(tree.down(350, 50)); // outside everything
    EXPECT_EQ(tree.router.focusedView().lock(), nullptr);
    EXPECT_EQ(tree.textInput, (std::vector<bool>{true, false}));
}

TEST(InputRouter, CaptureKeepsDragsOnThePressedViewInItsCoordinates)
{
    Tree tree;
    tree.down(150, 50);
    // x = 260 lies over plain, but the press on right holds the pointer. right starts at x = 100,
    // so it sees 160, which is beyond its own width of 100.
    EXPECT_TRUE(tree.drag(260, 70));
    EXPECT_EQ(tree.log.back(), "right:drag");
    EXPECT_EQ(tree.right->lastPosition, (Point{160, 70}));
    EXPECT_TRUE(tree.up(260, 70));
    EXPECT_EQ(tree.log.back(), "right:up");

    // Without a capture the release goes to the view under the pointer.
    tree.log.clear();
    EXPECT_TRUE(tree.up(250, 10));
    EXPECT_EQ(tree.log, (Log{"plain:up"}));
}

TEST(InputRouter, AHiddenCaptureIsCancelledAtTheNextDrag)
{
    Tree tree;
    tree.down(50, 50);
    // Hiding alone notifies nobody. The router looks at its focus and capture again when the next
    // event arrives, which is why the log can be cleared after this line.
    tree.left->setVisible(false);
    tree.log.clear();
    EXPECT_FALSE(tree.drag(60, 50));
    EXPECT_EQ(tree.log, (Log{"left:blur4", "left:cancel0"})) << "focus is validated first, then the capture";
    tree.log.clear();
    // The cancelled capture is gone, so the same pointer now reaches whatever lies under it.
    tree.drag(250, 50);
    EXPECT_EQ(tree.log, (Log{"plain:drag"}));
    tree.up(250, 50);
    EXPECT_EQ(tree.log.back(), "plain:up");
}

TEST(InputRouter, CapturesArePerPointerAndASecondPressCancelsTheFirst)
{
    Tree tree;
    tree.down(50, 50, 1);
    tree.down(250, 50, 2);
    tree.log.clear();
    // Both drags are at the same point over left; only the pointer id decides who receives them.
    tree.drag(10, 10, 1);
    tree.drag(10, 10, 2);
    EXPECT_EQ(tree.log, (Log{"left:drag", "plain:drag"}));
    tree.log.clear();
    // A second press of pointer 1 without a release ends its old capture first, so the cancel
    // comes before anything the new press causes.
    tree.down(150, 50, 1);
    EXPECT_EQ(tree.log.front(), "left:cancel1");
    tree.router.cancelPointer(2);
    EXPECT_EQ(tree.log.back(), "plain:cancel2");
}

TEST(InputRouter, HoverSendsEnterAndExit)
{
    Tree tree;
    auto event = Tree::at(50, 50);
    tree.router.pointerMove(event);
    event = Tree::at(150, 50);
    tree.router.pointerMove(event);
    tree.router.pointerExit(event);
    // The exit of the old view comes before the enter of the new one. Leaving altogether also
    // empties the hover record.
    EXPECT_EQ(tree.log, (Log{"left:enter", "left:exit", "right:enter", "right:exit"}));
    EXPECT_EQ(tree.router.hoveredView().lock(), nullptr);
}

TEST(InputRouter, TabTraversalWrapsInTreeOrder)
{
    struct Case
    {
        std::vector<bool> keys; // true = shift+Tab
        int expected;           // 0 left, 1 right
    };
    // Without focus, Tab starts at the first candidate and Shift+Tab at the last. Three Tabs go
    // left, right and back to left; plain is skipped because it cannot take focus.
    const Case cases[] = {
        {{false}, 0}, {{true}, 1}, {{false, false}, 1}, {{false, false, false}, 0}, {{true, true}, 0},
    };
    for (const Case& c : cases)
    {
        Tree tree;
        for (bool shift : c.keys)
            EXPECT_TRUE(tree.key(KeyCode::Tab, shift));
        EXPECT_EQ(tree.router.focusedView().lock(), c.expected == 0 ? tree.left : tree.right);
    }
    Tree none;
    none.left->setFocusable(false);
    // This also withdraws the focus ability that right gained from wanting text input, so Tab
    // finds no candidate and is not handled.
    none.right->setFocusable(false);
    EXPECT_FALSE(none.key(KeyCode::Tab));
}

TEST(InputRouter, EscapeClearsFocusOnlyWhenTheViewConsumedIt)
{
    Tree tree;
    tree.router.setFocus(*tree.left, FocusReason::Programmatic);
    // The view did not consume Escape, so it keeps the focus and the caller can use the key for
    // something else.
    EXPECT_FALSE(tree.key(KeyCode::Escape));
    EXPECT_EQ(tree.router.focusedView().lock(), tree.left);
    tree.left->consumeKeys = true;
    EXPECT_TRUE(tree.key(KeyCode::Escape));
    EXPECT_EQ(tree.router.focusedView().lock(), nullptr);
    EXPECT_EQ(tree.log.back(), "left:blur3");
    // Keys never reach views without focus.
    tree.log.clear();
    EXPECT_FALSE(tree.key(KeyCode::Return));
    EXPECT_TRUE(tree.log.empty());
}

TEST(InputRouter, HidingTheFocusHoldersParentRemovesFocus)
{
    Tree tree;
    View& group = tree.root.emplaceChild<View>();
    group.setBounds({0, 0, 10, 10});
    Probe& inner = group.emplaceChild<Probe>(tree.log, "inner");
    inner.setBounds({0, 0, 10, 10});
    inner.setWantsTextInput(true);
    EXPECT_TRUE(tree.router.setFocus(inner, FocusReason::Programmatic));
    EXPECT_TRUE(tree.router.textInput("x"));
    tree.log.clear();
    // Focusing the current holder again succeeds without notifying it.
    EXPECT_TRUE(tree.router.setFocus(inner, FocusReason::Programmatic));
    EXPECT_TRUE(tree.log.empty());

    group.setVisible(false);
    // The key finds that an ancestor of the holder is hidden, so inner gets a blur and not the
    // key, and text input is switched off.
    EXPECT_FALSE(tree.key(KeyCode::Return));
    EXPECT_EQ(tree.log, (Log{"inner:blur4"}));
    EXPECT_EQ(tree.textInput, (std::vector<bool>{true, false}));
    // A view under a hidden parent cannot take focus either, although it is not hidden itself.
    EXPECT_FALSE(tree.router.setFocus(inner, FocusReason::Programmatic));
}

TEST(InputRouter, OldHolderIsToldBeforeTheNewOneWithTheSameReason)
{
    Tree tree;
    tree.router.setFocus(*tree.left, FocusReason::Keyboard);
    tree.log.clear();
    tree.router.setFocus(*tree.right, FocusReason::Keyboard);
    EXPECT_EQ(tree.log, (Log{"left:blur1", "right:focus1"}));
    EXPECT_FALSE(tree.router.setFocus(*tree.plain, FocusReason::Keyboard));
}

TEST(InputRouter, CursorComesFromTheViewUnderThePoint)
{
    Tree tree;
    tree.right->setCursor(CursorKind::Text);
    EXPECT_EQ(tree.router.cursorAt({150, 10}), CursorKind::Text);
    EXPECT_EQ(tree.router.cursorAt({50, 10}), CursorKind::Default);
    EXPECT_EQ(tree.router.cursorAt({500, 10}), CursorKind::Default);
}

TEST(InputRouter, ADestroyedViewDropsOutOfEveryRecord)
{
    Tree tree;
    // The press gives left both the capture and the focus, and the move below adds the hover, so
    // the router refers to it in three places.
    tree.down(50, 50);
    auto event = Tree::at(50, 50);
    tree.router.pointerMove(event);
    auto removed = tree.root.removeChild(*tree.left);
    // tree.left dangles from here on and must not be used again.
    removed.reset();
    EXPECT_EQ(tree.router.focusedView().lock(), nullptr);
    EXPECT_FALSE(tree.drag(60, 50));
    tree.up(60, 50);
    event = Tree::at(150, 50);
    tree.router.pointerMove(event);
    // The move to right must not try to send an exit to the destroyed view.
    EXPECT_EQ(tree.log.back(), "right:enter");
}

} // namespace
} // namespace zvui
