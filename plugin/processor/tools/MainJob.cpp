// nurvo-main-job: the product's main road without a window. A real processor analyses an audio file (or a
// synthesized example mix) through its engine link, the lanes are decoded with the default settings, and the
// MIDI files that the lanes' drag-out hands over (one per lane with notes, and the all-lanes file) are
// written into a results folder.
//
//   nurvo-main-job [--engine FOLDER] [--out FOLDER] [--single] [FILE]
//
// The processor's per-user folders (options, analysis cache, logs) are a scratch folder that is removed at the
// end, so that a run starts from the settings of a fresh installation. Models are the exception: they are
// looked for (and fetched to) where the product keeps them, NURVO_MODELS_DIR, the machine's models folders and
// the user's own, so that a run against an installed engine finds the models installed with it.
#include "plugin/engine/AudioSources.h"
#include "plugin/engine/ModelStore.h"
#include "plugin/processor/MidiExport.h"
#include "plugin/processor/NurvoProcessor.h"
#include "plugin/processor/tools/ExampleMix.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace
{

using nurvo::NurvoProcessor;
using nurvo::SessionSnapshot;
using nurvo::SessionStatus;
using nurvo::SnapshotPtr;

constexpr int exitFailed = 1;
constexpr int exitUsage = 2;
constexpr int exitInterrupted = 130;

// How long the engine link may take to decode the lanes again after the note style has been applied.
constexpr auto settleTime = std::chrono::seconds(60);
constexpr auto pollInterval = std::chrono::milliseconds(10);

std::atomic<bool> interrupted{false};

extern "C" void onSignal(int)
{
    interrupted.store(true);
}

const char* const usage = "usage: nurvo-main-job [--engine FOLDER] [--out FOLDER] [--single] [FILE]\n"
                          "  FILE      a wav, aif, aiff, flac, mp3, m4a or ogg file; without one, an example mix\n"
                          "            is synthesized into the results folder\n"
                          "  --engine  the engine folder (default: the standard engine folders)\n"
                          "  --out     the results folder for the MIDI files (default: the current folder)\n"
                          "  --single  analyse one instrument with Nurvo Engine 1.0 instead of splitting the mix\n";

struct Arguments
{
    std::optional<juce::File> engine;
    juce::File out = juce::File::getCurrentWorkingDirectory();
    bool single = false;
    std::optional<juce::File> input;
};

juce::File fromCommandLine(const char* text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(text));
}

// The arguments, or none after a usage error has been printed. A later --out or --engine wins.
std::optional<Arguments> parseArguments(int argc, char** argv, bool& help)
{
    Arguments arguments;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (!optionsEnded && argument.rfind("--", 0) == 0)
        {
            if (argument == "--")
                optionsEnded = true;
            else if (argument == "--help")
                help = true;
            else if (argument == "--single")
                arguments.single = true;
            else if ((argument == "--engine" || argument == "--out") && i + 1 < argc && argv[i + 1][0] != '\0')
                (argument == "--engine" ? arguments.engine.emplace() : arguments.out) = fromCommandLine(argv[++i]);
            else
            {
                std::cerr << "nurvo-main-job: unknown option or missing value: " << argument << "\n" << usage;
                return std::nullopt;
            }
            continue;
        }
        if (arguments.input)
        {
            std::cerr << "nurvo-main-job: one audio file at a time\n" << usage;
            return std::nullopt;
        }
        arguments.input = fromCommandLine(argv[i]);
    }
    return arguments;
}

// A private folder that stands in for the user's per-user folders, removed with its contents.
class ScratchHome
{
public:
    ScratchHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "nurvo-main-job-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        folder = pattern;
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        {
            const auto child = folder / name;
            std::error_code error;
            std::filesystem::create_directory(child, error);
            std::filesystem::permissions(child, std::filesystem::perms::owner_all, error);
            ::setenv(name, child.c_str(), 1);
        }
    }

    ~ScratchHome()
    {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }

    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    bool made() const { return !folder.empty(); }

private:
    std::filesystem::path folder;
};

// Marks the example files that the main job writes, so that it never replaces a file of the user's own.
const char* const exampleMark = "Nurvo main job example mix";

// True when the file is missing or is an example that an earlier run wrote.
bool mayWriteExample(const juce::File& file)
{
    if (!file.exists())
        return true;
    return nurvo::wavDescription(file) == exampleMark;
}

// Writes the example mix as a 32-bit float stereo WAV file, through a temporary file.
bool writeExample(const juce::File& file)
{
    const auto buffer = nurvo::mainjob::renderExampleMix();
    juce::TemporaryFile temporary(file, juce::TemporaryFile::useHiddenFile);
    {
        auto stream = std::make_unique<juce::FileOutputStream>(temporary.getFile());
        if (stream->failedToOpen())
            return false;
        juce::StringPairArray metadata;
        metadata.set(juce::WavAudioFormat::bwavDescription, exampleMark);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), nurvo::mainjob::exampleSampleRate, 2, 32, metadata, 0));
        if (writer == nullptr)
            return false;
        stream.release();
        if (!writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples()) || !writer->flush())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

