/*
 * Checks how GraphicsAdapter turns JUCE drawing calls into the operations of a paint context. Each
 * test lets an adapter draw into a recording context, usually inside its own block, and reads the
 * records after the block has ended, because the adapter still restores open states when it is
 * destroyed. The tests cover which operation a colour or gradient leads to, which input is dropped
 * without drawing, how strokes are carried over and how saved states unwind. Stop positions are
 * also checked on their own through orderStopPositions, whose result decides whether a gradient
 * may use the simpler linear operation.
 */
#include "zvui/components/GraphicsAdapter.h"
#include "zvui/components/PathConversion.h"
#include "zvui/core/tests/support/RecordingPaintContext.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zvui
{
namespace
{

using testing::RecordingPaintContext;

// JUCE colours hold alpha, red, green and blue from the top byte down, while the context's Colour
// word has red and blue swapped. Red is therefore expected as 0xff0000ff and blue as 0xffff0000 in
// the records, which is easy to misread.
const juce::Colour red{0xffff0000};
const juce::Colour blue{0xff0000ff};

juce::Path square()
{
    juce::Path path;
    path.addRectangle(0.0f, 0.0f, 10.0f, 10.0f);
    return path;
}

// Paints the square with the gradient and gives the one record it made.
RecordingPaintContext fillWith(const juce::ColourGradient& gradient)
{
    RecordingPaintContext context;
    {
        // The inner block ends the adapter's life before the context is returned, so the records
        // are complete by then and no adapter refers to a local that is about to go.
        GraphicsAdapter graphics(context);
        graphics.setGradientFill(gradient);
        graphics.fillPath(square());
    }
    return context;
}

TEST(GraphicsAdapter, SolidColourIsHandedOnAsAColourWord)
{
    RecordingPaintContext context;
    {
        GraphicsAdapter graphics(context);
        // A new adapter starts with opaque black, so drawing before any colour is set still has a
        // defined result.
        EXPECT_EQ(graphics.currentState().colour, juce::Colour(0xff000000));
        graphics.setColour(juce::Colour(0xffecbc2a));
        graphics.fillRect({0.0f, 0.0f, 10.0f, 10.0f});
    }
    ASSERT_EQ(context.records.size(), 1u);
    // A rectangle is not an operation of its own. It arrives as a path fill, and that path is
    // marked volatile because it was built for this one call.
    EXPECT_EQ(context.records[0].operation, "fillPath");
    EXPECT_EQ(context.records[0].colour, Colour(0xff2abcec));
    EXPECT_TRUE(context.records[0].path->isVolatile());
}

TEST(GraphicsAdapter, UnusableRectanglesAndPathsIssueNothing)
{
    struct Case
    {
        const char* name;
        std::function<void(GraphicsAdapter&)> draw;
        // How many records the call may leave. Since an adapter without saved states adds none of
        // its own, 0 means the context was not touched at all.
        std::size_t operations;
    };
    const float nan = std::nanf("");
    // Two starts of sub-paths without a line between them: the path is not empty as data, but it
    // has nothing to fill or stroke.
    juce::Path onlyMoves;
    onlyMoves.startNewSubPath(1.0f, 1.0f);
    onlyMoves.startNewSubPath(5.0f, 5.0f);
    // Values that are not finite and plain rectangles without area are dropped before they reach
    // the context. Three cases near that border still draw: a rectangle of negative width, a
    // rounded rectangle of width 0 and a stroke of thickness 0. Lambdas that need nan or onlyMoves
    // capture them by copy.
    const Case cases[] = {
        {"rect width 0",
         [](GraphicsAdapter& g) {
             g.fillRect({0.0f, 0.0f, 0.0f, 10.0f});
         },
         0},
        {"rect height 0",
         [](GraphicsAdapter& g) {
             g.fillRect({0.0f, 0.0f, 10.0f, 0.0f});
         },
         0},
        {"rect NaN x",
         [=](GraphicsAdapter& g) {
             g.fillRect({nan, 0.0f, 10.0f, 10.0f});
         },
         0},
        {"rect infinite height",
         [](GraphicsAdapter& g) {
             g.fillRect({0.0f, 0.0f, 10.0f, INFINITY});
         },
         0},
        {"rect negative width",
         [](GraphicsAdapter& g) {
             g.fillRect({10.0f, 0.0f, -10.0f, 10.0f});
         },
         1},
        {"rounded width 0",
         [](GraphicsAdapter& g) {
             g.fillRoundedRectangle({0.0f, 0.0f, 0.0f, 10.0f}, 2.0f);
         },
         1},
        {"rounded NaN corner",
         [=](GraphicsAdapter& g) {
             g.fillRoundedRectangle({0.0f, 0.0f, 5.0f, 5.0f}, nan);
         },
         0},
        {"path of moves", [=](GraphicsAdapter& g) { g.fillPath(onlyMoves); }, 0},
        {"stroke of moves", [=](GraphicsAdapter& g) { g.strokePath(onlyMoves, juce::PathStrokeType(1.0f)); },
         0},
        {"stroke thickness -1",
         [](GraphicsAdapter& g) { g.strokePath(square(), juce::PathStrokeType(-1.0f)); }, 0},
        {"stroke thickness NaN",
         [=](GraphicsAdapter& g) { g.strokePath(square(), juce::PathStrokeType(nan)); }, 0},
        {"stroke thickness 0", [](GraphicsAdapter& g) { g.strokePath(square(), juce::PathStrokeType(0.0f)); },
         1},
        {"path with a NaN point",
         [=](GraphicsAdapter& g)
         {
             juce::Path path;
             path.startNewSubPath(0.0f, 0.0f);
             // One bad coordinate is enough to reject the whole path, including its valid points.
             path.lineTo(nan, 3.0f);
             g.fillPath(path);
         },
         0},
    };
    for (const Case& c : cases)
    {
        RecordingPaintContext context;
        {
            GraphicsAdapter graphics(context);
            c.draw(graphics);
        }
        EXPECT_EQ(context.records.size(), c.operations) << c.name;
    }
}

TEST(GraphicsAdapter, GradientFillsChooseTheirOperation)
{
    // Two colours at 0 and 1 along a line are the simple case and go out as linear stops, with the
    // end points kept as given.
    juce::ColourGradient vertical(red, 0.0f, 0.0f, blue, 0.0f, 20.0f, false);
    RecordingPaintContext linear = fillWith(vertical);
    ASSERT_EQ(linear.count("fillPathLinearStops"), 1u);
    const auto* stops = linear.all("fillPathLinearStops")[0];
    ASSERT_EQ(stops->stops.size(), 2u);
    EXPECT_EQ(stops->stops[0].position, 0.0f);
    EXPECT_EQ(stops->stops[0].colour, Colour(0xff0000ff));
    EXPECT_EQ(stops->stops[1].colour, Colour(0xffff0000));
    EXPECT_EQ(stops->end, (Point{0.0f, 20.0f}));

    juce::ColourGradient radial(red, 0.0f, 0.0f, blue, 0.0f, 20.0f, true);
    RecordingPaintContext round = fillWith(radial);
    ASSERT_EQ(round.count("fillPathRadial"), 1u);
    // The radius is the distance between the two gradient points, here from (0, 0) to (0, 20), so
    // 20.
    EXPECT_EQ(round.all("fillPathRadial")[0]->numbers, std::vector<float>{20.0f});
    EXPECT_EQ(round.all("fillPathRadial")[0]->colour, Colour(0xff0000ff));

    juce::ColourGradient radialShort;
    radialShort.point1 = {0.0f, 0.0f};
    radialShort.point2 = {0.0f, 20.0f};
    radialShort.isRadial = true;
    radialShort.addColour(0.0, red);
    // The last colour sits at 0.9 and not at 1, so the plain radial operation with its two colours
    // cannot express it, and the general one is used.
    radialShort.addColour(0.9, blue);
    RecordingPaintContext general = fillWith(radialShort);
    ASSERT_EQ(general.count("fillPathGradient"), 1u);
    // The first number tells radial (1) from linear (0), and the second is the radius.
    EXPECT_EQ(general.all("fillPathGradient")[0]->numbers, (std::vector<float>{1.0f, 20.0f}));

    juce::ColourGradient repeated = vertical;
    repeated.addColour(0.5, juce::Colours::white);
    // Two colours at 0.5 form a hard edge. The positions then no longer increase strictly, which
    // rules out linear stops, and all four colours must survive in the general operation.
    repeated.addColour(0.5, juce::Colours::black);
    RecordingPaintContext notIncreasing = fillWith(repeated);
    ASSERT_EQ(notIncreasing.count("fillPathGradient"), 1u);
    EXPECT_EQ(notIncreasing.all("fillPathGradient")[0]->numbers[0], 0.0f);
    EXPECT_EQ(notIncreasing.all("fillPathGradient")[0]->stops.size(), 4u);

    juce::ColourGradient nine = vertical;
    // Seven colours at 1/8 to 7/8 join the two at the ends. These nine positions do increase
    // strictly, so here it is the number of colours alone that leads to the general operation.
    for (int index = 1; index <= 7; ++index)
        nine.addColour(index / 8.0, juce::Colours::white);
    EXPECT_EQ(fillWith(nine).count("fillPathGradient"), 1u);
}

TEST(GraphicsAdapter, ManyColoursAreSampledIntoSixtyFourStops)
{
    juce::ColourGradient many(red, 0.0f, 0.0f, blue, 100.0f, 0.0f, false);
    // Adds 98 grey levels between the two end colours, which makes the 100 checked below.
    for (int index = 1; index < 99; ++index)
        many.addColour(index / 99.0, juce::Colour::greyLevel(static_cast<float>(index) / 99.0f));
    ASSERT_EQ(many.getNumColours(), 100);
    RecordingPaintContext context = fillWith(many);
    ASSERT_EQ(context.count("fillPathGradient"), 1u);
    const auto& stops = context.all("fillPathGradient")[0]->stops;
    ASSERT_EQ(stops.size(), 64u);
    for (std::size_t index = 0; index < stops.size(); ++index)
    {
        // The samples are evenly spaced and include both ends: index 0 gives 0 and index 63 gives
        // 1. Sample 1 at 1/63 falls between the colours at 1/99 and 2/99, so it is interpolated.
        EXPECT_FLOAT_EQ(stops[index].position, static_cast<float>(index) / 63.0f);
        // The colours are compared exactly, so the adapter has to sample at the same float
        // position as this expression.
        EXPECT_EQ(
            stops[index].colour,
            Colour::fromFramework(many.getColourAtPosition(static_cast<float>(index) / 63.0f).getARGB()));
    }
}

TEST(GraphicsAdapter, DegenerateAndColourlessGradients)
{
    // With both points in one place there is no direction to spread the colours along, and the
    // fill becomes solid in the last colour.
    juce::ColourGradient coincide(red, 5.0f, 5.0f, blue, 5.0f, 5.0f, false);
    RecordingPaintContext last = fillWith(coincide);
    ASSERT_EQ(last.count("fillPath"), 1u);
    EXPECT_EQ(last.all("fillPath")[0]->colour, Colour(0xffff0000)); // blue as a word

    juce::ColourGradient empty;
    // A gradient without colours draws nothing and does not fall back to black or to an earlier
    // colour.
    EXPECT_TRUE(fillWith(empty).records.empty());

    juce::ColourGradient single;
    // A single colour fills solidly wherever its position is. Its alpha of 0x80 is kept, and only
    // red and blue change places.
    single.addColour(0.3, juce::Colour(0x80ecbc2a));
    RecordingPaintContext one = fillWith(single);
    ASSERT_EQ(one.count("fillPath"), 1u);
    EXPECT_EQ(one.all("fillPath")[0]->colour, Colour(0x802abcec));

    juce::ColourGradient unbounded(red, 0.0f, 0.0f, blue, INFINITY, 0.0f, false);
    // An end point at infinity gives no usable geometry, so the fill is dropped although both
    // colours are valid.
    EXPECT_TRUE(fillWith(unbounded).records.empty());
}

TEST(GraphicsAdapter, StopPositionsAreMadeOrderedAndFinite)
{
    struct Case
    {
        std::vector<double> positions;
        std::vector<float> ordered;
        bool strictlyIncreasing;
    };
    // Each position is limited to the range 0 to 1 and is never lower than the one before it, so
    // 0.75, 0.25 becomes 0.75, 0.75. A value that is not finite takes over its predecessor:
    // infinity after 0 gives 0, not 1. The flag describes the result, so a repaired duplicate
    // counts as not increasing, while -0.5, 0.25, 2 becomes 0, 0.25, 1 and passes.
    const Case cases[] = {
        {{0.2, std::nan(""), 1.0}, {0.2f, 0.2f, 1.0f}, false},
        {{0.0, 0.5, 0.5, 1.0}, {0.0f, 0.5f, 0.5f, 1.0f}, false},
        {{-0.5, 0.25, 2.0}, {0.0f, 0.25f, 1.0f}, true},
        {{0.75, 0.25, 1.0}, {0.75f, 0.75f, 1.0f}, false},
        {{0.0, INFINITY}, {0.0f, 0.0f}, false},
        {{0.3}, {0.3f}, true},
    };
    for (const Case& c : cases)
    {
        const OrderedStopPositions result = orderStopPositions(c.positions);
        EXPECT_EQ(result.positions, c.ordered) << c.positions.size();
        EXPECT_EQ(result.strictlyIncreasing, c.strictlyIncreasing) << c.positions.size();
    }
}

TEST(GraphicsAdapter, StrokesCarryTheirStyleAndGradient)
{
    struct Case
    {
        juce::PathStrokeType::JointStyle joint;
        juce::PathStrokeType::EndCapStyle cap;
        uint8_t expectedJoin;
        uint8_t expectedCap;
    };
    // The context takes joins and caps as small numbers, so each JUCE style is paired here with
    // the number it has to become.
    const Case cases[] = {
        {juce::PathStrokeType::curved, juce::PathStrokeType::rounded, 1, 1},
        {juce::PathStrokeType::beveled, juce::PathStrokeType::square, 2, 2},
        {juce::PathStrokeType::mitered, juce::PathStrokeType::butt, 0, 0},
    };
    for (const Case& c : cases)
    {
        RecordingPaintContext context;
        {
            GraphicsAdapter graphics(context);
            graphics.setColour(juce::Colour(0xffecbc2a));
            graphics.strokePath(square(), juce::PathStrokeType(2.5f, c.joint, c.cap),
                                juce::AffineTransform::translation(10.0f, 5.0f));
        }
        ASSERT_EQ(context.count("strokePath"), 1u);
        const auto* record = context.all("strokePath")[0];
        EXPECT_EQ(record->stroke.join, c.expectedJoin);
        EXPECT_EQ(record->stroke.cap, c.expectedCap);
        EXPECT_EQ(record->stroke.width, 2.5f);
        EXPECT_EQ(record->stroke.miterLimit, 10.0f);
        EXPECT_TRUE(record->stroke.exactWidth);
        EXPECT_EQ(record->colour, Colour(0xff2abcec));
        // The transform has to be baked into the path itself. Converting the same square with the
        // same translation gives the point to compare with.
        EXPECT_EQ(
            record->path->verbs()[0].points[0],
            pathFromJuce(square(), juce::AffineTransform::translation(10.0f, 5.0f)).verbs()[0].points[0]);
    }

    RecordingPaintContext linear;
    {
        GraphicsAdapter graphics(linear);
        graphics.setGradientFill(juce::ColourGradient(red, 0.0f, 0.0f, blue, 0.0f, 20.0f, false));
        // The path is moved by 3, but the gradient is not: its start and end are expected
        // unchanged below. The transform given to strokePath applies to the shape only.
        graphics.strokePath(square(), juce::PathStrokeType(1.0f),
                            juce::AffineTransform::translation(3.0f, 0.0f));
    }
    ASSERT_EQ(linear.records.size(), 1u);
    EXPECT_EQ(linear.records[0].operation, "strokePathLinear");
    EXPECT_EQ(linear.records[0].start, (Point{0.0f, 0.0f}));
    EXPECT_EQ(linear.records[0].end, (Point{0.0f, 20.0f}));
    // The second colour is blue, written as a colour word with red and blue swapped.
    EXPECT_EQ(linear.records[0].secondColour, Colour(0xffff0000));

    RecordingPaintContext radial;
    {
        GraphicsAdapter graphics(radial);
        graphics.setGradientFill(juce::ColourGradient(red, 0.0f, 0.0f, blue, 0.0f, 20.0f, true));
        graphics.strokePath(square(), juce::PathStrokeType(1.0f));
    }
    ASSERT_EQ(radial.records.size(), 1u);
    // There is no stroke operation for this gradient, so the outline of the stroke is worked out
    // first and then filled. It still counts as one record.
    EXPECT_EQ(radial.records[0].operation, "fillPathRadial");
}

TEST(GraphicsAdapter, UnwindsSavedStatesWithOneRestoreEach)
{
    RecordingPaintContext context;
    {
        GraphicsAdapter graphics(context);
        graphics.setColour(red);
        graphics.saveState();
        graphics.setColour(blue);
        graphics.saveState();
        graphics.setGradientFill(juce::ColourGradient(red, 0.0f, 0.0f, blue, 0.0f, 20.0f, false));
        // Goes back one level: the gradient set after the second save disappears, and the blue
        // that was current at that save returns.
        graphics.restoreState();
        EXPECT_FALSE(graphics.currentState().gradient.has_value());
        EXPECT_EQ(graphics.currentState().colour, blue);
    }
    EXPECT_EQ(context.count("save"), 2u);
    // Only one restore was called by hand. The other comes from the adapter's destructor, which
    // closes the state still open, so the context is handed back balanced.
    EXPECT_EQ(context.count("restore"), 2u);
}

} // namespace
} // namespace zvui
