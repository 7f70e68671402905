#include "zvui/host/DirtyRegion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace zvui
{
namespace
{

const Rect bounds{0, 0, 100, 100};

TEST(DirtyRegion, MergeTable)
{
    struct Case
    {
        const char* name;
        std::vector<Rect> dirty;
        std::vector<Rect> merged;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"one inside", {{10, 10, 5, 5}}, {{10, 10, 5, 5}}},
        {"clipped to the bounds", {{-10, 90, 20, 20}}, {{0, 90, 10, 10}}},
        {"wholly outside", {{200, 0, 5, 5}}, {}},
        {"empty", {{10, 10, 0, 5}}, {}},
        {"overlapping pair becomes its bounding box", {{0, 0, 10, 10}, {5, 5, 10, 10}}, {{0, 0, 15, 15}}},
        {"touching edges stay apart", {{0, 0, 10, 10}, {10, 0, 10, 10}}, {{0, 0, 10, 10}, {10, 0, 10, 10}}},
        {"a grown box swallows an earlier one",
         {{0, 0, 10, 10}, {40, 0, 10, 10}, {5, 5, 40, 2}},
         {{0, 0, 50, 10}}},
        {"disjoint keep their order", {{50, 50, 5, 5}, {0, 0, 5, 5}}, {{50, 50, 5, 5}, {0, 0, 5, 5}}},
    };
    for (const Case& c : cases)
    {
        const DirtyMerge merge = mergeDirtyRects(c.dirty, bounds);
        EXPECT_TRUE(merge.ok) << c.name;
        EXPECT_EQ(merge.rects, c.merged) << c.name;
    }
}

TEST(DirtyRegion, AnInvalidRectangleFailsTheMerge)
{
    const Rect dirty[] = {{0, 0, 10, 10}, {std::nanf(""), 0, 1, 1}};
    const DirtyMerge merge = mergeDirtyRects(dirty, bounds);
    EXPECT_FALSE(merge.ok);
    EXPECT_TRUE(merge.rects.empty());
    const Rect negative{0, 0, -1, 5};
    EXPECT_FALSE(mergeDirtyRects(std::span<const Rect>(&negative, 1), bounds).ok);
}

TEST(DirtyRegion, RandomListsMergeIntoDisjointCoveringBoxes)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> coordinate(-20, 110);
    std::uniform_int_distribution<int> extent(0, 40);
    for (int round = 0; round < 200; ++round)
    {
        std::vector<Rect> dirty(static_cast<std::size_t>(random() % 8));
        for (Rect& rect : dirty)
            rect = {static_cast<float>(coordinate(random)), static_cast<float>(coordinate(random)),
                    static_cast<float>(extent(random)), static_cast<float>(extent(random))};
        const DirtyMerge merge = mergeDirtyRects(dirty, bounds);
        ASSERT_TRUE(merge.ok);
        for (std::size_t i = 0; i < merge.rects.size(); ++i)
        {
            EXPECT_EQ(merge.rects[i].intersection(bounds), merge.rects[i]);
            for (std::size_t j = i + 1; j < merge.rects.size(); ++j)
                EXPECT_FALSE(merge.rects[i].intersects(merge.rects[j]));
        }
        // Every dirty unit cell inside the bounds is covered.
        for (const Rect& rect : dirty)
            for (float y = rect.y; y < rect.bottom(); ++y)
                for (float x = rect.x; x < rect.right(); ++x)
                {
                    if (!bounds.contains({x, y}))
                        continue;
                    bool covered = false;
                    for (const Rect& box : merge.rects)
                        covered = covered || box.contains({x, y});
                    ASSERT_TRUE(covered) << x << "," << y;
                }
    }
}

} // namespace
} // namespace zvui
