// Opens the product editor on a real processor in a borderless window at the screen's origin, with the
// session in a state chosen on the command line. The analyses are canned: a scripted runner stands in for
// the worker. It prints where the editor sits on the screen, so that pointer tools can address editor
// pixels, and runs until it is interrupted or terminated.
//
//   nurvo-editor-harness [--state idle|reading|analysing|ready|failed-download] [--mode multi|single]
//                        [--lanes 12,0s,30] [--notes N] [--width N] [--seconds S]
//                        [--adjust-on-load on|off] [--trace on] [--text-size default|large|xlarge]
//                        [--capture armed|recording] [--drop FILE]
//
// --lanes gives the note count of each lane (an "s" marks a silent lane); --notes N spreads N notes over
// the three lanes 2 : 2 : 1 instead. --adjust-on-load off keeps the parameters' defaults when the analysis
// arrives. --trace on prints a line for every host change gesture ("gesture-begin <id>", "gesture-end <id>")
// and for every change of the undo history ("undo <count> <top label>"). --text-size sets the process's text
// size once the editor shows (as the settings menu would, without storing it). --state reading loads a named
// pipe that nobody writes until the harness ends, so the file stays "being read". --capture starts a capture
// before the editor opens; "recording" feeds it a few seconds of a playing host's audio. --drop drops the
// file on the editor once it shows, as a file manager would.

#include "plugin/engine/tests/support/ScriptedRunner.h"
#include "plugin/processor/NurvoProcessor.h"
#include "plugin/processor/OptionsFile.h"
#include "plugin/ui/editor/tools/HarnessLanes.h"
#include "settings/TextSizes.h"
#include "testing/ScratchFolder.h"
#include "testing/Tones.h"
#include "testing/WavFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace
{

using nurvo::SessionStatus;
using nurvo::testing::ScriptedRunner;

struct Options
{
    std::string state = "idle";
    std::string mode = "single";
    std::string lanes = "12,20,8";
    int notes = -1;
    int width = 0;
    double seconds = 16.0;
    bool adjustOnLoad = true;
    bool trace = false;
    int textSize = -1;
    std::string capture;
    std::string drop;
};

std::atomic<bool> stopRequested{false};

void requestStop(int)
{
    stopRequested.store(true);
}

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (name == "--state")
            options.state = value;
        else if (name == "--mode")
            options.mode = value;
        else if (name == "--lanes")
            options.lanes = value;
        else if (name == "--notes")
            options.notes = std::atoi(value.c_str());
        else if (name == "--width")
            options.width = std::atoi(value.c_str());
        else if (name == "--seconds")
            options.seconds = std::atof(value.c_str());
        else if (name == "--adjust-on-load" && (value == "on" || value == "off"))
            options.adjustOnLoad = value == "on";
        else if (name == "--trace" && (value == "on" || value == "off"))
            options.trace = value == "on";
        else if (name == "--capture" && (value == "armed" || value == "recording"))
            options.capture = value;
        else if (name == "--drop")
            options.drop = value;
        else if (name == "--text-size" && (value == "default" || value == "large" || value == "xlarge"))
            options.textSize = value == "default" ? 0 : (value == "large" ? 1 : 2);
        else
            return false;
    }
    const bool knownState = options.state == "idle" || options.state == "reading" || options.state == "analysing" || options.state == "ready"
                            || options.state == "failed-download";
    return knownState && (options.mode == "multi" || options.mode == "single") && options.seconds > 0.0;
}

// Per-user folders inside one scratch folder, so that nothing of the user's own settings is read or written.
juce::File useScratchUserFolders()
{
    const juce::File folder(nurvo::testing::createScratchFolder("nurvo-editor-harness-").string());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    {
        const juce::File child = folder.getChildFile(name);
        child.createDirectory();
        child.setExecutePermission(true);
        setenv(name, child.getFullPathName().toRawUTF8(), 1);
    }
    return folder;
}

