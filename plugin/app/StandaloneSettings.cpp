// The framework's standalone wrapper reads its settings file (the audio device set-up, the plug-in's state)
// before it makes the processor, and parses the device set-up kept in it as an XML document of its own. So
// the file is checked before the program starts: one that the framework's XML reader could loop on or follow
// elsewhere (a document type naming a pipe blocked the program before its window) is moved aside to
// "<name>.damaged", and the wrapper starts from its defaults.
#include "platform/FrameworkText.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{

// The options with which the wrapper opens its settings.
juce::File standaloneSettingsFile()
{
    juce::PropertiesFile::Options options;
    options.applicationName = JucePlugin_Name;
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    return options.getDefaultFile();
}

[[maybe_unused]] const bool settingsChecked = nurvo::platform::setAsideUnreadablePropertiesFile(standaloneSettingsFile());

} // namespace
