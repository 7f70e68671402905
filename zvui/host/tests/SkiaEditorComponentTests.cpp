/*
 * Drives an editor component without a real window: the tests call its mouse, key, focus and paint
 * handlers directly and look at what reaches the view tree. A probe view placed in that tree
 * records the events and asks from a second thread whether the tree lock is held at that moment. A
 * subclass of the editor runs one CPU frame by hand, so that pixels can be read back from the
 * editor's image. Other tests cover refused configurations, a lock shared from outside, the last
 * log line and calls that outlive the editor.
 */
#include "zvui/host/ScopedTreeLock.h"
#include "zvui/host/SkiaEditorComponent.h"

#include "support/FakeBackends.h"
#include "testing/MessageLoop.h"
#include "zvui/host/RasterBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <filesystem>
#include <fstream>
#include <thread>

namespace zvui::jucehost
{
namespace
{

// Whether another thread could take the lock at this moment.
bool heldElsewhereCheck(TreeLock& lock)
{
    // The attempt is made on a new thread because the owner can take the lock again, as the nested
    // ScopedTreeLock test does, so its own attempt would prove nothing. The join settles the
    // result before it is read, and a lock that was obtained is given back by the thread that took
    // it.
    bool taken = false;
    std::thread(
        [&]
        {
            taken = lock.tryLock();
            if (taken)
                lock.unlock();
        })
        .join();
    return !taken;
}

// Records every pointer, wheel, key and text event with whether the tree lock was held around it.
class ProbeView : public View
{
  public:
    // setFocusable lets the tests give the probe the keyboard focus through the input router.
    explicit ProbeView(TreeLock& lock) : lock(lock) { setFocusable(true); }

    EventResponse dispatchPointerDown(const PointerEvent& event) override
    {
        note("down", event);
        return EventResponse::Capture;
    }
    bool dispatchPointerUp(const PointerEvent& event) override
    {
        note("up", event);
        return true;
    }
    bool dispatchPointerMove(const PointerEvent& event) override
    {
        note("move", event);
        return true;
    }
    bool dispatchWheel(const WheelEvent& event) override
    {
        // The flag can only fall: after one event without the lock it stays false, and the short
        // circuit starts no further threads. It is also true when no event came at all, so tests
        // check the recorded events as well.
        lockedEverywhere = lockedEverywhere && heldElsewhereCheck(lock);
        lastWheel = event;
        log.push_back("wheel");
        return true;
    }
    bool dispatchKeyDown(const KeyEvent& event) override
    {
        lockedEverywhere = lockedEverywhere && heldElsewhereCheck(lock);
        lastKey = event;
        log.push_back("key");
        return true;
    }
    bool dispatchTextInput(std::string_view utf8) override
    {
        lockedEverywhere = lockedEverywhere && heldElsewhereCheck(lock);
        log.push_back("text:" + std::string(utf8));
        return true;
    }
    // Holds the answer for the latest paint only, and stays false if the view was never painted.
    void paint(PaintContext&) override { paintedLocked = heldElsewhereCheck(lock); }

    std::vector<std::string> log;
    PointerEvent lastPointer;
    WheelEvent lastWheel;
    KeyEvent lastKey;
    bool lockedEverywhere = true;
    bool paintedLocked = false;

  private:
    void note(const char* what, const PointerEvent& event)
    {
        lockedEverywhere = lockedEverywhere && heldElsewhereCheck(lock);
        lastPointer = event;
        log.push_back(what);
    }
    // Held by reference, so the lock has to outlive the probe.
    TreeLock& lock;
};

class EditorTest : public ::testing::Test
{
  protected:
    static EditorConfig designConfig()
    {
        EditorConfig config;
        config.designWidth = 1000;
        config.designHeight = 620;
        return config;
    }

