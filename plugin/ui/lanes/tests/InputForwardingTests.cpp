/*
 * Sends pointer, wheel, key, focus and cursor events into the lane, ruler and audio strip views
 * and checks what reaches their input delegate. RecordingInput plays that delegate: it appends a
 * record per call, with slot, lane, phase, position and flag, and its answer decides what the
 * dispatch calls return. setPlacement gives a view its rectangle in design units and a scale, and
 * positions reach the delegate divided by that scale. The last test goes through an InputRouter,
 * which also has to turn root coordinates into the lane's own.
 */
#include "plugin/ui/lanes/AudioStrip.h"
#include "plugin/ui/lanes/BarRuler.h"
#include "plugin/ui/lanes/LaneView.h"
#include "plugin/ui/lanes/tests/support/StripTesting.h"
#include "zvui/core/InputRouter.h"

#include <gtest/gtest.h>

namespace nurvo::ui
{
namespace
{

using namespace nurvo::ui::testing;

TEST(StripInput, LaneViewForwardsEverySlotInDesignUnits)
{
    LaneView lane(2);
    // At scale 2 the delegate sees half of each coordinate, so a press at (100, 50) is expected as
    // (50, 25).
    lane.setPlacement({0.0f, 104.0f, 1000.0f, 110.0f}, 2.0f);
    RecordingInput input;
    lane.input = &input;

    EXPECT_EQ(lane.dispatchPointerDown(pointerAt(100.0f, 50.0f)), zvui::EventResponse::Capture);
    EXPECT_TRUE(lane.dispatchPointerDrag(pointerAt(120.0f, 60.0f)));
    EXPECT_TRUE(lane.dispatchPointerUp(pointerAt(140.0f, 70.0f)));
    EXPECT_TRUE(lane.dispatchPointerMove(pointerAt(160.0f, 80.0f, 0)));
    // This call must leave no record either: the list below holds a single entry with phase 3.
    EXPECT_FALSE(lane.dispatchPointerMove(pointerAt(160.0f, 80.0f, 1))); // a held button is no hover
    zvui::WheelEvent wheel;
    wheel.position = {10.0f, 20.0f};
    EXPECT_TRUE(lane.dispatchWheel(wheel));
    EXPECT_TRUE(lane.dispatchKeyDown({}));
    EXPECT_TRUE(lane.dispatchKeyUp({}));
    lane.setFocused(true, zvui::FocusReason::Programmatic);
    EXPECT_EQ(lane.cursor({30.0f, 40.0f}), zvui::CursorKind::Crosshair);

    struct Expected
    {
        std::string slot;
        int phase;
        zvui::Point position;
        bool flag;
    };
    // Same order as the calls above. A phase of -1 marks the slots without a pointer phase, and
    // the flag tells key down from key up.
    const Expected expected[] = {
        {"lanePointer", 0, {50.0f, 25.0f}, false},
        {"lanePointer", 1, {60.0f, 30.0f}, false},
        {"lanePointer", 2, {70.0f, 35.0f}, false},
        {"lanePointer", 3, {80.0f, 40.0f}, false},
        {"laneWheel", -1, {5.0f, 10.0f}, false},
        {"laneKey", -1, {}, true},
        {"laneKey", -1, {}, false},
        {"laneFocusChanged", -1, {}, true},
        {"laneCursor", -1, {15.0f, 20.0f}, false},
    };
    // A wrong count has to stop the test here, because the loop runs over the recorded calls and
    // would read past the end of expected.
    ASSERT_EQ(input.calls.size(), std::size(expected));
    for (std::size_t i = 0; i < input.calls.size(); ++i)
    {
        EXPECT_EQ(input.calls[i].slot, expected[i].slot) << i;
        EXPECT_EQ(input.calls[i].lane, 2) << i;
        EXPECT_EQ(input.calls[i].phase, expected[i].phase) << i;
        EXPECT_EQ(input.calls[i].position, expected[i].position) << i;
        EXPECT_EQ(input.calls[i].flag, expected[i].flag) << i;
    }

    // A delegate that declines must look the same to the caller as having no delegate: Ignored
    // instead of Capture, false instead of true.
    input.answer = false;
    EXPECT_EQ(lane.dispatchPointerDown(pointerAt(1.0f, 1.0f)), zvui::EventResponse::Ignored);
    EXPECT_FALSE(lane.dispatchPointerDrag(pointerAt(1.0f, 1.0f)));
    EXPECT_FALSE(lane.dispatchWheel(wheel));
}

TEST(StripInput, WithoutADelegateNothingIsHandled)
{
    LaneView lane(0);
    BarRuler ruler;
    AudioStrip strip;
    EXPECT_EQ(lane.dispatchPointerDown(pointerAt(1.0f, 1.0f)), zvui::EventResponse::Ignored);
    EXPECT_FALSE(lane.dispatchPointerDrag(pointerAt(1.0f, 1.0f)));
    EXPECT_FALSE(lane.dispatchPointerUp(pointerAt(1.0f, 1.0f)));
    EXPECT_FALSE(lane.dispatchPointerMove(pointerAt(1.0f, 1.0f, 0)));
    EXPECT_FALSE(lane.dispatchWheel({}));
    EXPECT_FALSE(lane.dispatchKeyDown({}));
    EXPECT_FALSE(lane.dispatchKeyUp({}));
    // Nothing is compared here; the call only has to return while no delegate is set.
    lane.setFocused(true, zvui::FocusReason::Programmatic);
    EXPECT_EQ(lane.cursor({}), zvui::CursorKind::Default);
    EXPECT_EQ(ruler.dispatchPointerDown(pointerAt(1.0f, 1.0f)), zvui::EventResponse::Ignored);
    EXPECT_FALSE(ruler.dispatchPointerUp(pointerAt(1.0f, 1.0f)));
    // The ruler knows its own cursor, while the lane above falls back to Default when there is no
    // delegate to ask.
    EXPECT_EQ(ruler.cursor({}), zvui::CursorKind::ResizeHorizontal);
    EXPECT_EQ(strip.dispatchPointerDown(pointerAt(1.0f, 1.0f)), zvui::EventResponse::Ignored);
    EXPECT_FALSE(strip.dispatchPointerDrag(pointerAt(1.0f, 1.0f)));
}

TEST(StripInput, RulerAndAudioStripForwardTheirPointerPhases)
{
    BarRuler ruler;
    AudioStrip strip;
    ruler.setPlacement({0.0f, 528.0f, 1000.0f, 22.0f}, 1.5f);
    strip.setPlacement({0.0f, 550.0f, 1000.0f, 38.0f}, 1.5f);
    RecordingInput input;
    ruler.input = &input;
    strip.input = &input;
    EXPECT_EQ(ruler.dispatchPointerDown(pointerAt(30.0f, 15.0f)), zvui::EventResponse::Capture);
    EXPECT_TRUE(ruler.dispatchPointerDrag(pointerAt(45.0f, 15.0f)));
    EXPECT_TRUE(ruler.dispatchPointerUp(pointerAt(60.0f, 15.0f)));
    EXPECT_EQ(strip.dispatchPointerDown(pointerAt(30.0f, 15.0f)), zvui::EventResponse::Capture);
    EXPECT_TRUE(strip.dispatchPointerDrag(pointerAt(45.0f, 15.0f)));
    EXPECT_TRUE(strip.dispatchPointerUp(pointerAt(60.0f, 15.0f)));
    ASSERT_EQ(input.calls.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(input.calls[i].slot, i < 3 ? "rulerPointer" : "audioPointer") << i;
        EXPECT_EQ(input.calls[i].phase, static_cast<int>(i % 3)) << i;
        // The scale is 1.5, so x positions 30, 45 and 60 become 20, 30 and 40, and y 15 becomes
        // 10.
        EXPECT_EQ(input.calls[i].position, (zvui::Point{20.0f + 10.0f * static_cast<float>(i % 3), 10.0f}))
            << i;
    }
}

TEST(StripInput, ACapturedLaneKeepsTheDragThroughTheRouter)
{
    zvui::View root;
    root.setBounds({0.0f, 0.0f, 2000.0f, 1240.0f});
    LaneView& lane = root.emplaceChild<LaneView>(1);
    lane.setPlacement({0.0f, 104.0f, 1000.0f, 110.0f}, 2.0f);
    RecordingInput input;
    lane.input = &input;
    zvui::InputRouter router(root);

    // The lane's top edge is at 104 * 2 = 208 px, so y 258 is 50 px inside the lane and arrives as
    // 25.
    zvui::PointerEvent down = pointerAt(100.0f, 258.0f);
    EXPECT_TRUE(router.pointerDown(down));
    zvui::PointerEvent drag = pointerAt(100.0f, 1000.0f); // far below the lane
    router.pointerDrag(drag);
    ASSERT_EQ(input.calls.size(), 2u);
    EXPECT_EQ(input.calls[0].position, (zvui::Point{50.0f, 25.0f}));
    EXPECT_EQ(input.calls[1].phase, 1);
    // (1000 - 208) / 2 = 396, far beyond the lane's height of 110: a captured drag is passed on
    // without being clamped to the lane.
    EXPECT_EQ(input.calls[1].position, (zvui::Point{50.0f, 396.0f}));
    EXPECT_EQ(router.cursorAt({100.0f, 258.0f}), zvui::CursorKind::Crosshair);
}

} // namespace
} // namespace nurvo::ui
