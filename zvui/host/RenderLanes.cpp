/*
 * Spreads shared-rendering editors over a limited number of lanes by counting the users of each.
 * An acquire works out how many lanes are in use, picks the least loaded and returns its index,
 * which the caller hands back once through release. The table has no lock of its own, so the
 * process-wide functions take one mutex around each access.
 */
#include "zvui/host/RenderLanes.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace zvui::jucehost
{

namespace
{
int clampLane(int lane)
{
    return std::clamp(lane, 0, renderLaneSlots - 1);
}

std::mutex& laneMutex()
{
    static std::mutex mutex;
    return mutex;
}

RenderLaneTable& processLanes()
{
    static RenderLaneTable table;
    return table;
}

int processLaneSetting()
{
    static const int setting = parseRenderLaneSetting(std::getenv("ZVUI_SHARED_RENDER_LANES"));
    return setting;
}
} // namespace

int parseRenderLaneSetting(const char* text)
{
    if (text == nullptr || *text == '\0')
        return -1;
    const char* cursor = text;
    while (*cursor == ' ' || *cursor == '\t' || *cursor == '\n' || *cursor == '\r' || *cursor == '\v' ||
           *cursor == '\f')
        ++cursor;
    bool negative = false;
    if (*cursor == '+' || *cursor == '-')
        negative = *cursor++ == '-';
    // Digits are accumulated only up to a value past the limit, so that long numbers cannot overflow.
    int value = 0;
    for (; *cursor >= '0' && *cursor <= '9'; ++cursor)
        value = std::min(value * 10 + (*cursor - '0'), renderLaneSlots + 1);
    if (negative)
        return 0;
    // For the text 123 the value goes 1, then 9 (12 capped), then 9 again (93 capped), and ends
    // here as 8.
    return std::min(value, renderLaneSlots);
}

int renderLaneCount(int setting, unsigned hardwareThreads, int totalUsers)
{
    int count = setting;
    if (count < 1)
    {
        // The standard library may report 0 hardware threads when it cannot tell; that still
        // yields one lane.
        const int byMachine =
            std::clamp(static_cast<int>(std::max(hardwareThreads, 1u) / 2), 1, renderLaneSlots);
        // With 16 hardware threads and 9 users the machine allows 8 lanes, the users ask for 9 / 4
        // + 1 = 3, and 3 is the result.
        count = std::min(byMachine, std::max(totalUsers, 0) / 4 + 1);
    }
    return std::clamp(count, 1, renderLaneSlots);
}

int RenderLaneTable::acquire(int setting, unsigned hardwareThreads)
{
    int total = 0;
    for (const int count : counts)
        total += count;
    // The total leaves out the user being added: in automatic mode the fourth user sees 3 and one
    // lane, the fifth sees 4 and may open a second.
    const int inUse = renderLaneCount(setting, hardwareThreads, total);
    int chosen = 0;
    for (int lane = 1; lane < inUse; ++lane)
        if (counts[lane] < counts[chosen])
            chosen = lane;
    ++counts[chosen];
    return chosen;
}

void RenderLaneTable::release(int lane)
{
    int& count = counts[clampLane(lane)];
    if (count > 0)
        --count;
}

int RenderLaneTable::users(int lane) const
{
    return counts[clampLane(lane)];
}

int acquireRenderLane()
{
    std::lock_guard guard(laneMutex());
    return processLanes().acquire(processLaneSetting(), std::thread::hardware_concurrency());
}

void releaseRenderLane(int lane)
{
    std::lock_guard guard(laneMutex());
    processLanes().release(lane);
}

} // namespace zvui::jucehost