    juce::MouseEvent mouseAt(juce::Component& component, float x, float y, juce::ModifierKeys mods,
                             int clicks = 1)
    {
        // The same point and time serve as the current and the mouse-down position, so the event
        // describes a press without a drag. The coordinates are those of the component, before any
        // scaling to the design size.
        const juce::Time now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {x, y}, mods, 0.0f, 0.0f,
                                0.0f, 0.0f, 0.0f, &component, &component, now, {x, y}, now, clicks, false);
    }

    // JUCE has to be running before a component or the Desktop is used. As a fixture member it is
    // built before the test body and destroyed after the editors in it.
    juce::ScopedJuceInitialiser_GUI framework;
};

TEST_F(EditorTest, InvalidDesignSizesAreRefused)
{
    // Each pair spoils one dimension and keeps the other valid, so a check that looked at only one
    // of them would be noticed.
    const std::pair<float, float> sizes[] = {
        {0, 620}, {1000, 0}, {-1, 620}, {std::nanf(""), 620}, {1000, std::numeric_limits<float>::infinity()}};
    for (const auto& [width, height] : sizes)
    {
        EditorConfig config = designConfig();
        config.designWidth = width;
        config.designHeight = height;
        try
        {
            SkiaEditorComponent editor(config);
            // Reached only if the constructor accepted the size. The failure is not fatal, so the
            // remaining sizes are still tried.
            ADD_FAILURE() << width << " x " << height;
        }
        catch (const std::invalid_argument& error)
        {
            EXPECT_STREQ(error.what(), "SkiaEditorComponent requires a positive finite design size");
        }
    }
}

TEST_F(EditorTest, ConstructionSizesTheComponentAndClampsTheFrameRate)
{
    EditorConfig config = designConfig();
    // The component takes whole pixels, so 999.6 becomes 1000, while the root view keeps the exact
    // 999.6 of the design.
    config.designWidth = 999.6f;
    config.frameRate = 500.0f;
    SkiaEditorComponent editor(config);
    EXPECT_EQ(editor.getWidth(), 1000);
    EXPECT_EQ(editor.getHeight(), 620);
    // 500 frames per second are limited to 120, and config() reports the value in force, not the
    // one passed in.
    EXPECT_EQ(editor.config().frameRate, 120.0f);
    EXPECT_EQ(editor.rootView().bounds(), (Rect{0, 0, 999.6f, 620}));
    EXPECT_TRUE(editor.isOpaque());
    EXPECT_TRUE(editor.getWantsKeyboardFocus());
    EXPECT_FALSE(editor.getMouseClickGrabsKeyboardFocus());
}

TEST_F(EditorTest, MouseInputArrivesInDesignCoordinatesUnderTheTreeLock)
{
    SkiaEditorComponent editor(designConfig());
    // Half the design size in both directions, so a component point is doubled on its way to the
    // tree: 100, 50 arrives as 200, 100.
    editor.setSize(500, 310);
    auto& probe = editor.rootView().emplaceChild<ProbeView>(editor.treeLock());
    probe.setBounds({0, 0, 1000, 620});

    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    editor.mouseDown(mouseAt(editor, 100, 50, left, 2));
    EXPECT_FLOAT_EQ(probe.lastPointer.rootPosition.x, 200.0f);
    EXPECT_FLOAT_EQ(probe.lastPointer.rootPosition.y, 100.0f);
    EXPECT_EQ(probe.lastPointer.button, static_cast<uint8_t>(PointerButton::Left));
    EXPECT_EQ(probe.lastPointer.buttons, 1);
    EXPECT_EQ(probe.lastPointer.shift, 1);
    EXPECT_EQ(probe.lastPointer.clickCount, 2);
    // The release carries no button modifiers, so the button it reports can only come from what
    // the editor kept at the press.
    editor.mouseUp(mouseAt(editor, 250, 155, {}));
    EXPECT_EQ(probe.lastPointer.button, static_cast<uint8_t>(PointerButton::Left)); // the latched button
    EXPECT_FLOAT_EQ(probe.lastPointer.rootPosition.x, 500.0f);

    // A release without a press carries no button.
    editor.mouseUp(mouseAt(editor, 10, 10, {}));
    editor.mouseMove(mouseAt(editor, 10, 10, {}));
    EXPECT_EQ(probe.lastPointer.button, static_cast<uint8_t>(PointerButton::None));

    juce::MouseWheelDetails wheel{};
    wheel.deltaX = 0.25f;
    wheel.deltaY = -0.5f;
    wheel.isSmooth = true;
    // The position is scaled like that of a pointer, 50, 31 to 100, 62, but the wheel deltas pass
    // through unchanged. Ctrl arrives as the command flag.
    editor.mouseWheelMove(mouseAt(editor, 50, 31, juce::ModifierKeys(juce::ModifierKeys::ctrlModifier)),
                          wheel);
    EXPECT_FLOAT_EQ(probe.lastWheel.rootPosition.x, 100.0f);
    EXPECT_FLOAT_EQ(probe.lastWheel.rootPosition.y, 62.0f);
    EXPECT_EQ(probe.lastWheel.deltaY, -0.5f);
    EXPECT_EQ(probe.lastWheel.isSmooth, 1);
    EXPECT_EQ(probe.lastWheel.command, 1);

    EXPECT_TRUE(probe.lockedEverywhere);
    EXPECT_FALSE(heldElsewhereCheck(editor.treeLock())); // released afterwards
}

TEST_F(EditorTest, KeysOfferTextFirstAndHonourCtrl)
{
    SkiaEditorComponent editor(designConfig());
    auto& probe = editor.rootView().emplaceChild<ProbeView>(editor.treeLock());
    probe.setBounds({0, 0, 1000, 620});
    // Without this wish the plain character would not be expected as text. The focus is set last,
    // once the probe is part of the tree.
    probe.setWantsTextInput(true);
    editor.inputRouter().setFocus(probe, FocusReason::Programmatic);

    // A plain character is taken as text and then sends no key event, which is why the log holds a
    // single entry for it.
    EXPECT_TRUE(editor.keyPressed(juce::KeyPress('c', juce::ModifierKeys(), 'c')));
    EXPECT_TRUE(
        editor.keyPressed(juce::KeyPress('c', juce::ModifierKeys(juce::ModifierKeys::ctrlModifier), 3)));
    EXPECT_TRUE(
        editor.keyPressed(juce::KeyPress(juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE(editor.keyPressed(juce::KeyPress(juce::KeyPress::F9Key)));
    // Ctrl+C, Shift+Tab and F9 yield no text and arrive as keys, in the order pressed.
    const std::vector<std::string> expected{"text:c", "key", "key", "key"};
    EXPECT_EQ(probe.log, expected);
    EXPECT_TRUE(probe.lastKey.is(KeyCode::None)); // F9 without the extended keys
    // The raw code still tells the keys apart when the mapped code is None.
    EXPECT_EQ(probe.lastKey.rawKeyCode, juce::KeyPress::F9Key);
    EXPECT_TRUE(probe.lockedEverywhere);
}

TEST_F(EditorTest, FocusLostClearsTheFocusedView)
{
    SkiaEditorComponent editor(designConfig());
    auto& probe = editor.rootView().emplaceChild<ProbeView>(editor.treeLock());
    probe.setBounds({0, 0, 10, 10});
    ASSERT_TRUE(editor.inputRouter().setFocus(probe, FocusReason::Programmatic));
    editor.focusLost(juce::Component::focusChangedDirectly);
    // The router hands out a weak reference, so a cleared focus shows as a null pointer after
    // lock().
    EXPECT_EQ(editor.inputRouter().focusedView().lock(), nullptr);
}

// Drives the CPU path that attachment would start, to see a frame reach the editor's image.
class RasterEditor : public SkiaEditorComponent
{
  public:
    explicit RasterEditor(EditorConfig config, std::unique_ptr<RendererController> controller)
        : SkiaEditorComponent(std::move(config), std::move(controller), {})
    {
    }

    void drawEverything()
    {
        // The lock is held from here until the frame is done, so the paint of the probe runs
        // inside it.
        std::lock_guard guard(treeLock());
        rendererController().setSuspended(false);
        // What attachment does for a window of the design size at scale 1.
        static int window = 0;
        // The address of a static stays valid after this function returns, so the controller is
        // never left with a pointer to a dead local.
        rendererController().attach(&window, 0);
        rendererController().resize({config().designWidth, config().designHeight}, 1.0f, 0);
        // One dirty rectangle covers the whole design area. The span points at this local, so it
        // is good only during the call.
        const Rect all{0, 0, config().designWidth, config().designHeight};
        onFrame({}, std::span<const Rect>(&all, 1));
    }
    using SkiaEditorComponent::lastCpuFrame;
};

TEST_F(EditorTest, ACpuFrameIsPaintedIntoTheEditorUnderTheTreeLock)
{
    EditorConfig config = designConfig();
    config.designWidth = 40;
    config.designHeight = 20;
    config.background = 0xFF00FF00u; // opaque green in either order
    RasterEditor editor(config, makeRendererController({}, RenderPreference::RasterOnly));

    // Before the first frame there is no image to show, and paint has to fill the background by
    // itself.
    juce::Image before(juce::Image::ARGB, 40, 20, true);
    {
        juce::Graphics g(before);
        editor.paint(g);
    }
    EXPECT_EQ(before.getPixelAt(5, 5).getARGB(), 0xFF00FF00u);

    auto& probe = editor.rootView().emplaceChild<ProbeView>(editor.treeLock());
    // The probe is there only to observe the lock. It covers one pixel and stays clear of the
    // points that are sampled.
    probe.setBounds({0, 0, 1, 1});
    // Covers x 10 to 19 and y 5 to 9, so 12, 7 lies inside and 2, 2 outside. The tree's colours
    // hold red and blue the other way round from JUCE, so 0xFFFF0000 is read back as 0xFF0000FF.
    editor.rootView().emplaceChild<testing::SolidView>(Colour(0xFFFF0000u)).setBounds({10, 5, 10, 5}); // blue
    int presented = 0;
    // A start value no frame would report; zero would not do, since a very short frame may measure
    // as 0 microseconds.
    uint64_t lastFrameTime = ~0ull;
    editor.onFramePresented = [&](std::chrono::steady_clock::time_point) { ++presented; };
    editor.onFrameTime = [&](uint64_t micros) { lastFrameTime = micros; };
    editor.drawEverything();
    EXPECT_EQ(presented, 1);
    EXPECT_NE(lastFrameTime, ~0ull);
    EXPECT_TRUE(probe.paintedLocked);
    ASSERT_TRUE(editor.lastCpuFrame().isValid());
    EXPECT_EQ(editor.lastCpuFrame().getPixelAt(12, 7).getARGB(), 0xFF0000FFu);

    juce::Image shown(juce::Image::ARGB, 40, 20, true);
    {
        // The inner block ends the Graphics object before the pixels of the image are read.
        juce::Graphics g(shown);
        editor.paint(g);
    }
    EXPECT_EQ(shown.getPixelAt(12, 7).getARGB(), 0xFF0000FFu);
    EXPECT_EQ(shown.getPixelAt(2, 2).getARGB(), 0xFF00FF00u); // the background under what the tree left clear

    const std::string report = editor.diagnosticsReport();
    EXPECT_NE(report.find("|backend=Raster|preference=RasterOnly|adapter=cpu-raster|"), std::string::npos);
    EXPECT_NE(report.find("|frame_count=1|"), std::string::npos);
}

TEST_F(EditorTest, ScopedTreeLockCountsTheThreadsHostDepth)
{
    SkiaEditorComponent editor(designConfig());
    EXPECT_EQ(ScopedTreeLock::hostLockDepth(), 0);
    {
        // Both guards sit on one thread: the second must neither block nor release the lock early,
        // and the depth counts both.
        ScopedTreeLock outer(editor);
        ScopedTreeLock inner(editor);
        EXPECT_EQ(ScopedTreeLock::hostLockDepth(), 2);
        EXPECT_TRUE(heldElsewhereCheck(editor.treeLock()));
    }
    EXPECT_EQ(ScopedTreeLock::hostLockDepth(), 0);
    EXPECT_FALSE(heldElsewhereCheck(editor.treeLock()));
}

TEST_F(EditorTest, ASharedLockIsUsedByTheTree)
{
    TreeLock shared;
    EditorConfig config = designConfig();
    // The editor only borrows this lock. It is declared first, so it is destroyed after the editor
    // that uses it.
    config.treeLock = &shared;
    SkiaEditorComponent editor(config);
    EXPECT_EQ(&editor.treeLock(), &shared);
    std::lock_guard guard(shared);
    // This thread already owns the lock, so lockTree succeeds only by entering it again.
    EXPECT_TRUE(editor.rootView().lockTree().owns_lock());
}

TEST_F(EditorTest, TheDestructorWritesTheFinalDiagnosticsLine)
{
    char pattern[] = "/tmp/zvui-editor-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    EditorConfig config = designConfig();
    config.productName = "Nurvo";
    config.productVersion = "0.1";
    config.logPath = (folder / "logs" / "render.log").wstring();
    {
        // The block destroys the editor before the file is read, as the line is written by the
        // destructor. Calling beginTeardown beforehand must not suppress it.
        SkiaEditorComponent editor(config);
        editor.beginTeardown();
    }
    std::ifstream in(folder / "logs" / "render.log");
    std::string line;
    std::getline(in, line);
    // The product follows the time stamp directly, and the backend is None because nothing was
    // ever attached.
    EXPECT_NE(line.find(" | product=Nurvo|version=0.1|backend=None|"), std::string::npos) << line;
    std::filesystem::remove_all(folder);
}

TEST_F(EditorTest, PostedCallsRunUnderTheTreeLockAndAreDroppedOnceTheEditorIsGone)
{
    int ran = 0;
    bool lockedWhenRun = false;
    {
        SkiaEditorComponent editor(designConfig());
        // Taken out of the runtime as a value, so that it can be called without going through the
        // editor again.
        const UiRuntime::PostFunction post = editor.rootView().runtime()->postFunction();
        TreeLock& lock = editor.treeLock();
        post(
            [&]
            {
                ++ran;
                lockedWhenRun = heldElsewhereCheck(lock);
            });
        // Nothing has run up to here; posting only queues the call, and this pumps the message
        // loop.
        ASSERT_TRUE(nurvo::testing::runPostedMessages());
        EXPECT_EQ(ran, 1);
        EXPECT_TRUE(lockedWhenRun);
        // Queued while the editor lives but not pumped until it is gone. The counter is declared
        // outside the block, so it could be counted if the call did run.
        post([&] { ++ran; });
    }
    ASSERT_TRUE(nurvo::testing::runPostedMessages());
    EXPECT_EQ(ran, 1);
}

TEST(EditorSwitches, EnvironmentValuesAreTrimmedAndOnlyZeroOrOneCount)
{
    EXPECT_EQ(envSwitchValue(" 1 "), 1);
    EXPECT_EQ(envSwitchValue("\t0\n"), 0);
    // -1 means that the variable decides nothing. The whole trimmed text has to match, so 10 is
    // not read as 1.
    EXPECT_EQ(envSwitchValue("yes"), -1);
    EXPECT_EQ(envSwitchValue(""), -1);
    EXPECT_EQ(envSwitchValue("10"), -1);
    // Red and blue change places while alpha and green stay: 18 14 10 becomes 10 14 18.
    EXPECT_EQ(frameworkColourOf(0xFF181410u), 0xFF101418u);
}

} // namespace
} // namespace zvui::jucehost
