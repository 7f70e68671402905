#pragma once

namespace zvui::jucehost
{

// A process serves its shared-rendering editors with at most this many shared render threads.
constexpr int renderLaneSlots = 8;

// The lane setting from the text of "ZVUI_SHARED_RENDER_LANES": the decimal number of its leading digits
// (after optional white space and sign), above 8 counted as 8, negative as 0, no digits as 0 (automatic).
// Null or empty text is unset: -1.
int parseRenderLaneSetting(const char* text);

// How many lanes are in use: the setting when it is at least 1, else one lane per four users up to half
// the hardware threads; always 1 to 8.
int renderLaneCount(int setting, unsigned hardwareThreads, int totalUsers);

// User counts per lane. The process keeps one table; tests make their own.
class RenderLaneTable
{
  public:
    // The lane with the fewest users among the lanes in use (lowest index on a tie); it gains a user.
    int acquire(int setting, unsigned hardwareThreads);
    // Lanes out of range are clamped; a lane without users stays at 0.
    void release(int lane);
    int users(int lane) const;

  private:
    int counts[renderLaneSlots] = {};
};

// The process's table, with the setting read once per process and the machine's hardware threads.
int acquireRenderLane();
void releaseRenderLane(int lane);

} // namespace zvui::jucehost
