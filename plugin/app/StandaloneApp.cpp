// The standalone program: the processor and its editor in the framework's standalone window, with what the
// program adds around it: its command line, the display check, the settings file's place, and an end that
// waits for open dialogs to go. The editor holds the X event drain itself.

#include "platform/FolderMoves.h"
#include "platform/FrameworkText.h"
#include "platform/KnownFolders.h"
#include "platform/PrivateFolders.h"
#include "zvui/host/XEventDrain.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <iostream>
#include <memory>
#include <optional>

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

constexpr const char* noDisplayText =
    "nurvo-app: there is no graphical display to open the window on (DISPLAY is unset or its X server cannot "
    "be reached). Start it from a desktop session or set DISPLAY; --help and --version work without one.\n";

constexpr const char* programName = JucePlugin_Name;
constexpr const char* programVersion = JucePlugin_VersionString;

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

// The runs that open no window: the exit code of --version, --help or a missing display, after their text.
std::optional<int> runWithoutWindow(const juce::StringArray& arguments)
{
    if (arguments.contains("--help"))
    {
        std::cout << helpText;
        return 0;
    }
    if (arguments.contains("--version"))
    {
        std::cout << programName << " " << programVersion << "\n";
        return 0;
    }
    if (!zvui::jucehost::hasXDisplay())
    {
        std::cerr << noDisplayText;
        return 1;
    }
    return std::nullopt;
}

// The settings of a window's run, written when it ends.
class SettingsFile : public juce::ApplicationProperties
{
  public:
    SettingsFile()
    {
        // The window reads the file before it makes the processor, and parses the audio device set-up kept
        // in it as an XML document of its own: one that the framework's reader could loop on or follow
        // elsewhere is moved aside to "Nurvo.settings.damaged" first, and the window starts from its
        // defaults. The file names the last audio file and holds its notes: its folder and the file are
        // this user's alone.
        platform::createPrivateProductFolder(settingsFile().getParentDirectory());
        platform::moveFileOnce(earlierSettingsFile(), settingsFile());
        platform::makeFilePrivate(settingsFile());
        platform::setAsideUnreadablePropertiesFile(settingsFile());
        juce::PropertiesFile::Options where;
        where.applicationName = programName;
        where.filenameSuffix = ".settings";
        where.folderName = settingsFile().getParentDirectory().getFullPathName();
        setStorageParameters(where);
    }
    ~SettingsFile()
    {
        saveIfNeeded();
        platform::makeFilePrivate(settingsFile());
    }
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;
};

// A run with its window, torn down in the reverse of its making: the plug-in's state is kept, the window
// closes and writes its place into the settings, and the settings file is written last.
class WindowRun
{
  public:
    WindowRun()
        : window(std::make_unique<juce::StandaloneFilterWindow>(
              programName,
              juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
              settings.getUserSettings(), false))
    {
        // The processor keeps the audio input out of the standalone program's output, so there is no
        // feedback loop to guard against: the input stays open for CAPTURE, and the framework's banner about
        // a muted input does not take the top of the window.
        window->pluginHolder->getMuteInputValue().setValue(false);
        window->setVisible(true);
    }

    ~WindowRun() { window->pluginHolder->savePluginState(); }

    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

  private:
    SettingsFile settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};

// Ends the program once no dialog is open. Each open dialog is told to close, and the end waits until its
// owner has let it go, so that none outlives the window it belongs to; a dialog that opens meanwhile is
// closed in its turn.
class EndAfterDialogs : private juce::Timer
{
  public:
    void request()
    {
        if (!isTimerRunning())
            timerCallback();
    }

  private:
    void timerCallback() override
    {
        juce::ModalComponentManager& dialogs = *juce::ModalComponentManager::getInstance();
        if (dialogs.getNumModalComponents() == 0)
        {
            stopTimer();
            juce::JUCEApplicationBase::quit();
            return;
        }
        dialogs.cancelAllModalComponents();
        startTimer(20);
    }
};

} // namespace

class NurvoApplication : public juce::JUCEApplication
{
  public:
    const juce::String getApplicationName() override { return programName; }
    const juce::String getApplicationVersion() override { return programVersion; }
    // Every start opens a window of its own.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        if (const std::optional<int> code = runWithoutWindow(getCommandLineParameterArray()))
        {
            setApplicationReturnValue(*code);
            quit();
            return;
        }
        run = std::make_unique<WindowRun>();
    }

    void shutdown() override
    {
        end.reset();
        run.reset();
    }

    void systemRequestedQuit() override
    {
        if (end == nullptr)
            end = std::make_unique<EndAfterDialogs>();
        end->request();
    }

  private:
    std::unique_ptr<WindowRun> run;
    std::unique_ptr<EndAfterDialogs> end;
};

} // namespace nurvo::app

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new nurvo::app::NurvoApplication();
}