juce::File writeTone(const juce::File& folder, double seconds)
{
    const double rate = 44100.0;
    const std::vector<float> samples = nurvo::testing::renderTones(
        {{57, 0.5, seconds * 0.4, 0.3, 4}, {64, seconds * 0.5, seconds * 0.4, 0.25, 4}}, seconds, rate);
    juce::AudioBuffer<float> buffer(2, static_cast<int>(samples.size()));
    for (int channel = 0; channel < 2; ++channel)
        buffer.copyFrom(channel, 0, samples.data(), static_cast<int>(samples.size()));
    const juce::File file = folder.getChildFile("Harness Tone.wav");
    nurvo::testing::writeWavFile(file, buffer, rate, 16);
    return file;
}

// Waits until the session publishes a snapshot that satisfies the test.
// A pipe with an audio file's name: reading it waits for a writer. openWriter lets the reader go (it then
// reads an empty file).
struct StalledFile
{
    juce::File file;
    void release() const
    {
        if (file == juce::File())
            return;
        const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
};

template <typename Test> void waitForSnapshot(nurvo::Session& session, Test test)
{
    nurvo::SnapshotPtr seen = session.snapshot();
    while (seen == nullptr || !test(*seen))
        seen = session.waitForChange(seen);
}

void bringSessionTo(nurvo::NurvoProcessor& processor, ScriptedRunner::Shared& runner, const Options& options,
                    const juce::File& folder, StalledFile& stalled)
{
    if (options.state == "idle")
        return;
    if (options.state == "reading")
    {
        const juce::File pipe = folder.getChildFile("Harness Tone.wav");
        if (::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600) == 0)
        {
            stalled.file = pipe;
            processor.loadFile(pipe, true);
        }
        return;
    }
    processor.loadFile(writeTone(folder, options.seconds), true);
    ScriptedRunner::waitForStarts(runner, 1);
    if (options.state == "analysing")
    {
        ScriptedRunner::report(runner, 1.0f, 0.4f, 40.0);
        waitForSnapshot(processor.session,
                        [](const nurvo::SessionSnapshot& s) { return s.notesProgress > 0.0f; });
        return;
    }
    if (options.state == "failed-download")
    {
        ScriptedRunner::finish(runner, nurvo::makeLanes(),
                               "Nurvo could not download its engine: the connection was interrupted. Check the "
                               "internet connection, then press Try Again.");
        waitForSnapshot(processor.session,
                        [](const nurvo::SessionSnapshot& s) { return s.status == SessionStatus::Failed; });
        return;
    }
    const double beats = options.seconds * 2.0; // the canned analyses keep the default 120 BPM
    const auto counts = options.notes >= 0 ? nurvo::tools::lanesOfTotal(options.notes)
                                           : nurvo::tools::parseLaneCounts(options.lanes);
    ScriptedRunner::finish(runner, nurvo::tools::cannedLanes(counts, beats), "");
    waitForSnapshot(processor.session,
                    [](const nurvo::SessionSnapshot& s) { return s.status == SessionStatus::Ready; });
}

// Arms a capture as the CAPTURE button would, at 44.1 kHz; recording also feeds it three seconds of a tone
// from a host that plays at 120 BPM.
void startCapture(nurvo::NurvoProcessor& processor, bool recording)
{
    const double rate = 44100.0;
    const int block = 512;
    processor.setRateAndBufferSizeDetails(rate, block);
    processor.prepareToPlay(rate, block);
    if (!processor.startCapture())
    {
        std::cerr << "the capture did not start" << std::endl;
        return;
    }
    if (!recording)
        return;
    const std::vector<float> tone = nurvo::testing::renderTones({{57, 0.0, 3.0, 0.3, 4}}, 3.0, rate);
    nurvo::capture::CapturePosition position;
    position.hasPosition = position.isPlaying = position.hasTempo = true;
    position.bpm = 120.0;
    for (std::size_t start = 0; start + block <= tone.size(); start += block)
    {
        processor.captureRecorder.push(tone.data() + start, tone.data() + start, block, position);
        position.ppqPosition += block / rate * 2.0;
    }
}

