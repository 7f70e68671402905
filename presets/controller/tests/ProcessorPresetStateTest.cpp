/*
 * Follows the current preset through the plugin's session data: one processor selects a preset,
 * moves a parameter and saves, and a second one loads the block. The saved block is also decoded
 * on its own, so the key names are checked apart from the code that reads them back.
 */
#include "plugin/processor/NurvoProcessor.h"

#include "plugin/processor/tests/support/ProcessorFixtures.h"
#include "presets/controller/PresetController.h"

#include <gtest/gtest.h>

namespace
{

using PresetState = nurvo::test::ProcessorTest;

// Returns -1 for an unknown name, an index selectPreset refuses, so a misspelled name fails at the
// selection.
int indexOf(const nurvo::presets::PresetController& controller, const std::string& name)
{
    const auto& list = controller.list();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].document.info.name == name)
            return static_cast<int>(i);
    return -1;
}

TEST_F(PresetState, TheHostsSessionKeepsTheCurrentPreset)
{
    // The block is declared outside the scope because it must outlive the first processor, which
    // is gone before the second one loads.
    juce::MemoryBlock block;
    {
        nurvo::NurvoProcessor processor;
        ASSERT_NE(processor.presetController, nullptr);
        EXPECT_EQ(processor.presetController->currentName(), "Default");
        EXPECT_FALSE(processor.presetController->isModified());
        ASSERT_TRUE(
            processor.presetController->selectPreset(indexOf(*processor.presetController, "Bass Line")));
        processor.setParameterValue("sensitivity", 42.0f);
        processor.getStateInformation(block);
    }
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("presetId"), "factory.bass-line");
    EXPECT_EQ(xml->getStringAttribute("presetName"), "Bass Line");
    EXPECT_TRUE(xml->getBoolAttribute("presetModified"));

    nurvo::NurvoProcessor restored;
    restored.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    const auto& controller = *restored.presetController;
    EXPECT_EQ(controller.currentId(), "factory.bass-line");
    EXPECT_EQ(controller.currentName(), "Bass Line");
    EXPECT_TRUE(controller.isModified());
    EXPECT_EQ(controller.currentIndex(), indexOf(controller, "Bass Line"));
    // Value 0 is sensitivity, so the edit to 42 came back along with the preset's identity.
    EXPECT_DOUBLE_EQ(controller.currentValues()[0], 42.0);

    // A state from before presets were kept shows Default.
    juce::ValueTree old("NurvoState");
    // The processor still shows Bass Line here, so Default can only come from the missing keys.
    restored.restoreState(old);
    EXPECT_EQ(restored.presetController->currentName(), "Default");
}

} // namespace
