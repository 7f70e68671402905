/*
 * Checks that an Analysis survives being saved and parsed, that the stored version follows its
 * content, and that malformed records are refused with an exact message. Two builders make valid
 * analyses, one with posterior maps and one with C11 maps and optional evidence; the refusal tests
 * damage such a record in one place and save it. The in-memory tests go through saveAnalysis and
 * parseAnalysis, while the fixture tests at the end go through writeAnalysis and a scratch folder.
 */
#include "worker/AnalysisWriter.h"

#include "engine/analysis/AnalysisFile.h"
#include "engine/analysis/Errors.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace nurvo
{
namespace
{

std::vector<float> randomMap(std::mt19937& random, std::uint32_t frames)
{
    // Values reach below 0 and above 1, so a clamp or rescale anywhere between save and parse
    // would break the exact comparisons.
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    // Each frame holds 88 values, so 3 frames give 264; the product is formed in size_t.
    std::vector<float> map(static_cast<std::size_t>(frames) * 88);
    for (auto& v : map)
        v = value(random);
    return map;
}

void fillC11(std::mt19937& random, C11Maps& maps, std::uint32_t frames, std::int64_t samples)
{
    maps.frames = frames;
    maps.samples = samples;
    for (auto* map : {&maps.attack, &maps.held, &maps.end, &maps.offset, &maps.attackLogit})
        *map = randomMap(random, frames);
}

// Leaves the model at its default, which is saved as version 1. The slots differ on purpose: ids
// run 2, 1, 0 against the index, so a reader that took the index for the id would be caught, and
// frames run 0, 3, 6, so slot 0 covers empty maps.
Analysis posteriorAnalysis(std::mt19937& random)
{
    Analysis analysis;
    analysis.seconds = 3.25;
    for (std::uint8_t i = 0; i < 3; ++i)
    {
        auto& part = analysis.parts[i];
        part.partId = static_cast<std::uint8_t>(2 - i);
        part.silent = i == 1;
        part.rms = -6.0f * static_cast<float>(i);
        part.frames = 3u * i;
        part.note = randomMap(random, part.frames);
        part.onset = randomMap(random, part.frames);
    }
    return analysis;
}

Analysis c11Analysis(std::mt19937& random, bool withEvidence)
{
    Analysis analysis;
    analysis.seconds = 7.5;
    analysis.model = 1;
    for (std::uint8_t i = 0; i < 3; ++i)
    {
        analysis.parts[i].partId = i;
        analysis.parts[i].rms = -1.5f;
        fillC11(random, analysis.parts[i].c11, 2u + i, 512 * (2 + i));
    }
    if (withEvidence)
    {
        // Both notes sit inside the accepted limits, pitch 108 being the highest that passes, as
        // the 109 case below shows. The opening has 4 frames for 4096 samples where the parts use
        // 512 samples a frame, so the two counts are not tied to one ratio.
        auto evidence = std::make_shared<SingleEvidence>();
        evidence->registerOffset = -12;
        evidence->accepted = {{0.1, 0.4, 60, 0.9f}, {0.2, 0.3, 108, 0.1f}};
        fillC11(random, evidence->opening, 4, 4096);
        analysis.parts[1].c11.single = evidence;
    }
    return analysis;
}

// Returns the refusal's text, or "(saved)", which matches no expected message, so a record wrongly
// accepted shows up as a plain mismatch. An exception that is not an Error passes through and
// fails the test.
std::string saveError(const Analysis& analysis)
{
    try
    {
        saveAnalysis(analysis);
    }
    catch (const Error& error)
    {
        return error.what();
    }
    return "(saved)";
}

TEST(AnalysisWriter, EveryVersionRoundTripsByteForByte)
{
    // The seed differs from run to run; the trace prints it with a failure so that the same maps
    // can be generated again.
    const auto seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::vector<std::pair<Analysis, std::uint32_t>> analyses = {
        {posteriorAnalysis(random), 1}, {c11Analysis(random, false), 2}, {c11Analysis(random, true), 3}};
    for (const auto& [analysis, version] : analyses)
    {
        const auto image = saveAnalysis(analysis);
        std::uint32_t storedVersion = 0;
        std::memcpy(&storedVersion, image.data() + 8, 4);
        EXPECT_EQ(storedVersion, version);

        const auto read = parseAnalysis(image.data(), image.size());
        // Comparing bytes covers every stored field at once, but would miss a field that the
        // writer itself drops or alters; the comparisons with the source analysis below catch that
        // for the fields they name.
        EXPECT_EQ(saveAnalysis(read), image) << "version " << version;
        for (std::size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(read.parts[i].partId, analysis.parts[i].partId);
            EXPECT_EQ(read.parts[i].silent, analysis.parts[i].silent);
            EXPECT_EQ(read.parts[i].note, analysis.parts[i].note);
            EXPECT_EQ(read.parts[i].c11.offset, analysis.parts[i].c11.offset);
        }
        if (version == 3)
        {
            // A note's value is not kept in the file: 0.9 and 0.1 went in, and both come back as
            // 80/127. The images still match because the value has no effect on the bytes.
            const auto& accepted = read.parts[1].c11.single->accepted;
            ASSERT_EQ(accepted.size(), 2u);
            EXPECT_EQ(accepted[0].value, static_cast<float>(80.0 / 127.0));
            EXPECT_EQ(accepted[1].value, static_cast<float>(80.0 / 127.0));
            EXPECT_EQ(read.parts[1].c11.single->opening.attack, analysis.parts[1].c11.single->opening.attack);
        }
    }
}

TEST(AnalysisWriter, ChoosesTheVersionFromModelAndMusicSlotEvidence)
{
    Analysis empty;
    EXPECT_EQ(saveAnalysis(empty).size(), 50u);

    // A model number other than 1 is saved in the posterior layout and the number is lost: 2 comes
    // back as 0.
    Analysis otherModel;
    otherModel.model = 2;
    const auto image = saveAnalysis(otherModel);
    EXPECT_EQ(image.size(), 50u);
    EXPECT_EQ(parseAnalysis(image.data(), image.size()).model, 0);

    Analysis c11;
    c11.model = 1;
    EXPECT_EQ(saveAnalysis(c11).size(), 75u);
    // Evidence counts in slot 1 alone. In slots 0 and 2 it is dropped without an error and the
    // size stays 75; in slot 1 an empty record adds 20 bytes, giving 95.
    c11.parts[0].c11.single = std::make_shared<SingleEvidence>();
    c11.parts[2].c11.single = std::make_shared<SingleEvidence>();
    EXPECT_EQ(saveAnalysis(c11).size(), 75u);
    c11.parts[1].c11.single = std::make_shared<SingleEvidence>();
    EXPECT_EQ(saveAnalysis(c11).size(), 75u + 4 + 4 + 4 + 8);
}

// Whatever the writer accepts the reader must accept too, so none of these may reach a file.
TEST(AnalysisWriter, RefusesRecordsThatTheReaderWouldRefuse)
{
    std::mt19937 random(7);
    struct Case
    {
        const char* name;
        std::function<void(Analysis&)> breakIt;
        const char* message;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The frames case uses slot 0, whose maps are empty. In 32-bit arithmetic 0x80000000 * 88
    // wraps to 0 and would match them, so the size check has to multiply in a wider type.
    const std::vector<Case> posteriorCases = {
        {"note one value too many", [](Analysis& a) { a.parts[1].note.push_back(0.0f); },
         "nurvo::saveAnalysis: posterior size does not match frames"},
        {"onset short", [](Analysis& a) { a.parts[2].onset.pop_back(); },
         "nurvo::saveAnalysis: posterior size does not match frames"},
        {"negative frames", [](Analysis& a) { a.parts[0].frames = 0x80000000u; },
         "nurvo::saveAnalysis: posterior size does not match frames"},
        {"part id 3", [](Analysis& a) { a.parts[0].partId = 3; }, "nurvo::saveAnalysis: bad part id 3"},
    };
    for (const auto& c : posteriorCases)
    {
        auto analysis = posteriorAnalysis(random);
        c.breakIt(analysis);
        EXPECT_EQ(saveError(analysis), c.message) << c.name;
    }

    // Several cases pass a simpler check. Register 60 is a multiple of 12 as the valid -12 is, so
    // divisibility alone would let it through, unlike 6. An infinite end still lies after its
    // start, so order alone is not enough. The empty note ends at 0.2, exactly where it starts.
    const std::vector<Case> c11Cases = {
        {"held short", [](Analysis& a) { a.parts[2].c11.held.pop_back(); },
         "nurvo::saveAnalysis: C11 map size does not match frames"},
        {"part id 9", [](Analysis& a) { a.parts[1].partId = 9; }, "nurvo::saveAnalysis: bad part id 9"},
        {"negative samples", [](Analysis& a) { a.parts[0].c11.samples = -1; },
         "nurvo::saveAnalysis: negative sample count"},
        {"register 6", [](Analysis& a) { a.parts[1].c11.single->registerOffset = 6; },
         "nurvo::saveAnalysis: bad SINGLE evidence"},
        {"register 60", [](Analysis& a) { a.parts[1].c11.single->registerOffset = 60; },
         "nurvo::saveAnalysis: bad SINGLE evidence"},
        {"pitch 109", [](Analysis& a) { a.parts[1].c11.single->accepted[0].pitch = 109; },
         "nurvo::saveAnalysis: bad SINGLE note"},
        {"empty note", [](Analysis& a) { a.parts[1].c11.single->accepted[1].end = 0.2; },
         "nurvo::saveAnalysis: bad SINGLE note"},
        {"infinite end", [inf](Analysis& a) { a.parts[1].c11.single->accepted[1].end = inf; },
         "nurvo::saveAnalysis: bad SINGLE note"},
        {"negative opening samples", [](Analysis& a) { a.parts[1].c11.single->opening.samples = -4; },
         "nurvo::saveAnalysis: bad opening maps"},
        {"opening map short", [](Analysis& a) { a.parts[1].c11.single->opening.end.pop_back(); },
         "opening map size"},
    };
    for (const auto& c : c11Cases)
    {
        // Built anew for each case: the evidence is held by shared pointer, so damage done through
        // a copied Analysis would carry over into the next case.
        auto analysis = c11Analysis(random, true);
        c.breakIt(analysis);
        EXPECT_EQ(saveError(analysis), c.message) << c.name;
    }
}

// Gives each test its own folder on disk; TearDown also runs after a failed assertion, so nothing
// is left behind.
class AnalysisWriterFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = nurvo::testing::createScratchFolder("nurvo-writer-");
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
};

TEST_F(AnalysisWriterFile, WritesTheImageAndLeavesAnExistingFileAloneOnABadRecord)
{
    std::mt19937 random(11);
    const auto path = folder / "out.nurvoan";
    const auto analysis = c11Analysis(random, true);
    writeAnalysis(path, analysis);
    EXPECT_EQ(saveAnalysis(loadAnalysis(path)), saveAnalysis(analysis));
    const auto sizeBefore = std::filesystem::file_size(path);

    // One value too many in slot 0: 177 for 2 frames, where 176 fit. The record must be refused
    // before the file is opened, or the existing file would be cut short and the fresh path below
    // would come into being.
    auto broken = analysis;
    broken.parts[0].c11.attack.push_back(1.0f);
    EXPECT_THROW(writeAnalysis(path, broken), Error);
    EXPECT_EQ(std::filesystem::file_size(path), sizeBefore);

    const auto fresh = folder / "never.nurvoan";
    EXPECT_THROW(writeAnalysis(fresh, broken), Error);
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST_F(AnalysisWriterFile, NamesAPathThatCannotBeWritten)
{
    // The parent folder is missing and writeAnalysis does not create it. A default Analysis saves
    // without error, so the path is the one thing left to fail.
    const auto path = folder / "no-such-folder" / "out.nurvoan";
    try
    {
        writeAnalysis(path, Analysis{});
        ADD_FAILURE() << "wrote into a missing folder";
    }
    catch (const Error& error)
    {
        EXPECT_EQ(std::string(error.what()), "nurvo: cannot write " + path.string());
    }
}

} // namespace
} // namespace nurvo
