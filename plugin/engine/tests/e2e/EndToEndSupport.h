/*
 * Runs whole analyses for the end-to-end tests and looks at what they leave on disk. A test picks
 * an engine, builds a bed from it, checks ready(), writes a tone file and calls analyse() or
 * changeSettings(), which wait on session snapshots or on the link's store until a result is in.
 * The bed points the XDG folders into one temporary folder before it creates the session and link.
 * The lane settings are shared between bed and link under one mutex.
 */
#pragma once

// A session with an engine link and a worker runner in private folders, and the ways to watch it.
#include "plugin/engine/AnalysisLog.h"
#include "plugin/engine/AnalysisStore.h"
#include "plugin/engine/EngineLink.h"
#include "plugin/engine/Session.h"

#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"
#include "testing/MidiPitch.h"
#include "testing/WavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nurvo::testing
{

using Clock = std::chrono::steady_clock;

// Which engine a test bed runs: a generated development engine, or that engine with the scripted
// stand-in in place of nurvo-worker.
struct EngineChoice
{
    juce::File folder;
    std::string fakeBehaviour; // empty: the real worker
    // Called after the bed has filled in its own folders, so it can override them, and before the
    // check that nurvo-worker exists.
    std::function<void(engine::EngineOptions&)> configure; // may be empty
};

inline EngineChoice c11EngineFolder()
{
    return {juce::File(NURVO_DEV_ENGINE_DIR), {}};
}

inline EngineChoice classicEngineFolder()
{
    return {juce::File(NURVO_DEV_ENGINE_DIR).getChildFile("classic"), {}};
}

inline EngineChoice fakeEngineFolder(const char* behaviour)
{
    return {juce::File(NURVO_DEV_ENGINE_DIR), behaviour};
}

enum class AnalysisKind
{
    Multi,
    SingleClassic,
    SingleClassicFresh, // the cache is not consulted
    SingleEngine1,
};

// Times are seconds from the start of the file; the frame at `end` is no longer part of the tone.
struct ToneSpan
{
    int pitch;
    double start;
    double end;
};

// Compares pitch alone, wherever the note lies in time; a lane without notes gives false.
inline bool hasPitch(const Lane& lane, int pitch)
{
    for (const auto& note : lane.notes)
        if (note.pitch == pitch)
            return true;
    return false;
}

// The snapshots one analysis went through.
struct Trace
{
    // Taken after the session went idle, so it can be newer than the snapshot that ended the wait.
    SnapshotPtr last;
    bool sawProgress = false;
};

class TestBed
{
public:
    // The initialisers use `temp`, which works because it is declared before them. The environment
    // has to be in place before recreate() builds the session and link at the end.
    explicit TestBed(const EngineChoice& choice)
        : data("XDG_DATA_HOME", (temp / "data").getFullPathName().toRawUTF8()),
          runtime("XDG_RUNTIME_DIR", runtimeFolder().getFullPathName().toRawUTF8()),
          cacheHome("XDG_CACHE_HOME", (temp / "cache-home").getFullPathName().toRawUTF8()),
          custom("NURVO_MODELS_DIR", nullptr),
          mode("NURVO_FAKE_WORKER_MODE", choice.fakeBehaviour.empty() ? nullptr : choice.fakeBehaviour.c_str())
    {
        options.engineFolder = choice.fakeBehaviour.empty() ? choice.folder : fakeEngine(choice.folder);
        options.cacheFolder = temp / "cache";
        options.modelPlaces = engine::ModelPlaces{{}, {}, temp / "models"};
        if (choice.configure)
            choice.configure(options);
        // Without a worker no session is made: ready() stays false and why() names the folder, so
        // a test must ask ready() before it uses the session.
        if (!options.engineFolder.getChildFile("nurvo-worker").existsAsFile())
        {
            reason = "nurvo-worker is not in " + options.engineFolder.getFullPathName().toStdString();
            return;
        }
        recreate();
    }

    // A new session and link over the same folders, as after reopening a saved project.
    void recreate()
    {
        // The old pair goes first, so two sessions are not open on the same folders. The lane
        // settings belong to the bed and carry over to the new link.
        destroySession();
        session = std::make_unique<Session>();
        link = std::make_unique<engine::EngineLink>(
            *session,
            [this] {
                // Copies the settings under the mutex that changeSettings() writes under, so a
                // reader on another thread cannot see them half changed.
                std::lock_guard lock(settingsMutex);
                return settings;
            },
            options);
    }

    ~TestBed() { destroySession(); }

    bool ready() const { return session != nullptr; }
    const std::string& why() const { return reason; }

    void destroySession()
    {
        // The link was built with a reference to the session, so it has to go first. Calling this
        // again with both gone does nothing.
        link.reset();
        session.reset();
    }

    // Tones are added to the buffer, so overlapping ones mix; each peaks at 0.25, so four at once
    // stay within 1.0. `start` must not be negative, because only the end is clamped to the
    // buffer.
    juce::File writeTones(const char* name, double seconds, const std::vector<ToneSpan>& tones)
    {
        constexpr double rate = 44100.0;
        const int frames = static_cast<int>(seconds * rate);
        juce::AudioBuffer<float> buffer(2, frames);
        buffer.clear();
        for (const auto& tone : tones)
        {
            const double frequency = nurvo::testing::midiFrequency(tone.pitch);
            const int first = static_cast<int>(tone.start * rate);
            const int last = std::min(frames, static_cast<int>(tone.end * rate));
            for (int i = first; i < last; ++i)
            {
                const double t = (i - first) / rate;
                // Ramps the tone in and out over 5 ms, about 220 frames, to avoid clicks at its
                // edges. Frame 110 of a tone has t = 0.0025 s and a factor of about 0.5. A tone
                // shorter than 10 ms does not reach full level.
                const double fade = std::min({1.0, t / 0.005, (last - i) / rate / 0.005});
                const auto value = static_cast<float>(0.25 * fade * std::sin(2.0 * M_PI * frequency * t));
                buffer.addSample(0, i, value);
                buffer.addSample(1, i, value);
            }
        }
        const auto file = temp / name;
        nurvo::testing::writeWavFile(file, buffer, rate, 32);
        return file;
    }

    void startAnalysis(const juce::File& file, AnalysisKind kind)
    {
        // Turns the kind into the session's flags: SingleEngine1 gives single without classic,
        // both classic kinds give single and classic, and Multi gives neither.
        const bool single = kind != AnalysisKind::Multi;
        const bool classic = single && kind != AnalysisKind::SingleEngine1;
        session->analyseFile(file, 120.0, single, classic, kind == AnalysisKind::SingleClassicFresh, {});
    }

    Trace analyse(const juce::File& file, AnalysisKind kind)
    {
        // The snapshot is taken before the start, so no change can slip by between starting and
        // waiting. There is no deadline: an analysis that neither succeeds nor fails blocks the
        // test.
        auto seen = session->snapshot();
        const auto before = seen->serial;
        startAnalysis(file, kind);
        Trace trace;
        for (;;)
        {
            seen = session->waitForChange(seen);
            if (seen->status == SessionStatus::Analysing && (seen->splitProgress > 0.0f || seen->notesProgress > 0.0f))
                trace.sawProgress = true;
            // The serial check keeps a Ready or Failed left by an earlier analysis from ending the
            // wait.
            if (seen->serial > before && (seen->status == SessionStatus::Ready || seen->status == SessionStatus::Failed))
                break;
        }
        session->waitUntilIdle();
        trace.last = session->snapshot();
        return trace;
    }

    // Changes the lane settings and returns the ready snapshot decoded with them (null after 30 s).
    SnapshotPtr changeSettings(const std::function<void(engine::LaneSettings&)>& change, const SnapshotPtr& previous)
    {
        // The clock starts before the change, so lastChangeMs covers the whole way from the change
        // to the stored lanes.
        const auto changed = Clock::now();
        engine::LaneSettings wanted;
        {
            std::lock_guard lock(settingsMutex);
            change(settings);
            // A copy to compare with, so the mutex is not held during the wait.
            wanted = settings;
        }
        const auto file = session->file();
        const auto deadline = changed + std::chrono::seconds(30);
        while (Clock::now() < deadline)
        {
            // The store takes the settings once the session has accepted the lanes decoded with them.
            const auto entry = link->store()->find(file, previous->single);
            // An entry decoded with the earlier settings may still be in the store, so finding one
            // is not enough; its settings must match.
            if (entry && engine::sameSettings(entry->settings, wanted))
            {
                lastChangeMs = std::chrono::duration<double, std::milli>(Clock::now() - changed).count();
                const auto now = session->snapshot();
                // Null also when no snapshot newer than `previous` exists, as can happen when the
                // change left the settings as they were.
                return now->serial > previous->serial ? now : nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return nullptr;
    }

    // The first child process of this test (the worker), or 0 after 60 s.
    static pid_t waitForWorker()
    {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline)
        {
            // Linux lists children under the thread that started them, so each thread of this
            // process is searched. The file holds ids separated by spaces: "1234 1240" gives 1234.
            for (const auto& task : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
            {
                const auto children = task.getChildFile("children").loadFileAsString().trim();
                if (children.isNotEmpty())
                    return static_cast<pid_t>(children.upToFirstOccurrenceOf(" ", false, false).getIntValue());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return 0;
    }

    // Seconds from `since` until the process has ended (a zombie counts as ended).
    static double waitForProcessGone(pid_t pid, Clock::time_point since)
    {
        const auto stat = "/proc/" + std::to_string(pid) + "/stat";
        for (;;)
        {
            std::ifstream file(stat);
            std::string line;
            if (!std::getline(file, line))
                break;
            // The program name stands in parentheses and may itself contain spaces or parentheses,
            // so the last one is the safe mark. In "1234 (nurvo-worker) Z 1" the state letter is
            // two places after it.
            const auto close = line.rfind(')');
            if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z')
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::chrono::duration<double>(Clock::now() - since).count();
    }

    juce::File workFolder() const
    {
        // With no work folder yet, the result is a path that does not exist, so callers can list
        // it and find nothing.
        const auto found = workFolderPlace().findChildFiles(juce::File::findDirectories, false, "nurvo-jobs-*");
        return found.isEmpty() ? workFolderPlace().getChildFile("nurvo-jobs-none") : found.getFirst();
    }

    // Where the runner makes its work folder: on disk in the user's cache folder.
    juce::File workFolderPlace() const
    {
        return (temp / "cache-home").getChildFile("Zorvane Sound/Nurvo/jobs");
    }

    // The RAM-backed runtime folder, which large work files stay out of.
    bool runtimeFolderIsEmpty() const
    {
        return runtimeFolder().getNumberOfChildFiles(juce::File::findFilesAndDirectories) == 0;
    }

    bool workFolderIsEmpty() const
    {
        const auto folder = workFolder();
        // A folder that was removed, or not made yet, counts as empty.
        return !folder.exists() || folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories) == 0;
    }

    // Waits up to 30 s for a file of the work folder whose name ends in `ending`.
    bool waitForWorkFile(const char* ending) const
    {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline)
        {
            // The folder is looked up again each round, since it may appear only after the wait
            // has begun.
            for (const auto& file : workFolder().findChildFiles(juce::File::findFiles, false))
                if (file.getFileName().endsWith(ending))
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    bool cacheIsEmpty() const
    {
        return options.cacheFolder.findChildFiles(juce::File::findFiles, false, "*.nurvoan").isEmpty();
    }

    juce::String log() const { return engine::analysisLogFile().loadFileAsString(); }

    // Declared first because the members below take their paths from it; it is therefore destroyed
    // last.
    TempFolder temp;
    ScopedEnvironment data, runtime, cacheHome, custom, mode;
    engine::EngineOptions options;
    // Guards `settings`, which the link reads through its callback.
    std::mutex settingsMutex;
    engine::LaneSettings settings;
    std::unique_ptr<Session> session;
    std::unique_ptr<engine::EngineLink> link; // destroyed before the session
    // Milliseconds taken by the last change that reached the store; a timeout leaves the earlier
    // value.
    double lastChangeMs = 0.0;

private:
    juce::File runtimeFolder() const
    {
        // Creates the folder as well, so XDG_RUNTIME_DIR names an existing folder from the start.
        const auto folder = temp / "runtime";
        folder.createDirectory();
        return folder;
    }

    // The development engine's files with the scripted stand-in as its worker.
    juce::File fakeEngine(const juce::File& real) const
    {
        // Links to the real model files instead of copying them. The note folder must exist before
        // the link inside it is made.
        const auto folder = temp / "fake-engine";
        folder.getChildFile("note").createDirectory();
        for (const char* name : {"engine.json", "stems.onnx", "note/c11.onnx"})
            real.getChildFile(name).createSymbolicLink(folder.getChildFile(name), true);
        juce::File(NURVO_FAKE_WORKER).createSymbolicLink(folder.getChildFile("nurvo-worker"), true);
        return folder;
    }

    std::string reason;
};

} // namespace nurvo::testing
