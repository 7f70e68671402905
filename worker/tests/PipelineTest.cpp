/*
 * Runs analyse on short rendered mixes, in Single and in Multi mode, and checks the three parts,
 * the progress, the written stems and the errors. In Multi mode the mix is split into stems, parts
 * that are too quiet are marked silent and the others go through the note model. A Recorder keeps
 * the progress calls, so the tests can check both stages and their order. Files are written only
 * to a scratch folder that the fixture makes and removes for each test.
 */
#include "worker/Pipeline.h"

#include "engine/analysis/Errors.h"
#include "stems/Separator.h"
#include "worker/Wav.h"
#include "worker/tests/support/TestAudio.h"

#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace nurvo
{
namespace
{

namespace fs = std::filesystem;

const std::string devEngine = NURVO_DEV_ENGINE_DIR;

struct ProgressCall
{
    Stage stage;
    float fraction;
};

// Keeps progress calls in the order they came. The callback holds a pointer to the recorder, which
// must stay in place and outlive the run.
struct Recorder
{
    std::vector<ProgressCall> calls;
    StageProgress callback()
    {
        return [this](Stage stage, float fraction) { calls.push_back({stage, fraction}); };
    }
    std::vector<float> fractions(Stage stage) const
    {
        std::vector<float> values;
        for (const ProgressCall& call : calls)
            if (call.stage == stage)
                values.push_back(call.fraction);
        return values;
    }
};

class Pipeline : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = nurvo::testing::createScratchFolder("nurvo-pipeline-");
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(Pipeline, QuietSingleMixLoadsNoModelAndStillReportsProgress)
{
    // The note-model folder holds an unloadable "c11.onnx": loading any model would throw.
    std::ofstream(folder / "c11.onnx") << "not a model";
    const std::vector<float> quiet = test::toneMix({{60, 0.0, 3.0, 0.001}}, 3.0, 44100); // -63 dB
    // The second pass gives a valid pointer with a count of 0, which must end the same way and
    // give 0 seconds.
    for (const std::size_t frames : {quiet.size(), std::size_t{0}})
    {
        PipelineOptions options;
        options.noteModel = folder;
        options.single = true;
        Recorder progress;
        const Analysis analysis = analyse(quiet.data(), quiet.data(), frames, options, progress.callback(), {});
        EXPECT_EQ(analysis.model, 1) << "c11.onnx decides the kind even when nothing is analysed";
        EXPECT_DOUBLE_EQ(analysis.seconds, static_cast<double>(frames) / 44100.0);
        for (int part = 0; part < 3; ++part)
        {
            EXPECT_TRUE(analysis.parts[part].silent);
            EXPECT_EQ(analysis.parts[part].partId, part);
        }
        EXPECT_EQ(progress.fractions(Stage::splitting), std::vector<float>{1.0f});
        EXPECT_EQ(progress.fractions(Stage::findingNotes), (std::vector<float>{0.0f, 1.0f}));
    }
}

TEST_F(Pipeline, TheMixIsNotReadOnceItsOwnerIsToldItMayGo)
{
    // A vocal-band tone and a bass tone. The owner spoils the mix when told: the analysis stays the same.
    const std::vector<float> tones = test::toneMix({{69, 0.2, 2.8}, {38, 0.2, 2.8}}, 3.0, 44100);
    for (const bool single : {true, false})
    {
        SCOPED_TRACE(single ? "Single" : "Multi");
        PipelineOptions options;
        options.stemModel = devEngine + "/stems.onnx";
        options.noteModel = devEngine + "/classic/note";
        options.threads = 2;
        options.single = single;
        // Fresh copies for each mode, because the callback of the previous pass filled them with
        // NaN.
        std::vector<float> left = tones, right = tones;
        // The reference is made first, while the buffers still hold the mix, and without being
        // told that they may go.
        const Analysis kept = analyse(left.data(), right.data(), left.size(), options, {}, {});

        Recorder progress;
        int calls = 0;
        std::size_t callsBefore = 0;
        const Analysis released = analyse(
            left.data(), right.data(), left.size(), options, progress.callback(), {},
            [&]
            {
                // Remembers how many progress calls came before, which places the release between
                // the two stages in the checks below.
                ++calls;
                callsBefore = progress.calls.size();
                // NaN spreads through arithmetic and equals nothing, so a later use of the mix
                // would upset the comparisons with the reference.
                std::fill(left.begin(), left.end(), std::nanf(""));
                std::fill(right.begin(), right.end(), std::nanf(""));
            });
        EXPECT_EQ(calls, 1);
        // A call must follow the release, or the index callsBefore would be past the end.
        ASSERT_LT(callsBefore, progress.calls.size());
        EXPECT_EQ(progress.calls[callsBefore - 1].stage, Stage::splitting);
        EXPECT_EQ(progress.calls[callsBefore - 1].fraction, 1.0f);
        EXPECT_EQ(progress.calls[callsBefore].stage, Stage::findingNotes);
        for (int part = 0; part < 3; ++part)
        {
            SCOPED_TRACE(part);
            EXPECT_EQ(released.parts[part].silent, kept.parts[part].silent);
            EXPECT_EQ(released.parts[part].rms, kept.parts[part].rms);
            EXPECT_EQ(released.parts[part].note, kept.parts[part].note);
            EXPECT_EQ(released.parts[part].onset, kept.parts[part].onset);
        }
        // Without an audible part that has a filled note map, the comparisons above could pass on
        // empty maps.
        EXPECT_TRUE(std::any_of(kept.parts.begin(), kept.parts.end(),
                                [](const PartAnalysis& part) { return !part.silent && !part.note.empty(); }));
    }
}

TEST_F(Pipeline, MultiModeSkipsAbsentStemsAndSharesProgressAmongThePresentOnes)
{
    // A vocal-band tone and a bass tone; nothing above 4 kHz, so the Music part is absent.
    const std::vector<float> mix = test::toneMix({{69, 0.2, 2.8}, {38, 0.2, 2.8}}, 3.0, 44100);
    // The right channel is quieter than the left, so swapped or merged channels would show in the
    // written files.
    std::vector<float> right(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i)
        right[i] = 0.8f * mix[i];
    PipelineOptions options;
    options.stemModel = devEngine + "/stems.onnx";
    options.noteModel = devEngine + "/classic/note";
    options.threads = 1;
    options.writeStems = true;
    // Neither folder exists yet, so the run has to create both levels.
    options.stemsDir = folder / "new" / "stems";
    Recorder progress;
    const Analysis analysis = analyse(mix.data(), right.data(), mix.size(), options, progress.callback(), {});
    EXPECT_EQ(analysis.model, 0);
    EXPECT_FALSE(analysis.parts[0].silent);
    EXPECT_TRUE(analysis.parts[1].silent);
    EXPECT_FALSE(analysis.parts[2].silent);
    EXPECT_GT(analysis.parts[0].frames, 0u);
    EXPECT_EQ(analysis.parts[1].frames, 0u);
    EXPECT_LT(analysis.parts[1].rms, -50.0f) << "the level is stored even for an absent part";
    // The files hold the separator's stems as they are.
    zv::stems::Separator separator({options.stemModel, 1});
    // Separated again from the same mix, with one thread as in the run above, because the files
    // are compared sample for sample without tolerance.
    const zv::stems::Stems stems = separator.separate(mix.data(), right.data(), mix.size(), {}, {});
    // All four stems are written, that of the absent Music part included, though only three parts
    // are analysed. music.wav holds the stem that the separator calls other.
    const std::pair<const char*, int> files[] = {{"vocals.wav", zv::stems::vocals},
                                                 {"music.wav", zv::stems::other},
                                                 {"bass.wav", zv::stems::bass},
                                                 {"drums.wav", zv::stems::drums}};
    for (const auto& [name, stem] : files)
    {
        SCOPED_TRACE(name);
        const WavData file = readWav(options.stemsDir / name);
        ASSERT_EQ(file.channels.size(), 2u);
        EXPECT_EQ(file.channels[0], stems.stems[static_cast<std::size_t>(stem)].left);
        EXPECT_EQ(file.channels[1], stems.stems[static_cast<std::size_t>(stem)].right);
    }

    const std::vector<float> splitting = progress.fractions(Stage::splitting);
    ASSERT_FALSE(splitting.empty());
    EXPECT_EQ(splitting.front(), 0.0f);
    const std::vector<float> finding = progress.fractions(Stage::findingNotes);
    ASSERT_GE(finding.size(), 4u);
    EXPECT_EQ(finding.front(), 0.0f);
    EXPECT_EQ(finding.back(), 1.0f);
    // Two present parts: the first ends at one half, and the fraction never falls back.
    EXPECT_NE(std::find(finding.begin(), finding.end(), 0.5f), finding.end());
    EXPECT_TRUE(std::is_sorted(finding.begin(), finding.end()));
}

TEST_F(Pipeline, FailuresBecomeTheWorkersErrorKinds)
{
    const std::vector<float> mix = test::toneMix({{69, 0.2, 1.8}}, 2.0, 44100);
    PipelineOptions options;
    // The scratch folder is new, so this path names no file, and the failure must come out as a
    // ModelError.
    options.stemModel = folder / "missing.onnx";
    options.noteModel = devEngine + "/classic/note";
    EXPECT_THROW(analyse(mix.data(), mix.data(), mix.size(), options, {}, {}), ModelError);

    // With a stem model that loads, the cancel test is what ends the run, first in Multi mode and
    // then in Single mode.
    options.stemModel = devEngine + "/stems.onnx";
    const CancelTest cancelled = [] { return true; };
    EXPECT_THROW(analyse(mix.data(), mix.data(), mix.size(), options, {}, cancelled), Cancelled);
    options.single = true;
    EXPECT_THROW(analyse(mix.data(), mix.data(), mix.size(), options, {}, cancelled), Cancelled);

    // A stems folder that cannot be created ends the run with a file-system error.
    options.single = false;
    options.writeStems = true;
    // A plain file where a parent folder is needed makes creating the stems folder fail.
    std::ofstream(folder / "file") << "";
    options.stemsDir = folder / "file" / "stems";
    try
    {
        analyse(mix.data(), mix.data(), mix.size(), options, {}, {});
        ADD_FAILURE() << "no error";
    }
    catch (const fs::filesystem_error& error)
    {
        // Position 0 means that the message begins with the name of the failing call; the text
        // after it is left open.
        EXPECT_EQ(std::string(error.what()).rfind("create_directories", 0), 0u) << error.what();
    }
}

} // namespace
} // namespace nurvo