// Prints the host's change gestures as they come and the undo history whenever it changed.
class Tracer : public juce::AudioProcessorListener
{
  public:
    explicit Tracer(nurvo::NurvoProcessor& owner) : processor(owner) {}

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        std::cout << "gesture-begin " << idOf(index) << std::endl;
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        std::cout << "gesture-end " << idOf(index) << std::endl;
    }

    void poll()
    {
        const auto& steps = processor.editSession.undoStack;
        const std::string top = steps.empty() ? "" : steps.back().label;
        if (steps.size() == shownCount && top == shownTop)
            return;
        shownCount = steps.size();
        shownTop = top;
        std::cout << "undo " << shownCount << " " << top << std::endl;
    }

  private:
    std::string idOf(int index) const
    {
        const auto& all = processor.getParameters();
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(all[index]))
            return ranged->getParameterID().toStdString();
        return std::to_string(index);
    }

    nurvo::NurvoProcessor& processor;
    std::size_t shownCount = 0;
    std::string shownTop;
};

class StopWatcher : public juce::Timer
{
  public:
    Tracer* tracer = nullptr;

    void timerCallback() override
    {
        if (tracer != nullptr)
            tracer->poll();
        if (stopRequested.load())
            juce::MessageManager::getInstance()->stopDispatchLoop();
    }
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
    {
        std::cerr << "usage: nurvo-editor-harness [--state idle|reading|analysing|ready|failed-download] "
                     "[--mode multi|single] [--lanes 12,0s,30] [--notes N] [--width N] [--seconds S] "
                     "[--adjust-on-load on|off] [--trace on|off] [--text-size default|large|xlarge] "
                     "[--capture armed|recording] [--drop FILE]\n";
        return 2;
    }
    const juce::File scratch = useScratchUserFolders();
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    // Without a window manager the framework asks for atoms that do not exist; Xlib's default handler
    // would end the process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        // The options file lives in the scratch folders, so this changes nothing of the user's.
        nurvo::options::setAdjustOnLoad(options.adjustOnLoad);
        auto processor = std::make_unique<nurvo::NurvoProcessor>();
        auto runner = std::make_shared<ScriptedRunner::Shared>();
        processor->session.setRunner(std::make_unique<ScriptedRunner>(runner));
        processor->setSplitMode(options.mode == "single" ? 1 : 0);
        if (options.width > 0)
            processor->editorWidth.store(options.width);
        StalledFile stalled;
        bringSessionTo(*processor, *runner, options, scratch, stalled);
        if (!options.capture.empty())
            startCapture(*processor, options.capture == "recording");

        std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
        if (editor == nullptr)
            result = 1;
        else
        {
            editor->setTopLeftPosition(0, 0);
            editor->addToDesktop(0);
            editor->setVisible(true);
            // The window a person works in has the keyboard focus; popup menus close at once without it.
            editor->toFront(true);
            // After the editor read the stored settings; its next tick lays out for the new size.
            if (options.textSize >= 0)
                zv::settings::setTextSize(options.textSize);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
            const juce::Point<int> origin = editor->getScreenPosition();
            std::cout << "editor-origin " << origin.x << " " << origin.y << "\n"
                      << "editor-size " << editor->getWidth() << " " << editor->getHeight() << "\n"
                      << "user-folders " << scratch.getFullPathName() << "\n"
                      << "temp-folder " << processor->tempFolder().getFullPathName() << std::endl;

            Tracer tracer(*processor);
            StopWatcher watcher;
            if (options.trace)
            {
                processor->addListener(&tracer);
                watcher.tracer = &tracer;
            }
            auto* target = dynamic_cast<juce::FileDragAndDropTarget*>(editor.get());
            if (target != nullptr && !options.drop.empty())
                target->filesDropped({juce::String(options.drop)}, 10, 10);
            watcher.startTimer(50);
            juce::MessageManager::getInstance()->runDispatchLoop();
            watcher.stopTimer();
            processor->removeListener(&tracer);
            processor->editorBeingDeleted(editor.get());
            editor.reset();
        }
        stalled.release();
        processor.reset();
    }
    scratch.deleteRecursively(false);
    return result;
}
