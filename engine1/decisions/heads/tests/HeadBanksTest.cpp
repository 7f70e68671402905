#include "engine1/decisions/heads/HeadBanks.h"

#include "engine/analysis/Errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace nurvo::engine1
{
namespace
{

// Four identity heads "echo-0" to "echo-3"; head d's tables: centre (0, 1), scale (1, d + 1), one after the
// other from byte 0 (8 bytes each), then one more float.
const std::filesystem::path echoBank = std::filesystem::path(NURVO_MODEL_FIXTURES_DIR) / "engine1-bank";
constexpr std::array<SelectorSlice, 4> echoCentres{{{0, 8}, {16, 8}, {32, 8}, {48, 8}}};
constexpr std::array<SelectorSlice, 4> echoScales{{{8, 8}, {24, 8}, {40, 8}, {56, 8}}};

TEST(HeadBanks, EachHeadSeesTheRowsThroughItsOwnTablesLimitedToFive)
{
    const std::vector<std::vector<double>> rows{{7.5, 3.0}, {-12.0, 1.0}};
    // Multiplying: (7.5 - 0) x 1 -> 5, (3 - 1) x (d + 1), (-12 - 0) x 1 -> -5, (1 - 1) x (d + 1) = 0.
    EXPECT_EQ(scoreBank(echoBank, "echo", rows, 2, echoCentres, echoScales, false),
              (std::vector<float>{5, 2, -5, 0, 5, 4, -5, 0, 5, 5, -5, 0, 5, 5, -5, 0}));
    // Dividing: (3 - 1) / (d + 1).
    EXPECT_EQ(scoreBank(echoBank, "echo", rows, 2, echoCentres, echoScales, true),
              (std::vector<float>{5, 2, -5, 0, 5, 1, -5, 0, 5, 2.0f / 3.0f, -5, 0, 5, 0.5f, -5, 0}));
}

TEST(HeadBanks, RowsOfTheWrongWidthAreRefusedBeforeAnyHeadRuns)
{
    const auto refusal = [](const std::vector<std::vector<double>>& rows, const std::array<SelectorSlice, 4>& scales)
    {
        try
        {
            (void)scoreBank(echoBank, "absent", rows, 2, echoCentres, scales, false);
            return std::string("accepted");
        }
        catch (const ModelError& error)
        {
            return std::string(error.what());
        }
    };
    EXPECT_EQ(refusal({{1.0, 2.0}, {1.0}}, echoScales), "bad bank width");
    EXPECT_EQ(refusal({{1.0, 2.0, 3.0}}, echoScales), "bad bank width");
    // A scale table shorter than its centre table.
    EXPECT_EQ(refusal({{1.0, 2.0}}, {{{64, 4}, {24, 8}, {40, 8}, {56, 8}}}), "bad bank width");
    EXPECT_EQ(refusal({{1.0, 2.0}}, {{{64, 8}, {24, 8}, {40, 8}, {56, 8}}}), "invalid selector table");
}

TEST(HeadBanks, NoRowsReadNothing)
{
    EXPECT_TRUE(scoreBank("/nonexistent", guardBank, {}).empty());
}

TEST(HeadBanks, TheVoteNeedsThreePositiveHeadsAndAMeanOfAtLeastPointTwelve)
{
    // Two rows of two outputs; the vote reads row 1, column 1 of each head.
    const auto vote = [](float a, float b, float c, float d)
    {
        std::vector<float> scores(16, 9.0f);
        const float values[] = {a, b, c, d};
        for (std::size_t head = 0; head < 4; ++head)
            scores[2 * (head * 2 + 1) + 1] = values[head];
        return bankVote(scores, 2, 1, 2, 1);
    };
    EXPECT_EQ(vote(0.5f, 0.5f, 0.5f, -1.0f), 0.125);
    EXPECT_EQ(vote(0.5f, 0.5f, 0.5f, -1.1f), 0.0); // mean 0.1
    EXPECT_EQ(vote(5.0f, 5.0f, 0.0f, -1.0f), 0.0); // 0 is not positive
    EXPECT_EQ(vote(5.0f, 5.0f, -1.0f, -1.0f), 0.0);
    EXPECT_EQ(vote(1.0f, 1.0f, 1.0f, 1.0f), 1.0);
}

} // namespace
} // namespace nurvo::engine1
