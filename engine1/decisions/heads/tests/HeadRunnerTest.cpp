/*
 * Tests runHead and headProbability on small fixture models, from the order of the output through
 * the refusals to the logistic. The refusal test walks a table of cases and tells by exception
 * type and message which check stopped the call.
 */
#include "engine1/decisions/heads/HeadRunner.h"

#include "engine/analysis/Errors.h"

#include <onnxruntime_cxx_api.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace nurvo::engine1
{
namespace
{

// identity: y = x; transposed: y = x transposed; extra: x flattened plus one value; integer: x as int8.
const std::filesystem::path heads = std::filesystem::path(NURVO_MODEL_FIXTURES_DIR) / "engine1-heads";
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

TEST(HeadRunner, ReturnsTheOutputInTheTensorsOwnOrderWhateverItsShape)
{
    const std::vector<float> features{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(runHead(heads, "identity", features, 3, 3), features);
    // The same values as three rows of two instead of two rows of three: the result is flat, so
    // the split leaves no trace in it.
    EXPECT_EQ(runHead(heads, "identity", features, 2, 2), features);
    // Three rows of two; the output is [2, 3], so its values come column by column.
    EXPECT_EQ(runHead(heads, "transposed", features, 2, 2), (std::vector<float>{1, 3, 5, 2, 4, 6}));
    // Very large finite values pass.
    EXPECT_EQ(runHead(heads, "identity", {3e38f, -3e38f}, 2, 2), (std::vector<float>{3e38f, -3e38f}));
}

TEST(HeadRunner, ArgumentsAndOutputsThatDoNotFitAreRefused)
{
    const struct
    {
        const char* model;
        std::vector<float> features;
        int featureCount;
        int outputWidth;
        const char* message; // nullptr: the runtime's own error
    } cases[] = {
        {"absent", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 5, 1, "invalid feature count"}, // before any file
        {"absent", {1, 2}, 0, 1, "invalid feature count"},
        {"absent", {1, 2}, 2, 1, nullptr},
        {"extra", {1, 2, 3, 4}, 2, 2, "wrong head shape"},
        {"identity", {1, 2, 3, 4}, 2, 1, "wrong head shape"},
        {"integer", {1, 2, 3, 4}, 2, 2, "wrong head shape"}, // the right count, but not floats
        {"identity", {1, nan, 3, 4}, 2, 2, "bad head output"},
        {"identity", {1, 2, infinity, 4}, 2, 2, "bad head output"},
        {"identity", {1, 2, 3, -infinity}, 2, 2, "bad head output"},
    };
    for (const auto& c : cases)
    {
        const std::string what = std::string(c.model) + " with " + std::to_string(c.features.size()) + "/" +
                                 std::to_string(c.featureCount);
        try
        {
            (void)runHead(heads, c.model, c.features, c.featureCount, c.outputWidth);
            // Records the failure without throwing, so the remaining cases still run.
            ADD_FAILURE() << what << " was accepted";
        }
        catch (const Ort::Exception&)
        {
            // Ort::Exception derives from std::exception, so this handler has to stand before the
            // general one.
            EXPECT_EQ(c.message, nullptr) << what;
        }
        catch (const std::exception& error)
        {
            // Ends the whole test on a null message, which must not reach the std::string built
            // from it below.
            ASSERT_NE(c.message, nullptr) << what << ": " << error.what();
            EXPECT_STREQ(error.what(), c.message) << what;
            // Type and message have to agree: "invalid feature count" comes as
            // std::invalid_argument, the other messages as ModelError.
            const bool invalidArgument = dynamic_cast<const std::invalid_argument*>(&error) != nullptr;
            EXPECT_EQ(invalidArgument, std::string(c.message) == "invalid feature count") << what;
            EXPECT_EQ(dynamic_cast<const ModelError*>(&error) != nullptr, !invalidArgument) << what;
        }
    }
}

TEST(HeadRunner, EmptyFeaturesAreAnEmptyResultWithoutAModel)
{
    // Opening "absent" would raise the runtime's error, so an empty result shows that the early
    // return comes first.
    EXPECT_TRUE(runHead(heads, "absent", {}, 5, 3).empty());
}

TEST(HeadRunner, HeadProbabilityKeepsTheRawValueAndReturnsItsLogistic)
{
    // The value already present shows that scores are appended, not replaced.
    std::vector<double> scores{9.0};
    EXPECT_EQ(headProbability(heads, "identity", {0.0f}, scores), 0.5);
    // Compared exactly, so the expected value is computed in float too and widened only at the
    // end; a double calculation could differ in the last digits.
    EXPECT_EQ(headProbability(heads, "identity", {-2.5f}, scores), static_cast<double>(1.0f / (1.0f + std::exp(2.5f))));
    EXPECT_EQ(scores, (std::vector<double>{9.0, 0.0, -2.5}));
}

} // namespace
} // namespace nurvo::engine1
