/*
 * Checks the reader that takes four decoding thresholds from operating.json in a given folder.
 * Each test gets its own scratch folder, removed afterwards; the helpers write a text to the file
 * and return either the thresholds read or the message of the error thrown. The tests cover
 * layouts that must be accepted, places where a key must not be found, which fault is named first,
 * and a missing file.
 */
#include "engine/analysis/OperatingPoint.h"

#include "engine/analysis/Errors.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace nurvo
{
namespace
{

class OperatingPoint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = nurvo::testing::createScratchFolder("nurvo-operating-");
        path = (folder / "operating.json").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    NoteThresholds read(const std::string& text)
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the reader opens it. Binary mode keeps line ends and the byte order
        // mark as given.
        std::ofstream(folder / "operating.json", std::ios::binary) << text;
        return readOperatingPoint(folder);
    }

    // Returns "(read)" when nothing was thrown, so a text accepted by mistake shows up as a
    // mismatch. Exceptions other than ModelError pass through and fail the test.
    std::string error(const std::string& text)
    {
        try
        {
            read(text);
        }
        catch (const ModelError& e)
        {
            return e.what();
        }
        return "(read)";
    }

    std::filesystem::path folder;
    std::string path;
};

TEST_F(OperatingPoint, ReadsTheFourKeysInAnyOrderAndSpacing)
{
    // The second text hides a closing brace in a string inside a nested object, and the third
    // begins with a UTF-8 byte order mark. In all three, 5.9 is cut to 5, not rounded.
    for (const char* text :
         {R"({"onset_threshold": 0.5, "frame_threshold": 0.3, "min_frames": 5.9, "energy_tolerance": 11})",
          "{\n  \"energy_tolerance\"\t:11,\"min_frames\"  :  5.9 ,\n \"other\": [1, {\"a\": \"}\"}],"
          "\"frame_threshold\":0.3e0, \"onset_threshold\"\n:\n0.5}",
          "\xEF\xBB\xBF{\"onset_threshold\": 0.5, \"frame_threshold\": 0.3, \"min_frames\": 5.9, \"energy_tolerance\": 11}"})
    {
        const auto thresholds = read(text);
        EXPECT_EQ(thresholds.onsetThreshold, 0.5f);
        EXPECT_EQ(thresholds.frameThreshold, 0.3f);
        EXPECT_EQ(thresholds.minFrames, 5);
        EXPECT_EQ(thresholds.energyTolerance, 11);
    }
}

// Only members of the top-level object count: a key quoted inside a string or a nested object is not one.
TEST_F(OperatingPoint, IgnoresKeysInsideStringsAndNestedObjects)
{
    // -3.9 becomes -3, as the cut goes towards zero, and a negative count is not refused here.
    const auto thresholds = read(R"({"note": "\"onset_threshold\": 0.1", "nested": {"frame_threshold": 0.9},)"
                                 R"( "onset_threshold": 0.5, "frame_threshold": 0.3, "min_frames": -3.9,)"
                                 R"( "energy_tolerance": 2})");
    EXPECT_EQ(thresholds.onsetThreshold, 0.5f);
    EXPECT_EQ(thresholds.frameThreshold, 0.3f);
    EXPECT_EQ(thresholds.minFrames, -3);
    EXPECT_EQ(thresholds.energyTolerance, 2);

    EXPECT_EQ(error(R"({"note": "\"onset_threshold\": 0.1"})"), "nurvo: " + path + " has no \"onset_threshold\"");
}

TEST_F(OperatingPoint, NamesTheFirstFaultyKey)
{
    struct Case
    {
        std::string text;
        std::string message;
    };
    // Keys are checked in a fixed order: onset, frame, minimum length, then tolerance. The text
    // with a null frame_threshold also lacks min_frames, yet only the earlier fault is named.
    // 1e300 is a valid double but does not fit an int, so it is reported as not a number.
    const std::vector<Case> cases = {
        {"", " has no \"onset_threshold\""},
        {R"({"frame_threshold": 1})", " has no \"onset_threshold\""},
        {R"({"onset_threshold": 1, "min_frames": 2, "energy_tolerance": 3})", " has no \"frame_threshold\""},
        {R"({"onset_threshold" 0.5})", ": bad \"onset_threshold\""},
        {R"({"onset_threshold": "0.5"})", ": \"onset_threshold\" is not a number"},
        {R"({"onset_threshold": 0.5, "frame_threshold": null})", ": \"frame_threshold\" is not a number"},
        {R"({"onset_threshold": 1, "frame_threshold": 1, "min_frames": 1e300, "energy_tolerance": 3})",
         ": \"min_frames\" is not a number"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error(c.text), "nurvo: " + path + c.message) << c.text;
}

TEST_F(OperatingPoint, NamesAMissingFile)
{
    // Makes sure there is no file to read; remove returns false instead of throwing when there was
    // none.
    std::filesystem::remove(folder / "operating.json");
    try
    {
        readOperatingPoint(folder);
        ADD_FAILURE() << "read a missing file";
    }
    catch (const ModelError& e)
    {
        EXPECT_EQ(std::string(e.what()), "nurvo: cannot read " + path);
    }
}

} // namespace
} // namespace nurvo
