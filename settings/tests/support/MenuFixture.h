#pragma once

#include "settings/ProductConfig.h"
#include "settings/RendererSettings.h"
#include "settings/SettingsMenu.h"
#include "settings/TextSizes.h"
#include "zvui/host/SkiaEditorComponent.h"

#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zv::settings::testing
{

// The product configuration of this system's editor.
inline ProductConfig nurvoConfig()
{
    ProductConfig config;
    config.name = "Nurvo";
    config.version = "0.11.16";
    config.productId = "nurvo";
    config.settingsFolder = "Zorvane Sound/Nurvo";
    config.designWidth = 1000;
    config.designHeight = 620;
    config.minWidth = 500;
    config.maxWidth = 2000;
    return config;
}

// An editor window's content stand-in: reports its resizes like the product editor does.
struct StandInEditor : juce::Component
{
    std::function<void()> onResized;
    void resized() override
    {
        if (onResized)
            onResized();
    }
};

// A settings menu over a stand-in editor and a real host component, with its settings in a scratch user
// configuration folder, a clock the test sets and update checks answered in-process.
struct MenuFixture : ::testing::Test
{
    nurvo::testing::TempFolder temp;
    nurvo::testing::ScopedEnvironment configHome{"XDG_CONFIG_HOME",
                                                 temp.folder.getFullPathName().toRawUTF8()};
    juce::ScopedJuceInitialiser_GUI framework;
    std::uint32_t nowMs = 4294960000u; // shortly before the millisecond counter wraps
    std::optional<juce::Rectangle<int>> workArea = juce::Rectangle<int>(0, 0, 3840, 2160);
    std::atomic<int> fetches{0};
    std::mutex messagesMutex;
    std::vector<std::pair<juce::String, juce::String>> messages;

    StandInEditor editor;
    std::unique_ptr<zvui::jucehost::SkiaEditorComponent> host;

    void SetUp() override
    {
        currentTextSize.store(0);
        tooltipsEnabled.store(true);
        zvui::jucehost::EditorConfig hostConfig;
        hostConfig.designWidth = 1000;
        hostConfig.designHeight = 620;
        hostConfig.nativeSize = true;
        host = std::make_unique<zvui::jucehost::SkiaEditorComponent>(hostConfig);
        editor.setSize(1000, 620);
    }

    void TearDown() override
    {
        currentTextSize.store(0);
        tooltipsEnabled.store(true);
    }

    MenuServices services()
    {
        MenuServices result;
        result.clockMs = [this] { return nowMs; };
        result.workArea = [this](juce::Component&) { return workArea; };
        result.adjustNotices = [this](updatenotice::Config& notice)
        {
            notice.firstCheckDelayMs = 0;
            notice.fetch = [this](const updatenotice::detail::FetchRequest&, updatenotice::CancelToken&)
            {
                ++fetches;
                return updatenotice::detail::FetchResult{
                    true, R"({"v": 1, "products": {"nurvo": {"stable": "0.12.0"}}})"};
            };
        };
        result.showMessage = [this](juce::Component&, const juce::String& title, const juce::String& message)
        {
            std::lock_guard lock(messagesMutex);
            messages.emplace_back(title, message);
        };
        return result;
    }

    std::unique_ptr<SettingsMenu> makeMenu(ProductConfig config = nurvoConfig())
    {
        return std::make_unique<SettingsMenu>(std::move(config), editor, *host, services());
    }

    juce::File settingsFile() const { return rendererSettingsFile(nurvoConfig()); }

    // The value stored under the key, read back from the file itself.
    std::optional<juce::String> stored(const char* key) const
    {
        const auto xml = juce::parseXML(settingsFile());
        if (xml == nullptr)
            return std::nullopt;
        for (auto* value : xml->getChildWithTagNameIterator("VALUE"))
            if (value->getStringAttribute("name") == key)
                return value->getStringAttribute("val");
        return std::nullopt;
    }

    // Writes the settings file as another editor or process would.
    void storeOutside(const char* key, const juce::String& value) const
    {
        RendererSettings other(settingsFile());
        other.write(key, value.toStdString());
    }
};

} // namespace zv::settings::testing
