#pragma once

#include "plugin/processor/tests/support/ParameterHost.h"
#include "presets/ProductPresets.h"
#include "presets/controller/PresetController.h"
#include "testing/ScopedEnvironment.h"
#include "testing/ScratchFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace nurvo::test
{

// Everything the host hears from a preset application, in order: "begin 2", "change 2", "end 2",
// "program".
class HostLog final : public juce::AudioProcessorListener
{
  public:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        events.push_back("change " + std::to_string(index));
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            events.push_back("program");
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back("begin " + std::to_string(index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back("end " + std::to_string(index));
    }

    std::vector<std::string> events;
};

// A controller on the host parameters with its preset folders in a scratch folder of its own.
class ControllerTest : public ::testing::Test
{
  protected:
    ControllerTest() { host.addListener(&log); }
    ~ControllerTest() override { host.removeListener(&log); }

    std::filesystem::path userPresets() const
    {
        return scratch / "User" / "Zorvane Sound" / "Nurvo" / "Presets";
    }
    std::filesystem::path machinePresets() const
    {
        return scratch / "Machine" / "Zorvane Sound" / "Nurvo" / "Presets";
    }

    // The host's index of a parameter, as the log names it.
    int hostIndex(const char* id) { return host.parameter(id).getParameterIndex(); }

    void setPlain(const char* id, float plain)
    {
        auto& parameter = host.parameter(id);
        parameter.setValueNotifyingHost(parameter.convertTo0to1(plain));
    }

    // Save As, then a wait long enough for the list to hold the file on a busy machine: the
    // controller's own wait is short on purpose.
    presets::PresetStatus saveListed(const std::string& name)
    {
        const auto status = controller->saveAs(name);
        controller->reload(5000);
        return status;
    }

    int indexOf(const std::string& name) const
    {
        const auto& list = controller->list();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].document.info.name == name)
                return static_cast<int>(i);
        return -1;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    testing::ScratchFolder scratch{"nurvo-presetctl-"};
    testing::ScopedEnvironment userData{"XDG_DATA_HOME", (scratch / "User").c_str()};
    testing::ScopedEnvironment machineData{"XDG_DATA_DIRS", (scratch / "Machine").c_str()};
    ParameterHost host;
    HostLog log;
    std::unique_ptr<presets::PresetController> controller =
        std::make_unique<presets::PresetController>(host.parameters, host);
};

} // namespace nurvo::test
