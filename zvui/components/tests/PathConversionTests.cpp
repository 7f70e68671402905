/*
 * Checks pathFromJuce, which turns a juce::Path and an affine transform into a zvui Path. One
 * shared source path holds each kind of element once; the tests convert it and compare verb kinds,
 * point counts and coordinates with the values that went in. Further cases cover the transform,
 * the fill rule and the id of the result.
 */
#include "zvui/components/PathConversion.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zvui
{
namespace
{

// Coordinates such as 3.1f and 13.3f have no exact binary form, so needless arithmetic on them can
// round visibly, which whole numbers would hide.
juce::Path everyElement()
{
    juce::Path path;
    path.startNewSubPath(1.25f, 2.5f);
    path.lineTo(3.1f, 4.7f);
    path.quadraticTo(5.0f, 6.0f, 7.0f, 8.0f);
    path.cubicTo(9.0f, 10.0f, 11.0f, 12.0f, 13.3f, 14.9f);
    path.closeSubPath();
    return path;
}

// Stricter than ==, under which 0.0f equals -0.0f. Comparing member by member keeps anything else
// in Point out of the result.
bool sameBits(Point a, Point b)
{
    return std::memcmp(&a.x, &b.x, sizeof(float)) == 0 && std::memcmp(&a.y, &b.y, sizeof(float)) == 0;
}

TEST(PathConversion, KeepsEveryElementInOrderAndCopiesPointsBitForBit)
{
    const Path converted = pathFromJuce(everyElement(), juce::AffineTransform());
    const auto verbs = converted.verbs();
    // Ends the test on a wrong count, because the loop below uses the verb index on two
    // five-element arrays.
    ASSERT_EQ(verbs.size(), 5u);
    const PathVerbKind kinds[] = {PathVerbKind::Move, PathVerbKind::Line, PathVerbKind::Quad,
                                  PathVerbKind::Cubic, PathVerbKind::Close};
    const uint8_t counts[] = {1, 1, 2, 3, 0};
    for (std::size_t index = 0; index < verbs.size(); ++index)
    {
        EXPECT_EQ(verbs[index].kind, static_cast<uint8_t>(kinds[index])) << index;
        EXPECT_EQ(verbs[index].pointCount, counts[index]) << index;
    }
    EXPECT_TRUE(sameBits(verbs[0].points[0], {1.25f, 2.5f}));
    EXPECT_TRUE(sameBits(verbs[1].points[0], {3.1f, 4.7f}));
    EXPECT_TRUE(sameBits(verbs[2].points[1], {7.0f, 8.0f}));
    EXPECT_TRUE(sameBits(verbs[3].points[2], {13.3f, 14.9f}));
    EXPECT_TRUE(converted.isVolatile());
    EXPECT_TRUE(converted.isValid());
}

TEST(PathConversion, TranslationMovesEveryPointAndAFullTransformUsesAllSixCoefficients)
{
    const Path moved = pathFromJuce(everyElement(), juce::AffineTransform::translation(10.0f, 5.0f));
    const Path plain = pathFromJuce(everyElement(), juce::AffineTransform());
    ASSERT_EQ(moved.verbs().size(), plain.verbs().size());
    for (std::size_t index = 0; index < plain.verbs().size(); ++index)
        for (uint8_t point = 0; point < plain.verbs()[index].pointCount; ++point)
        {
            EXPECT_FLOAT_EQ(moved.verbs()[index].points[point].x,
                            plain.verbs()[index].points[point].x + 10.0f);
            EXPECT_FLOAT_EQ(moved.verbs()[index].points[point].y,
                            plain.verbs()[index].points[point].y + 5.0f);
        }

    juce::Path single;
    single.startNewSubPath(2.0f, 3.0f);
    // The arguments fill the matrix row by row, so x becomes 1*2 + 2*3 + 3 = 11 and y becomes 4*2
    // + 5*3 + 6 = 29.
    const juce::AffineTransform full(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f);
    const Path mapped = pathFromJuce(single, full);
    ASSERT_EQ(mapped.verbs().size(), 1u);
    EXPECT_EQ(mapped.verbs()[0].points[0],
              (Point{2.0f * 1.0f + 3.0f * 2.0f + 3.0f, 2.0f * 4.0f + 3.0f * 5.0f + 6.0f}));
}

TEST(PathConversion, AMoveAloneStaysOneMoveAndTheFillRuleFollowsTheWinding)
{
    juce::Path onlyMove;
    onlyMove.startNewSubPath(4.0f, 4.0f);
    const Path converted = pathFromJuce(onlyMove, juce::AffineTransform());
    ASSERT_EQ(converted.verbs().size(), 1u);
    EXPECT_EQ(converted.verbs()[0].kind, static_cast<uint8_t>(PathVerbKind::Move));
    EXPECT_EQ(converted.fillRule(), static_cast<uint8_t>(FillRule::NonZero));

    // A juce::Path starts with non-zero winding, which the check above relies on.
    onlyMove.setUsingNonZeroWinding(false);
    EXPECT_EQ(pathFromJuce(onlyMove, juce::AffineTransform()).fillRule(),
              static_cast<uint8_t>(FillRule::EvenOdd));
    // Two conversions of the same path get different ids, so an id marks one conversion and not
    // the geometry.
    EXPECT_NE(pathFromJuce(onlyMove, {}).id(), pathFromJuce(onlyMove, {}).id());
}

} // namespace
} // namespace zvui
