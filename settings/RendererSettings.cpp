#include "settings/RendererSettings.h"

#include "platform/FrameworkText.h"

namespace zv::settings
{
namespace
{

juce::PropertiesFile::Options rendererOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "renderer";
    options.filenameSuffix = "settings";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Saved at once whenever a value changes.
    options.millisecondsBeforeSaving = 0;
    return options;
}

} // namespace

RendererSettings::RendererSettings(const juce::File& file) : location(file)
{
    // A file that the framework's reader cannot take is set aside first; one that cannot be set aside leaves
    // the defaults, and nothing is written.
    if (location != juce::File() && nurvo::platform::setAsideUnreadablePropertiesFile(location))
        properties = std::make_unique<juce::PropertiesFile>(location, rendererOptions());
}

RendererSettings::~RendererSettings() = default;

bool RendererSettings::readBool(const char* key, bool fallback) const
{
    if (!properties || !properties->containsKey(key))
        return fallback;
    const auto text = properties->getValue(key).trim();
    if (text.equalsIgnoreCase("true") || text == "1")
        return true;
    if (text.equalsIgnoreCase("false") || text == "0")
        return false;
    return fallback;
}

std::string RendererSettings::readString(const char* key) const
{
    if (!properties)
        return {};
    return properties->getValue(key).toStdString();
}

std::optional<int> RendererSettings::readInt(const char* key) const
{
    if (!properties || !properties->containsKey(key))
        return std::nullopt;
    const auto text = properties->getValue(key).trim();
    if (text.isEmpty() || text.length() > 9 || !text.containsOnly("-0123456789") ||
        text.lastIndexOfChar('-') > 0 || text == "-")
        return std::nullopt;
    return text.getIntValue();
}

void RendererSettings::write(const char* key, bool value)
{
    store(key, value ? "true" : "false");
}

void RendererSettings::write(const char* key, int value)
{
    store(key, juce::String(value));
}

void RendererSettings::write(const char* key, const std::string& value)
{
    store(key, juce::String::fromUTF8(value.c_str()));
}

void RendererSettings::store(const char* key, const juce::String& value)
{
    if (!properties)
        return;
    // What other editors and processes stored meanwhile is kept. A file damaged meanwhile is set aside unread,
    // and the values in memory replace it.
    if (nurvo::platform::setAsideUnreadablePropertiesFile(location))
        properties->reload();
    properties->setValue(key, value);
}

} // namespace zv::settings
