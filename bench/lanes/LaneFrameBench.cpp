// CPU frames of the editor's timeline with the whole file in view: three lanes holding 5,000 notes over 800
// beats, the bar ruler and the audio strip, at 1000x620 and 2000x1240. A warm full frame (the note layers
// cached) and a playhead step (only the playhead's columns dirty) are measured against a cold full frame,
// which draws every note as the layers are made. Best of several runs each.
#include "bench/common/BenchTimer.h"
#include "bench/lanes/RandomLanes.h"
#include "plugin/ui/lanes/AudioStrip.h"
#include "plugin/ui/lanes/BarRuler.h"
#include "plugin/ui/lanes/LaneView.h"
#include "zvui/host/RendererController.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace
{

using nurvo::bench::randomLane;

constexpr int repeats = 15;
// Also sets the scale of the view: every lane, the strip and the ruler get a window of all 800
// beats, so no note is left out of a full frame.
constexpr int totalBeats = 800;

class Backdrop : public zvui::View
{
  public:
    void paint(zvui::PaintContext& context) override
    {
        context.fillRect(localBounds(), zvui::Colour::fromFramework(0xff070910));
    }
};

// The root owns the views it creates, and the plain pointers only reach into it. The controller is
// declared after the root, so it is destroyed first. The repaint handler keeps the address of this
// object, so a Timeline must stay where it was built.
struct Timeline
{
    zvui::View root;
    nurvo::ui::BarRuler* ruler = nullptr;
    nurvo::ui::AudioStrip* strip = nullptr;
    nurvo::ui::LaneView* lanes[3] = {};
    std::vector<zvui::Rect> dirty;
    std::unique_ptr<zvui::RendererController> controller;
    nurvo::SessionSnapshot view;
    nurvo::Lane shown[3];

    Timeline(float scale, std::mt19937& random)
    {
        root.setBounds({0, 0, 1000 * scale, 620 * scale});
        // Set before any view is placed, so areas reported during setup also gather in the list.
        // They stay there until dirtyFrame takes them or the list is cleared.
        root.setRepaintHandler([this](zvui::Rect rect) { dirty.push_back(rect); });
        root.emplaceChild<Backdrop>().setBounds(root.localBounds());
        ruler = &root.emplaceChild<nurvo::ui::BarRuler>();
        strip = &root.emplaceChild<nurvo::ui::AudioStrip>();
        ruler->setPlacement({0, 78, 1000, 22}, scale);
        strip->setPlacement({0, 100, 1000, 38}, scale);
        const float tops[3] = {140, 250, 454};
        const float heights[3] = {110, 204, 110};
        // The counts add up to the 5,000 notes of the whole picture.
        const std::size_t counts[3] = {2000, 2000, 1000};

        view.editView = true;
        view.viewStart = 0.0;
        view.viewLength = totalBeats;
        view.gridStep = 0.25;
        for (int lane = 0; lane < 3; ++lane)
        {
            // Pitches 84 down to 48 make 37 rows, the same range randomLane draws from, so every
            // note has a row.
            for (int pitch = 84; pitch >= 48; --pitch)
                view.laneRows[lane].visibleRows.push_back(pitch);
            // One unit of the lane's height is left out of the rows: a lane 110 high gets (110 -
            // 1) / 37, about 2.95 per row, and the one 204 high about 5.49.
            view.laneRows[lane].rowHeight = (heights[lane] - 1.0f) / 37.0f;
            // Matches the longest length randomLane can draw. moveNotes shifts only the starts, so
            // the value stays right.
            view.laneRows[lane].longestNote = 1.0;
            lanes[lane] = &root.emplaceChild<nurvo::ui::LaneView>(lane);
            lanes[lane]->setPlacement({0, tops[lane], 1000, heights[lane]}, scale);
            // Starts end one beat early, so a note of up to one beat still finishes within the
            // 800. The generator is shared, so another count or lane order changes all the random
            // data that follows.
            shown[lane] = randomLane(counts[lane], totalBeats - 1.0, random, lane);
        }
        std::uniform_real_distribution<float> level(0.0f, 0.9f);
        std::vector<float> upper(4000), lower(4000);
        for (std::size_t i = 0; i < upper.size(); ++i)
        {
            upper[i] = level(random);
            lower[i] = -level(random);
        }
        const nurvo::ui::TimeWindow window{0.0, totalBeats, totalBeats, 0.0};
        strip->setWaveform(lower, upper, window);
        ruler->setTimeline(totalBeats / 4, window, "1/16", 30.0f, 1.0f);
        // Needs the rows and notes of all three lanes, so it comes after the loop that fills them.
        show();
        controller = zvui::makeRendererController({}, zvui::RenderPreference::RasterOnly);
        // The root's bounds already include the scale, so the controller gets the same multiplied
        // size, 2000 x 1240 at scale 2, with 1.0 beside it.
        controller->resize({1000 * scale, 620 * scale}, 1.0f, 0);
    }

    void show()
    {
        for (int lane = 0; lane < 3; ++lane)
            lanes[lane]->setLane(shown[lane], totalBeats, "2000 notes", view, 1.0f);
    }

    // Every note moves a little: new geometry, so the next frame draws every note again.
    void moveNotes()
    {
        // All starts shift by the same amount, so the notes stay sorted. The shift adds up over
        // calls: after 15 of them a note is 0.15 beats later.
        for (nurvo::Lane& lane : shown)
            for (nurvo::Note& note : lane.notes)
                note.start += 0.01;
        show();
    }

    void setPlayhead(double beat)
    {
        const nurvo::ui::Playhead playhead{beat, 0.85f};
        ruler->setPlayhead(playhead);
        strip->setPlayhead(playhead);
        for (nurvo::ui::LaneView* lane : lanes)
            lane->setPlayhead(playhead);
    }

    void frame(std::span<const zvui::Rect> rects)
    {
        if (controller->renderFrame(root, rects, 0).error != zvui::RendererError::None)
            std::printf("frame failed\n");
    }
    // Leaves the dirty list alone, so areas gathered before or during it wait for the next
    // dirtyFrame.
    void fullFrame()
    {
        const zvui::Rect all = root.localBounds();
        frame(std::span<const zvui::Rect>(&all, 1));
    }
    void dirtyFrame()
    {
        // The list is taken before rendering, so an area reported during the frame lands in a
        // fresh list. A moved-from vector has no promised content, hence the clear. With nothing
        // dirty, no frame is drawn at all.
        const std::vector<zvui::Rect> rects = std::move(dirty);
        dirty.clear();
        if (!rects.empty())
            frame(rects);
    }
};

void measure(float scale, std::mt19937& random)
{
    Timeline timeline(scale, random);
    const int width = static_cast<int>(1000 * scale), height = static_cast<int>(620 * scale);
    char name[96];

    const double cold = nurvo::bench::bestSeconds(repeats,
                                                  [&]
                                                  {
                                                      // Moving the notes is timed along with the frame
                                                      // here; its own cost is measured next and subtracted
                                                      // in the report.
                                                      timeline.moveNotes();
                                                      timeline.fullFrame();
                                                  });
    const double moveOnly = nurvo::bench::bestSeconds(repeats, [&] { timeline.moveNotes(); });
    // The moves just timed left new geometry behind. This untimed frame draws it, so that the warm
    // runs find the layers made.
    timeline.fullFrame();
    const double warm = nurvo::bench::bestSeconds(repeats, [&] { timeline.fullFrame(); });
    std::snprintf(name, sizeof name, "%dx%d warm full frame", width, height);
    nurvo::bench::report(name, warm, "cold full frame", cold - moveOnly);

    double beat = 100.0;
    // Setup and the note moves have filled the dirty list. This untimed step draws those areas, so
    // the timed steps cover only what the playhead touches.
    timeline.setPlayhead(beat);
    timeline.dirtyFrame();
    const double step = nurvo::bench::bestSeconds(repeats,
                                                  [&]
                                                  {
                                                      // The beat keeps growing from run to run, so each
                                                      // run moves the playhead to a new place. A step of
                                                      // 0.5 beats out of 800 is at most 0.625 of the 1000
                                                      // units of width.
                                                      beat += 0.5;
                                                      timeline.setPlayhead(beat);
                                                      timeline.dirtyFrame();
                                                  });
    std::snprintf(name, sizeof name, "%dx%d playhead step", width, height);
    nurvo::bench::report(name, step, "cold full frame", cold - moveOnly);

    // The editor hands the same lanes, strip and timeline over again: nothing asks for a frame.
    timeline.dirty.clear();
    timeline.show();
    // The beat is still that of the last timed step, so this repeats a position the views already
    // have.
    timeline.setPlayhead(beat);
    std::printf("%dx%d dirty areas when nothing changed: %zu\n", width, height, timeline.dirty.size());
}

} // namespace

int main()
{
    const unsigned seed = 20261230;
    std::printf("seed %u\n", seed);
    // One generator serves both sizes in turn: the larger timeline holds other notes than the
    // smaller one, but the same seed repeats both.
    std::mt19937 random(seed);
    measure(1.0f, random);
    measure(2.0f, random);
    return 0;
}
