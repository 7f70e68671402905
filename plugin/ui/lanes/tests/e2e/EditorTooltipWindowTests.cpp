#include "plugin/ui/lanes/EditorTooltipWindow.h"
#include "testing/MessageLoop.h"

#include <gtest/gtest.h>

// Last: Xlib's names clash with the framework's.
#include "testing/XErrors.h"

#include <memory>

namespace nurvo::ui
{
namespace
{

struct TippedControl : juce::Component, juce::SettableTooltipClient
{
};

// An editor window with one control that has a tip.
struct EditorWindow
{
    explicit EditorWindow(const juce::String& tip)
    {
        editor.setSize(300, 200);
        editor.addAndMakeVisible(control);
        control.setBounds(10, 10, 100, 30);
        control.setTooltip(tip);
        editor.setTooltip("editor " + tip);
        editor.addToDesktop(0);
        editor.setVisible(true);
    }

    struct : juce::Component, juce::SettableTooltipClient
    {
    } editor;
    TippedControl control;
};

class EditorTooltipWindowTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        NURVO_NEED_X_SERVER();
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
};

TEST_F(EditorTooltipWindowTest, ShowsTheTipsOfItsOwnEditorOnly)
{
    auto first = std::make_unique<EditorWindow>("first");
    EditorWindow second("second");
    // The framework shows tips only while the process has the keyboard focus of one of its windows.
    first->editor.toFront(true);
    ASSERT_TRUE(nurvo::testing::runMessagesUntil([] { return juce::Process::isForegroundProcess(); }));
    EditorTooltipWindow firstTips(first->editor);
    EditorTooltipWindow secondTips(second.editor);
    EXPECT_FALSE(firstTips.getMouseClickGrabsKeyboardFocus());

    EXPECT_EQ(firstTips.getTipFor(first->control), "first");
    EXPECT_EQ(firstTips.getTipFor(first->editor), "editor first");
    EXPECT_EQ(firstTips.getTipFor(second.control), "");
    EXPECT_EQ(secondTips.getTipFor(second.control), "second");
    EXPECT_EQ(secondTips.getTipFor(first->control), "");

    // An editor that no longer shows, or no longer exists, has no tips.
    first->editor.setVisible(false);
    EXPECT_EQ(firstTips.getTipFor(first->control), "");
    first->editor.setVisible(true);
    EXPECT_EQ(firstTips.getTipFor(first->control), "first");
    TippedControl stray;
    stray.setTooltip("stray");
    first.reset();
    EXPECT_EQ(firstTips.getTipFor(stray), "");
    EXPECT_EQ(secondTips.getTipFor(second.control), "second");
}

} // namespace
} // namespace nurvo::ui
