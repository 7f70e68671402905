#pragma once

// One way to run the built nurvo-worker's Engine 1.0 flow on synthesized audio with the generated
// development set or one of its forcing profiles, shared by the flow's end-to-end tests.

#include "engine/analysis/AnalysisFile.h"
#include "testing/ScratchFolder.h"
#include "testing/TestMelody.h"
#include "worker/Wav.h"
#include "worker/tests/support/WorkerProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace nurvo::test
{

namespace fs = std::filesystem;

inline const fs::path devEngine = NURVO_DEV_ENGINE_DIR;
inline const fs::path devSet = devEngine / "engine1";

inline fs::path profile(const std::string& name)
{
    return devEngine / "engine1-profiles" / name;
}

class Engine1Flow : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        output = (scratch / "result.nurvoan").string();
        errors = scratch / "stderr.txt";
    }

    // 44.1 kHz stereo float, as the plug-in writes its input.
    std::string audioFile(const std::vector<testing::Tone>& tones, double seconds = testing::melodySeconds)
    {
        const auto audio = testing::renderTones(tones, seconds, 44100.0);
        const fs::path path = scratch / ("input" + std::to_string(files++) + ".wav");
        writeWav(path, 44100, {audio.data(), audio.data()}, audio.size());
        return path.string();
    }

    WorkerResult run(const std::string& input, const fs::path& folder, bool cpu = true, int threads = 2)
    {
        std::vector<std::string> arguments{
            "--in",         input,           "--out",     output,
            "--note-model", folder.string(), "--threads", std::to_string(threads),
            "--single",     "--engine1"};
        if (cpu)
            arguments.insert(arguments.end(), {"--engine1-provider", "cpu"});
        return runWorkerProgram(arguments, errors, program);
    }

    // How often the worker restarted itself for its heap settings in the last run, by its own line.
    int heapRestarts() const
    {
        const std::string text = standardError();
        int count = 0;
        for (auto at = text.find("heap: restarted once"); at != std::string::npos;
             at = text.find("heap: restarted once", at + 1))
            ++count;
        return count;
    }

    Analysis result() const { return loadAnalysis(fs::path(output)); }

    // The analysis file as it is on disk.
    std::string outputBytes() const
    {
        std::ifstream in(output, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::vector<NoteEvent> accepted() const
    {
        const auto analysis = result();
        const auto& single = analysis.parts[1].c11.single;
        return single ? single->accepted : std::vector<NoteEvent>{};
    }

    std::string standardError() const
    {
        std::ifstream in(errors);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool partFileLeft() const { return fs::exists(output + ".part"); }

    testing::ScratchFolder scratch{"nurvo-engine1-flow-"};
    std::string program; // empty: the built worker
    std::string output;
    fs::path errors;
    int files = 0;
};

inline std::vector<int> pitchesOf(const std::vector<NoteEvent>& notes)
{
    std::vector<int> pitches;
    for (const auto& note : notes)
        pitches.push_back(note.pitch);
    return pitches;
}

} // namespace nurvo::test
