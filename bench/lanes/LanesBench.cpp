// The lane view and the audio strip: a frame that only replays the cached geometry against one that rebuilds
// it first, and a waveform path of the visible peaks against one of the whole file. Best of several runs
// each.
#include "bench/common/BenchTimer.h"
#include "bench/lanes/RandomLanes.h"
#include "plugin/ui/lanes/AudioStrip.h"
#include "plugin/ui/lanes/LaneView.h"
#include "zvui/core/FingerprintPaintContext.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace
{

using nurvo::bench::randomLane;

constexpr int repeats = 30;

uint64_t paintFrame(zvui::View& view)
{
    zvui::FingerprintPaintContext context(1, nullptr);
    view.paint(context);
    return context.hash();
}

} // namespace

int main()
{
    const unsigned seed = 20261230;
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    uint64_t sink = 0;

    // 20,000 notes over 5,000 beats; the view shows 16 beats in the middle, with all 37 rows.
    const nurvo::Lane lane = randomLane(20000, 5000.0, random);
    nurvo::SessionSnapshot view;
    view.editView = true;
    view.viewStart = 2500.0;
    view.viewLength = 16.0;
    view.gridStep = 0.25;
    for (int pitch = 84; pitch >= 48; --pitch)
        view.laneRows[0].visibleRows.push_back(pitch);
    view.laneRows[0].rowHeight = 5.5f;
    view.laneRows[0].longestNote = 1.0;
    view.laneRows[0].active = true;
    nurvo::ui::LaneView laneView(0);
    laneView.setPlacement({0.0f, 104.0f, 1000.0f, 204.0f}, 1.5f);
    laneView.setLane(lane, 5000, "20000 notes", view, 1.0f);
    const double replay = nurvo::bench::bestSeconds(repeats,
                                                    [&]
                                                    {
                                                        for (int frame = 0; frame < 100; ++frame)
                                                            sink += paintFrame(laneView);
                                                    });
    const double rebuild =
        nurvo::bench::bestSeconds(repeats,
                                  [&]
                                  {
                                      for (int frame = 0; frame < 100; ++frame)
                                      {
                                          laneView.setLane(lane, 5000, "20000 notes", view, 1.0f);
                                          sink += paintFrame(laneView);
                                      }
                                  });
    nurvo::bench::report("lane: 100 frames replayed", replay, "rebuilt then painted", rebuild);

    // A 10-minute file's 60,000 peaks with a tenth of it in the window, against the whole file in the window.
    std::uniform_real_distribution<float> level(0.0f, 0.9f);
    std::vector<float> upper(60000);
    std::vector<float> lower(60000);
    for (std::size_t i = 0; i < upper.size(); ++i)
    {
        upper[i] = level(random);
        lower[i] = -level(random);
    }
    nurvo::ui::AudioStrip strip;
    strip.setPlacement({0.0f, 550.0f, 1000.0f, 38.0f}, 1.5f);
    bool toggle = false;
    const auto buildFor = [&](double length)
    {
        return nurvo::bench::bestSeconds(
            repeats,
            [&]
            {
                for (int frame = 0; frame < 20; ++frame)
                {
                    toggle = !toggle; // a different window each time, so every call rebuilds
                    strip.setWaveform(lower, upper, {toggle ? 0.0 : 0.001, length, 1200.0, 0.0});
                    sink += strip.wave().verbs().size();
                }
            });
    };
    const double windowed = buildFor(120.0);
    const double whole = buildFor(1200.0);
    nurvo::bench::report("waveform: a tenth of the file shown", windowed, "the whole file shown", whole);

    std::printf("(checksum %llu)\n", static_cast<unsigned long long>(sink));
    return 0;
}