const char* partName(int part)
{
    return part == 0 ? "Vocals" : part == 1 ? "Music" : "Bass";
}

// Prints a line whenever the analysis reaches another tenth of a stage.
class ProgressPrinter
{
public:
    void show(const SessionSnapshot& snapshot)
    {
        if (snapshot.status != SessionStatus::Analysing)
            return;
        if (snapshot.downloadFraction >= 0.0f)
        {
            step("Downloading the engine files", snapshot.downloadFraction, download);
            return;
        }
        if (!snapshot.single)
            step("Splitting the mix", snapshot.splitProgress, split);
        if (snapshot.single || snapshot.splitProgress >= 1.0f)
            step("Finding notes", snapshot.notesProgress, notes);
    }

private:
    static void step(const char* stage, float fraction, int& lastTenth)
    {
        const int tenth = static_cast<int>(fraction * 10.0f);
        if (tenth <= lastTenth)
            return;
        lastTenth = tenth;
        std::cout << stage << ": " << tenth * 10 << " %" << std::endl;
    }

    int download = -1;
    int split = -1;
    int notes = -1;
};

// Follows the session as the editor's tick does: every new snapshot is handed to the processor, which
// passes it to the edit session and applies the note style to the first finished analysis of a new file.
class SnapshotFollower
{
public:
    explicit SnapshotFollower(NurvoProcessor& processor) : processor(processor) {}

    SnapshotPtr poll()
    {
        auto current = processor.session.snapshot();
        if (current != nullptr && current != adopted)
        {
            adopted = current;
            processor.adoptSnapshot(current);
        }
        return current;
    }

    bool isAdopted(const SnapshotPtr& snapshot) const { return snapshot == adopted; }

private:
    NurvoProcessor& processor;
    SnapshotPtr adopted;
};

