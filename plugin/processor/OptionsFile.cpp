#include "plugin/processor/OptionsFile.h"

#include "platform/FrameworkText.h"
#include "platform/KnownFolders.h"
#include "platform/PrivateFolders.h"

#include <atomic>
#include <mutex>

namespace nurvo::options
{
namespace
{

const char* const adjustOnLoadKey = "adjustOnLoad";
const char* const obsoleteAccurateSingleKey = "accurateSingle";

// The framework's own default file for these options would sit in the home folder on this
// platform, so the location is composed from the same options under the user's settings folder
// (the roaming application-data folder on the desktop the product was designed for).
juce::File userSettingsRoot()
{
    return platform::userConfigFolder();
}

// Saved explicitly right after each change, so no save timer is ever started (the first load may
// run on any thread).
juce::PropertiesFile::Options immediateSaveOptions()
{
    auto options = propertiesOptions();
    options.millisecondsBeforeSaving = -1;
    return options;
}

std::once_flag loadOnce;
std::atomic<bool> cachedAdjustOnLoad{true};

void loadOnceForProcess()
{
    std::call_once(loadOnce, [] { cachedAdjustOnLoad.store(detail::readAdjustOnLoad(settingsFile())); });
}

} // namespace

juce::PropertiesFile::Options propertiesOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "options";
    options.filenameSuffix = "settings";
    options.folderName = juce::String(platform::makerFolderName) + "/Nurvo";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

juce::File settingsFile()
{
    const auto options = propertiesOptions();
    return userSettingsRoot()
        .getChildFile(options.folderName)
        .getChildFile(options.applicationName + "." + options.filenameSuffix);
}

juce::File appDataFolder()
{
    return settingsFile().getParentDirectory();
}

bool adjustOnLoad()
{
    loadOnceForProcess();
    return cachedAdjustOnLoad.load();
}

void setAdjustOnLoad(bool value)
{
    loadOnceForProcess();
    cachedAdjustOnLoad.store(value);
    detail::writeAdjustOnLoad(settingsFile(), value);
}

namespace detail
{

bool readAdjustOnLoad(const juce::File& file)
{
    // A missing or damaged file reads as empty, which gives the default.
    if (!platform::setAsideUnreadablePropertiesFile(file))
        return true;
    juce::PropertiesFile properties(file, immediateSaveOptions());
    if (properties.containsKey(obsoleteAccurateSingleKey))
    {
        properties.removeValue(obsoleteAccurateSingleKey);
        properties.saveIfNeeded();
    }
    return properties.getBoolValue(adjustOnLoadKey, true);
}

void writeAdjustOnLoad(const juce::File& file, bool value)
{
    // A folder or file that cannot be written leaves only the in-memory value changed.
    if (!platform::createPrivateProductFolder(file.getParentDirectory()) ||
        !platform::setAsideUnreadablePropertiesFile(file))
        return;
    juce::PropertiesFile properties(file, immediateSaveOptions());
    properties.setValue(adjustOnLoadKey, value);
    properties.saveIfNeeded();
    platform::makeFilePrivate(file);
}

} // namespace detail

} // namespace nurvo::options
