/*
 * Checks how a settings menu remembers the editor's width: which stored values it accepts, when a
 * noted width is written and which resizes it leaves out. A width goes in through noteEditorWidth,
 * is readable at once from savedEditorWidth, and reaches the settings only from timerTick after a
 * quiet half second or when the menu is destroyed. Time is the fixture's nowMs, which the tests
 * advance by hand, so a delay passes only when both the clock is moved and a tick is given. The
 * last test uses a real plug-in editor, because the sizing it covers is done by the framework.
 */
#include "settings/tests/support/MenuFixture.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zv::settings::testing
{
namespace
{

using WidthMemory = MenuFixture;

TEST_F(WidthMemory, TheStoredWidthCountsOnlyWithinTheLimits)
{
    // Both limits count as valid, 500 and 2000. Text must be a number as a whole, so "1500px" is
    // refused rather than read as 1500, and 0 means that no width is remembered.
    const std::pair<const char*, int> cases[] = {{"1500", 1500}, {"500", 500}, {"2000", 2000}, {"480", 0},
                                                 {"2400", 0},    {"wide", 0},  {"1500px", 0},  {"", 0}};
    for (const auto& [text, expected] : cases)
    {
        storeOutside(editorWidthKey, text);
        // A new menu for each case keeps a width known to an earlier one from answering.
        EXPECT_EQ(makeMenu()->savedEditorWidth(), expected) << text;
    }
    settingsFile().deleteFile();
    EXPECT_EQ(makeMenu()->savedEditorWidth(), 0);
}

TEST_F(WidthMemory, ADragIsStoredOnceHalfASecondAfterItsLastChange)
{
    auto menu = makeMenu();
    // A drag across the wrap of the millisecond counter, reported every 40 ms and ticked every 200 ms.
    std::uint32_t lastTick = nowMs;
    // Forty changes 40 ms apart take 1600 ms, over three times the delay, yet nothing may be
    // stored, because each change starts the delay again.
    for (int width = 1010; width <= 1400; width += 10)
    {
        nowMs += 40;
        menu->noteEditorWidth(width);
        EXPECT_EQ(menu->savedEditorWidth(), width);
        // Unsigned subtraction gives the right distance across the wrap: from 16 ms before it to
        // 16 ms after it is 32.
        if (nowMs - lastTick >= 200)
        {
            menu->timerTick();
            lastTick = nowMs;
        }
        ASSERT_FALSE(stored(editorWidthKey).has_value()) << width;
    }
    // The tick at 499 ms after the last change must not write and the one at 500 ms must.
    nowMs += 499;
    menu->timerTick();
    EXPECT_FALSE(stored(editorWidthKey).has_value());
    nowMs += 1;
    menu->timerTick();
    EXPECT_EQ(stored(editorWidthKey), juce::String("1400"));

    // Nothing further is written once the width is stored.
    storeOutside(editorWidthKey, "1234");
    nowMs += 1000;
    menu->timerTick();
    EXPECT_EQ(stored(editorWidthKey), juce::String("1234"));
}

TEST_F(WidthMemory, WidthsOutsideTheLimitsAreNotNoted)
{
    auto menu = makeMenu();
    // 499 and 2001 are the nearest widths outside the limits. Destroying the menu would store a
    // pending width, so the empty setting afterwards shows that none was kept.
    for (const int width : {0, 499, 2001, -1})
        menu->noteEditorWidth(width);
    EXPECT_EQ(menu->savedEditorWidth(), 0);
    menu.reset();
    EXPECT_FALSE(stored(editorWidthKey).has_value());
}

TEST_F(WidthMemory, ClosingBeforeTheDelayStoresThePendingWidthAtOnce)
{
    auto menu = makeMenu();
    menu->noteEditorWidth(1200);
    // Only 100 of the 500 ms have passed, so the tick leaves the width pending and the menu's
    // destruction has to write it.
    nowMs += 100;
    menu->timerTick();
    EXPECT_FALSE(stored(editorWidthKey).has_value());
    menu.reset();
    EXPECT_EQ(stored(editorWidthKey), juce::String("1200"));
}

TEST_F(WidthMemory, AppliedWidthsAreFittedEvenBeforeTheEditorShows)
{
    auto menu = makeMenu();
    ASSERT_FALSE(editor.isShowing());
    const struct
    {
        int width;
        std::optional<juce::Rectangle<int>> area;
        int expectedWidth;
        int expectedHeight;
    } cases[] = {
        {1500, juce::Rectangle<int>(0, 0, 3840, 2160), 1500, 930},
        {2000, juce::Rectangle<int>(0, 0, 1920, 1040), 1523, 944},
        {480, juce::Rectangle<int>(0, 0, 3840, 2160), 500, 310},
        {2400, std::nullopt, 2000, 1240},
    };
    for (const auto& c : cases)
    {
        workArea = c.area;
        menu->applyWidth(c.width);
        EXPECT_EQ(editor.getWidth(), c.expectedWidth) << c.width;
        EXPECT_EQ(editor.getHeight(), c.expectedHeight) << c.width;
    }
    // Sizes the menu sets itself are not remembered.
    menu.reset();
    EXPECT_FALSE(stored(editorWidthKey).has_value());
}

// Just enough of a processor to own a real plug-in editor.
struct IdleProcessor : juce::AudioProcessor
{
    const juce::String getName() const override { return "idle"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    // The test constructs its editor directly, so the processor never has to supply one.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

// Reports every resize to the menu, as the product editor reports the user's resizes.
struct ReportingEditor : juce::AudioProcessorEditor
{
    explicit ReportingEditor(juce::AudioProcessor& processor) : juce::AudioProcessorEditor(processor) {}
    // The menu refers to this editor, so it goes first, while the editor is still whole. A width
    // still pending is stored at that moment.
    ~ReportingEditor() override { menu.reset(); }
    void resized() override
    {
        // The menu is set only after construction, since it needs the editor, so a resize may come
        // while there is none.
        if (menu)
            menu->noteEditorWidth(getWidth());
    }
    std::unique_ptr<SettingsMenu> menu;
};

TEST_F(WidthMemory, TheFrameworksFirstSizingOfANewEditorIsNotStored)
{
    IdleProcessor processor;
    {
        ReportingEditor pluginEditor(processor);
        pluginEditor.menu = std::make_unique<SettingsMenu>(nurvoConfig(), pluginEditor, *host, services());
        // Setting the host's limits on an editor without a size gives it the minimum size and a resize.
        pluginEditor.setResizable(true, true);
        pluginEditor.setResizeLimits(500, 310, 2000, 1240);
        // This proves that the framework did resize the editor. 500 is within the limits, so the 0
        // below means that the first sizing was left out, not that the width was refused.
        ASSERT_EQ(pluginEditor.getWidth(), 500);
        EXPECT_EQ(pluginEditor.menu->savedEditorWidth(), 0);

        // A later resize is the user's.
        pluginEditor.setSize(1600, 992);
        EXPECT_EQ(pluginEditor.menu->savedEditorWidth(), 1600);
    }
    // The block has destroyed the editor and its menu, which wrote the pending width without any
    // tick. The processor stands outside the block because it must outlive its editor.
    EXPECT_EQ(stored(editorWidthKey), juce::String("1600"));
}

} // namespace
} // namespace zv::settings::testing
