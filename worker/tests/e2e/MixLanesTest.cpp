// Multi mode through the built nurvo-worker with the generated development engine: the parts of a mix land in
// their lanes, each without the other's notes, also where the melody's fundamentals lie in the bass register.
#include "engine/analysis/AnalysisFile.h"
#include "engine/analysis/C11Decoding.h"
#include "testing/ScratchFolder.h"
#include "testing/Tones.h"
#include "worker/Wav.h"
#include "worker/tests/support/WorkerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace nurvo
{
namespace
{

namespace fs = std::filesystem;

const fs::path devEngine = NURVO_DEV_ENGINE_DIR;

// The pitches found in each part (Vocals, Music, Bass), at the plug-in's default settings, in time order.
std::vector<std::vector<int>> lanePitches(const std::vector<float>& mix, const fs::path& folder)
{
    const fs::path input = folder / "mix.wav";
    writeWav(input, 44100, {mix.data(), mix.data()}, mix.size());
    const std::string output = (folder / "mix.nurvoan").string();
    const auto run =
        test::runWorkerProgram({"--in", input.string(), "--out", output, "--threads", "2", "--stem-model",
                                (devEngine / "stems.onnx").string(), "--note-model",
                                (devEngine / "note").string(), "--stems-dir", (folder / "stems").string()});
    EXPECT_EQ(run.exitCode, 0) << run.lastLine();
    const auto analysis = loadAnalysis(fs::path(output));
    std::vector<std::vector<int>> lanes;
    for (const auto& part : analysis.parts)
    {
        std::vector<int> pitches;
        if (!part.silent)
            for (const auto& note : decodeC11Part(part.c11, 0.84f, 0.5f, 50.0f))
                pitches.push_back(note.pitch);
        lanes.push_back(pitches);
    }
    return lanes;
}

TEST(MixLanes, AMelodyAndABassLineKeepToTheirLanes)
{
    // Piano-like tones (eight partials): G3 A3 B3 C4, three of them with fundamentals below 250 Hz, over A1
    // and E2, the bass a little quieter.
    std::vector<testing::Tone> tones;
    const int melody[] = {55, 57, 59, 60};
    for (int i = 0; i < 4; ++i)
        tones.push_back({melody[i], 0.5 + 0.75 * i, 0.7, 0.5, 8});
    tones.push_back({33, 0.5, 1.45, 0.35, 8});
    tones.push_back({40, 2.0, 1.45, 0.35, 8});
    const testing::ScratchFolder folder("nurvo-mix-lanes-");
    const auto lanes = lanePitches(testing::renderTones(tones, 4.0, 44100.0), folder.path());
    EXPECT_EQ(lanes[0], (std::vector<int>(std::begin(melody), std::end(melody)))) << "the vocals lane";
    const auto& bass = lanes[2];
    for (const int pitch : {33, 40})
        EXPECT_NE(std::find(bass.begin(), bass.end(), pitch), bass.end()) << "the bass lane lacks " << pitch;
    for (const int pitch : melody)
        EXPECT_EQ(std::find(bass.begin(), bass.end(), pitch), bass.end()) << "the bass lane has " << pitch;
    EXPECT_TRUE(lanes[1].empty()) << "the music lane has " << lanes[1].size() << " notes";
}

} // namespace
} // namespace nurvo
