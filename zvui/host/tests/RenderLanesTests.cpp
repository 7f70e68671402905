/*
 * Checks how a lane setting is parsed, how many lanes open for it, and how lanes are handed out
 * and returned. Most tests pass the setting and thread count as arguments and use a table of their
 * own. The last one uses the process-wide table and gives its lane back, so the user count is left
 * as it was.
 */
#include "zvui/host/RenderLanes.h"

#include <gtest/gtest.h>

namespace zvui::jucehost
{
namespace
{

TEST(RenderLanes, SettingIsReadFromLeadingDigits)
{
    // Unset or empty gives -1, which leaves the count automatic. Otherwise leading digits count
    // after an optional space or sign, and the result is held between 0 and 8, even for a number
    // too large for an int.
    const struct
    {
        const char* text;
        int setting;
    } cases[] = {
        {nullptr, -1}, {"", -1},  {"0", 0},  {"x", 0},     {"3", 3},        {"8", 8},
        {"20", 8},     {"-3", 0}, {" 5abc", 5}, {"+2", 2}, {"99999999999999999999", 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseRenderLaneSetting(c.text), c.setting) << (c.text ? c.text : "(unset)");
}

// A further lane opens for every four users: 3 users give 1 and 4 give 2. Half the hardware
// threads is the ceiling, with at least one lane even if the thread count is unknown (0). A fixed
// setting of 8 ignores both.
TEST(RenderLanes, AutomaticCountGrowsWithUsersUpToHalfTheMachine)
{
    EXPECT_EQ(renderLaneCount(-1, 16, 0), 1);
    EXPECT_EQ(renderLaneCount(-1, 16, 3), 1);
    EXPECT_EQ(renderLaneCount(-1, 16, 4), 2);
    EXPECT_EQ(renderLaneCount(-1, 16, 100), 8);
    EXPECT_EQ(renderLaneCount(-1, 4, 100), 2);
    EXPECT_EQ(renderLaneCount(-1, 0, 100), 1);
    EXPECT_EQ(renderLaneCount(0, 64, 400), 8);
    EXPECT_EQ(renderLaneCount(8, 1, 0), 8);
}

TEST(RenderLanes, FifthEditorOpensTheSecondLaneOnlyWhenTheMachineHasRoom)
{
    for (const unsigned hardwareThreads : {4u, 1u})
    {
        RenderLaneTable table;
        for (int editor = 0; editor < 4; ++editor)
            EXPECT_EQ(table.acquire(-1, hardwareThreads), 0);
        EXPECT_EQ(table.acquire(-1, hardwareThreads), hardwareThreads >= 4 ? 1 : 0) << hardwareThreads;
    }
}

TEST(RenderLanes, FixedCountSpreadsUsersAndReleaseNeverGoesBelowZero)
{
    RenderLaneTable table;
    EXPECT_EQ(table.acquire(3, 1), 0);
    EXPECT_EQ(table.acquire(3, 1), 1);
    EXPECT_EQ(table.acquire(3, 1), 2);
    EXPECT_EQ(table.acquire(3, 1), 0);
    // Lane 1 is now empty while lane 2 has one user and lane 0 has two, so the next user goes to
    // the emptiest lane.
    table.release(1);
    EXPECT_EQ(table.acquire(3, 1), 1);
    table.release(42); // clamped to lane 7, which has no users
    EXPECT_EQ(table.users(7), 0);
    table.release(2);
    table.release(2);
    EXPECT_EQ(table.users(2), 0);
}

TEST(RenderLanes, ProcessTableHandsOutAndTakesBackLanes)
{
    const int lane = acquireRenderLane();
    EXPECT_GE(lane, 0);
    EXPECT_LT(lane, renderLaneSlots);
    releaseRenderLane(lane);
}

} // namespace
} // namespace zvui::jucehost
