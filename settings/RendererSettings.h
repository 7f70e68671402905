#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <optional>
#include <string>

namespace zv::settings
{

// The keys of "renderer.settings".
inline constexpr const char* softwareRenderingKey = "softwareRendering";
inline constexpr const char* textSizeKey = "textSize";
inline constexpr const char* tooltipsKey = "tooltips";
inline constexpr const char* editorWidthKey = "editorWidth";

// The small per-user properties file of the settings menu, in the framework's XML format. Several editors
// and processes share it, so every write first reloads the file and then stores the one key; a value that
// did not change is not written again. Write failures are silent: the choice still holds for this run. A
// file that the framework's XML reader could hang on is moved aside unread to "renderer.settings.damaged".
// Message thread only.
class RendererSettings
{
  public:
    // An empty file gives settings that read their defaults and write nothing.
    explicit RendererSettings(const juce::File& file);
    ~RendererSettings();

    bool readBool(const char* key, bool fallback) const;
    std::string readString(const char* key) const;
    // None when the key is absent or not a whole decimal number.
    std::optional<int> readInt(const char* key) const;

    void write(const char* key, bool value);
    void write(const char* key, int value);
    void write(const char* key, const std::string& value);

    const juce::File& file() const { return location; }

  private:
    void store(const char* key, const juce::String& value);

    juce::File location;
    std::unique_ptr<juce::PropertiesFile> properties;
};

} // namespace zv::settings