// Waits for the analysis that the load started to come to rest; none when interrupted.
SnapshotPtr waitForResult(NurvoProcessor& processor, SnapshotFollower& follower, std::uint64_t after)
{
    ProgressPrinter progress;
    while (!interrupted.load())
    {
        const auto current = follower.poll();
        if (current != nullptr)
        {
            progress.show(*current);
            if (current->serial > after && (current->status == SessionStatus::Ready || current->status == SessionStatus::Failed)
                && !processor.session.isBusy())
                return current;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    return nullptr;
}

// Waits until the lanes shown are decoded with the settings in effect (the note style may have changed
// them); false when that does not happen in time or the run is interrupted.
bool waitForSettledLanes(NurvoProcessor& processor, SnapshotFollower& follower)
{
    const auto deadline = std::chrono::steady_clock::now() + settleTime;
    while (!interrupted.load() && std::chrono::steady_clock::now() < deadline)
    {
        follower.poll();
        if (processor.lanesFollowSettings() && follower.isAdopted(processor.session.snapshot()))
            return true;
        std::this_thread::sleep_for(pollInterval);
    }
    return false;
}

juce::String parameterText(NurvoProcessor& processor, const char* id)
{
    auto* parameter = processor.parameters.getParameter(id);
    return parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String("?");
}

std::string notesText(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " note" : " notes");
}

// Writes the drag-out files of the view snapshot into the folder and says what went where. Files of the same
// source that this run does not write (a lane that has no notes now) are removed, so that the folder holds
// exactly this result. False when a file could not be written.
bool exportLanes(const SessionSnapshot& view, const juce::File& folder)
{
    bool ok = true;
    const auto exportOne = [&](std::optional<int> part, const std::string& label, const std::string& empty) {
        const auto count = nurvo::midi::exportableNoteCount(view, part);
        const auto target = nurvo::midi::midiFileIn(folder, view, part);
        if (count == 0)
        {
            target.deleteFile();
            std::cout << label << ": " << empty << std::endl;
        }
        else if (const auto file = nurvo::midi::writeMidiFile(view, part, folder))
            std::cout << label << ": " << notesText(count) << " -> " << file->getFullPathName() << std::endl;
        else
        {
            std::cerr << "nurvo-main-job: cannot write " << target.getFullPathName() << std::endl;
            ok = false;
        }
    };
    for (const nurvo::Lane& lane : view.lanes)
        exportOne(lane.part, partName(lane.part), lane.status == nurvo::LaneStatus::Silent ? "silent" : "no notes");
    exportOne(std::nullopt, "All lanes", "no notes");
    return ok;
}

int run(const Arguments& arguments, const nurvo::engine::ModelPlaces& modelPlaces)
{
    if (!arguments.out.isDirectory() && !arguments.out.createDirectory())
    {
        std::cerr << "nurvo-main-job: cannot create the results folder " << arguments.out.getFullPathName() << std::endl;
        return exitFailed;
    }

    juce::File input;
    if (arguments.input)
    {
        input = *arguments.input;
        if (!input.existsAsFile())
        {
            std::cerr << "nurvo-main-job: no such file: " << input.getFullPathName() << std::endl;
            return exitFailed;
        }
        if (!nurvo::isSupportedAudioFile(input))
        {
            std::cerr << "nurvo-main-job: not an audio file that Nurvo opens (wav, aif, aiff, flac, mp3, m4a, ogg): "
                      << input.getFullPathName() << std::endl;
            return exitFailed;
        }
    }
    else
    {
        input = arguments.out.getChildFile(nurvo::mainjob::exampleFileName);
        if (!mayWriteExample(input))
        {
            std::cerr << "nurvo-main-job: " << input.getFullPathName()
                      << " is not an example mix of the main job and stays as it is; give the file itself or "
                         "another --out folder"
                      << std::endl;
            return exitFailed;
        }
        if (!writeExample(input))
        {
            std::cerr << "nurvo-main-job: cannot write the example mix " << input.getFullPathName() << std::endl;
            return exitFailed;
        }
        std::cout << "Example input: " << input.getFullPathName() << " (synthesized: "
                  << nurvo::mainjob::exampleDescription << ")" << std::endl;
    }

    NurvoProcessor processor;
    nurvo::engine::EngineOptions options;
    if (arguments.engine)
        options.engineFolder = *arguments.engine;
    options.modelPlaces = modelPlaces;
    processor.connectEngine(options);
    processor.setSplitMode(arguments.single ? 1 : 0);

    SnapshotFollower follower(processor);
    const auto before = follower.poll();
    if (!processor.loadFile(input, true))
    {
        std::cerr << "nurvo-main-job: the processor refused " << input.getFullPathName() << std::endl;
        return exitFailed;
    }
    std::cout << "Analysing " << input.getFileName() << " in "
              << (arguments.single ? "Single mode (Nurvo Engine 1.0)" : "Multi mode (vocals, music and bass)")
              << " with the engine in "
              << (arguments.engine ? arguments.engine->getFullPathName() : juce::String("the standard engine folders"))
              << std::endl;

    const auto result = waitForResult(processor, follower, before != nullptr ? before->serial : 0);
    if (result == nullptr)
    {
        processor.applyPendingChanges();
        std::cerr << "nurvo-main-job: interrupted" << std::endl;
        return exitInterrupted;
    }
    if (result->status == SessionStatus::Failed)
    {
        std::cerr << "nurvo-main-job: the analysis failed: " << result->error << std::endl;
        return exitFailed;
    }
    if (!waitForSettledLanes(processor, follower))
    {
        if (interrupted.load())
        {
            std::cerr << "nurvo-main-job: interrupted" << std::endl;
            return exitInterrupted;
        }
        std::cerr << "nurvo-main-job: the lanes were not decoded again with the current settings; "
                     "exporting the lanes as they are"
                  << std::endl;
    }

    // The copy that the editor shows and drags from: the session's snapshot with the edit session's lanes.
    const auto current = follower.poll();
    if (current->status != SessionStatus::Ready)
    {
        std::cerr << "nurvo-main-job: the analysis did not stay ready" << std::endl;
        return exitFailed;
    }
    auto view = *current;
    processor.editSession.fillView(view);
    std::cout << "Ready: " << juce::String(view.seconds, 1) << " s at " << juce::String(view.bpm, 1) << " BPM"
              << ", sensitivity " << parameterText(processor, "sensitivity") << ", hold "
              << parameterText(processor, "hold") << ", minimum length " << parameterText(processor, "minLength")
              << ", quantize " << parameterText(processor, "quantize") << std::endl;
    if (!exportLanes(view, arguments.out))
        return exitFailed;
    std::cout << "MIDI files: " << arguments.out.getFullPathName() << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bool help = false;
    const auto arguments = parseArguments(argc, argv, help);
    if (!arguments)
        return exitUsage;
    if (help)
    {
        std::cout << usage;
        return 0;
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    // The product's models folders, read while the environment is still the user's own.
    const auto modelPlaces = nurvo::engine::defaultModelPlaces();
    // Before anything reads the per-user folders.
    const ScratchHome home;
    if (!home.made())
    {
        std::cerr << "nurvo-main-job: cannot create a scratch folder in " << std::filesystem::temp_directory_path()
                  << std::endl;
        return exitFailed;
    }
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return run(*arguments, modelPlaces);
}
