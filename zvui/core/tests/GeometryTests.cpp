/*
 * Checks the value rules of rects and sizes, then the identity rules of paths. The rect tests are
 * mostly tables and share one convention: an operation with unusable input or no result returns
 * the default Rect{}. The path tests follow the id and the generation, which together act as a
 * cache key. An edit has to change that pair, a plain copy has to keep it, and paths created on
 * different threads must not get the same id.
 */
#include "zvui/core/Geometry.h"
#include "zvui/core/Path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace zvui
{
namespace
{

// Ordered comparisons with NaN are false, so a test such as width < 0 lets it through. The tables
// include it to make sure it is refused explicitly.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

TEST(Rect, ContainsIsHalfOpenAndNeedsArea)
{
    struct Case
    {
        Rect rect;
        Point point;
        bool inside;
    };
    // The left and top edges belong to the rect and the right and bottom ones do not, so a point
    // on the edge shared by two neighbours is in only one of them. A zero, negative or infinite
    // side means that no point is inside.
    const Case cases[] = {
        {{0, 0, 10, 10}, {0, 0}, true},        {{0, 0, 10, 10}, {10, 5}, false},
        {{0, 0, 10, 10}, {5, 10}, false},      {{0, 0, 10, 10}, {9.99f, 9.99f}, true},
        {{0, 0, 0, 10}, {0, 0}, false},        {{0, 0, 10, 10}, {nan, 1}, false},
        {{0, 0, infinity, 10}, {1, 1}, false}, {{0, 0, -1, 10}, {0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rect.contains(c.point), c.inside) << c.point.x << "," << c.point.y;
}

TEST(Rect, ValidityAndEmptiness)
{
    // Valid and empty are separate questions: a width of 0 is valid yet empty, while a negative
    // width or a NaN is invalid.
    EXPECT_TRUE((Rect{0, 0, 0, 5}).isValid());
    EXPECT_TRUE((Rect{0, 0, 0, 5}).isEmpty());
    EXPECT_FALSE((Rect{0, 0, -1, 5}).isValid());
    EXPECT_FALSE((Rect{nan, 0, 1, 1}).isValid());
    EXPECT_FALSE((Rect{0, 0, 1, 1}).isEmpty());
    // An infinite side counts as empty although it is greater than zero.
    EXPECT_TRUE((Size{infinity, 1}).isEmpty());
    EXPECT_FALSE((Size{-1, 1}).isValid());
}

TEST(Rect, ReducedRefusesNegativeInsetsAndSides)
{
    struct Case
    {
        float dx, dy;
        Rect expected;
    };
    const Rect rect{0, 0, 10, 10};
    // The inset comes off both sides. 5 leaves 10 - 2 * 5 = 0, which is allowed and keeps the new
    // position; 5.5 would leave -1 and gives Rect{}. A negative inset is refused instead of
    // growing the rect.
    const Case cases[] = {
        {5, 5, {5, 5, 0, 0}}, {5.5f, 0, {}}, {-1, 0, {}},
        {1, 2, {1, 2, 8, 6}}, {nan, 0, {}},  {0, infinity, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rect.reduced(c.dx, c.dy), c.expected) << c.dx << "," << c.dy;
    EXPECT_EQ((Rect{0, 0, -1, 1}).reduced(0, 0), Rect{});
}

TEST(Rect, IntersectionNeedsStrictOverlap)
{
    struct Case
    {
        Rect a, b, expected;
        bool intersects;
    };
    // Sharing an edge is not an overlap, and a rect without area meets nothing. The loop asks
    // intersects() in both directions because the answer must not depend on the order.
    const Case cases[] = {
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {}, false},
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, true},
        {{0, 0, 10, 10}, {2, 2, 2, 2}, {2, 2, 2, 2}, true},
        {{0, 0, 10, 10}, {0, 10, 10, 10}, {}, false},
        {{0, 0, 0, 10}, {0, 0, 10, 10}, {}, false},
        {{0, 0, 10, 10}, {nan, 0, 1, 1}, {}, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.a.intersection(c.b), c.expected);
        EXPECT_EQ(c.a.intersects(c.b), c.intersects);
        EXPECT_EQ(c.b.intersects(c.a), c.intersects);
    }
}

TEST(Rect, TranslatedRefusesNonFiniteOffsets)
{
    EXPECT_EQ((Rect{1, 2, 3, 4}).translated({1, 1}), (Rect{2, 3, 3, 4}));
    EXPECT_EQ((Rect{1, 2, 3, 4}).translated({nan, 0}), Rect{});
    // The rect itself is checked too: a negative width gives Rect{} even for a zero offset.
    EXPECT_EQ((Rect{1, 2, -3, 4}).translated({0, 0}), Rect{});
}

TEST(Path, AppendersBumpTheGenerationAndValidityFollowsTheFirstVerb)
{
    Path path;
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(path.isValid());
    EXPECT_EQ(path.generation(), 1u);
    EXPECT_NE(path.id(), 0u);

    path.moveTo({0, 0});
    path.lineTo({1, 0});
    path.quadTo({2, 0}, {2, 1});
    path.cubicTo({2, 2}, {1, 2}, {0, 2});
    path.close();
    // Five appended verbs take the generation from 1 to 6.
    EXPECT_EQ(path.generation(), 6u);
    ASSERT_EQ(path.verbs().size(), 5u);
    EXPECT_EQ(path.verbs()[2].pointCount, 2);
    EXPECT_EQ(path.verbs()[4].pointCount, 0);
    // lineTo() sets only the first point; the unused slot after it reads {0, 0}.
    EXPECT_EQ(path.verbs()[1].points[1], (Point{0, 0}));
    EXPECT_TRUE(path.isValid());

    // An empty path is valid, but once there are verbs the first must be a moveTo.
    Path startsWithLine;
    startsWithLine.lineTo({1, 1});
    EXPECT_FALSE(startsWithLine.isValid());

    Path nonFinite;
    nonFinite.moveTo({0, 0});
    nonFinite.lineTo({nan, 1});
    EXPECT_FALSE(nonFinite.isValid());
}

TEST(Path, ClearAndVolatileBumpOnlyOnChange)
{
    Path path(1);
    EXPECT_EQ(path.fillRule(), 1);
    path.clear();
    EXPECT_EQ(path.generation(), 1u);
    // The generation goes 1, 2 for the first setVolatile(), 3 for moveTo() and 4 for the last
    // clear(). The repeated setVolatile(), reserve() and clearing an empty path change nothing and
    // so leave it alone.
    path.setVolatile(true);
    path.setVolatile(true);
    EXPECT_EQ(path.generation(), 2u);
    path.reserve(16);
    EXPECT_EQ(path.generation(), 2u);
    path.moveTo({0, 0});
    path.clear();
    EXPECT_EQ(path.generation(), 4u);
    EXPECT_TRUE(path.isEmpty());
}

TEST(Path, CopiesShareTheCacheKeyOnlyWhileTheyDrawTheSame)
{
    // Paths with an equal pair may share one cached conversion, so an equal pair has to mean an
    // equal outline.
    const auto key = [](const Path& path) { return std::pair(path.id(), path.generation()); };
    Path source;
    source.moveTo({0, 0});
    Path unchanged = source;
    EXPECT_EQ(key(unchanged), key(source)); // the same outline may use the same converted path

    // Two copies edited once each: before, both became (id, generation + 1) with different outlines.
    Path first = source;
    Path second = source;
    first.lineTo({10, 0});
    second.lineTo({0, 10});
    EXPECT_NE(key(first), key(second));
    EXPECT_NE(key(first), key(source));
    source.lineTo({5, 5});
    EXPECT_NE(key(source), key(first));
    EXPECT_NE(key(source), key(second));

    Path assigned;
    assigned = first;
    EXPECT_EQ(key(assigned), key(first));
    assigned.close();
    EXPECT_NE(key(assigned), key(first));

    // A path whose contents were moved away is reused under a new id.
    Path taken = std::move(source);
    const auto takenKey = key(taken);
    source.clear();
    source.moveTo({1, 1});
    EXPECT_NE(key(source).first, takenKey.first);
    taken.lineTo({2, 2}); // the path that took the contents keeps the id
    EXPECT_EQ(key(taken).first, takenKey.first);
}

TEST(Path, GenerationWrapsToOne)
{
    // The wrap skips 0, so a generation is always at least 1.
    EXPECT_EQ(nextGeneration(UINT64_MAX), 1u);
    EXPECT_EQ(nextGeneration(1), 2u);
}

TEST(Path, ThreadsNeverShareAnId)
{
    constexpr int perThread = 10000;
    std::vector<uint64_t> first, second;
    auto make = [](std::vector<uint64_t>& ids)
    {
        for (int index = 0; index < perThread; ++index)
            ids.push_back(Path().id());
    };
    // std::thread copies its arguments, so std::ref is needed to fill the outer vectors. Each
    // thread has its own vector, read only after the joins, so no lock is needed.
    std::thread a(make, std::ref(first));
    std::thread b(make, std::ref(second));
    a.join();
    b.join();
    std::vector<uint64_t> all = first;
    all.insert(all.end(), second.begin(), second.end());
    // Sorting puts equal ids side by side, where adjacent_find can see them.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(std::count(all.begin(), all.end(), 0u), 0);
}

} // namespace
} // namespace zvui
