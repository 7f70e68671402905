// The standalone program: the framework's standalone window around the processor and its editor, with the
// program's own start (command line, display check, settings file) and the X event drain.

#include "platform/FolderMoves.h"
#include "platform/FrameworkText.h"
#include "platform/KnownFolders.h"
#include "platform/PrivateFolders.h"
#include "plugin/app/XEventDrain.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <iostream>
#include <memory>

namespace nurvo::app
{

namespace
{

constexpr const char* helpText =
    "Usage: nurvo-app [--version | --help]\n"
    "Opens Nurvo, which turns recorded audio into MIDI notes, in a window of its own.\n"
    "It needs a graphical display: an X server named by DISPLAY.\n"
    "  --version  print the program's name and version\n"
    "  --help     print this text\n";

// Window position, plug-in state and audio set-up, in the product's folder below the user's settings folder.
juce::File settingsFile()
{
    return platform::productFolder(platform::userConfigFolder()).getChildFile("Nurvo.settings");
}

// Where earlier versions kept the file, whatever XDG_CONFIG_HOME said.
juce::File earlierSettingsFile()
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory)
        .getChildFile(".config/Nurvo.settings");
}

} // namespace

class StandaloneApp : public juce::JUCEApplication
{
  public:
    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        const juce::StringArray arguments = getCommandLineParameterArray();
        if (arguments.contains("--version") || arguments.contains("--help"))
        {
            std::cout << (arguments.contains("--help")
                              ? juce::String(helpText)
                              : getApplicationName() + " " + getApplicationVersion() + "\n");
            quit();
            return;
        }
        if (!hasXDisplay())
        {
            std::cerr
                << "nurvo-app: there is no graphical display to open the window on (DISPLAY is unset or "
                   "its X server cannot be reached). Start it from a desktop session or set DISPLAY; "
                   "--help and --version work without one.\n";
            setApplicationReturnValue(1);
            quit();
            return;
        }

        // The window reads the file before it makes the processor, and parses the audio device set-up kept
        // in it as an XML document of its own: one that the framework's reader could loop on or follow
        // elsewhere is moved aside to "Nurvo.settings.damaged" first, and the window starts from its
        // defaults.
        // The file names the last audio file and holds its notes: its folder and the file are this user's alone.
        platform::createPrivateProductFolder(settingsFile().getParentDirectory());
        platform::moveFileOnce(earlierSettingsFile(), settingsFile());
        platform::makeFilePrivate(settingsFile());
        platform::setAsideUnreadablePropertiesFile(settingsFile());
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = settingsFile().getParentDirectory().getFullPathName();
        settings.setStorageParameters(options);

        window = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            settings.getUserSettings(), false);
        window->setVisible(true);
        drain = std::make_unique<XEventDrain>();
    }

    void shutdown() override
    {
        drain = nullptr;
        window = nullptr;
        settings.saveIfNeeded();
        platform::makeFilePrivate(settingsFile());
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        // A modal component that is asked to close gets a moment to do so before the request is repeated.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay(100,
                                        []
                                        {
                                            if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                app->systemRequestedQuit();
                                        });
        else
            quit();
    }

  private:
    juce::ApplicationProperties settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    std::unique_ptr<XEventDrain> drain;
};

} // namespace nurvo::app

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new nurvo::app::StandaloneApp();
}
