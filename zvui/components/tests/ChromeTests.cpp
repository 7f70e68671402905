#include "zvui/components/Backdrop.h"
#include "zvui/components/FooterStrip.h"
#include "zvui/components/HeaderBar.h"
#include "zvui/core/InputRouter.h"
#include "zvui/core/Placement.h"
#include "zvui/core/tests/support/RecordingPaintContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace zvui::components
{
namespace
{

using zvui::testing::RecordingPaintContext;

TEST(Placement, FitCentredScalesUniformly)
{
    struct Case
    {
        Rect area;
        float scale, x, y, width, height;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{0, 0, 2000, 620}, 1, 500, 0, 1000, 620},
        {{0, 0, 500, 620}, 0.5f, 0, 155, 500, 310},
        {{0, 0, 0, 620}, 1, 0, 0, 0, 0},
        {{nan, 0, 100, 100}, 1, 0, 0, 0, 0},
        {{10, 20, 1000, 620}, 1, 10, 20, 1000, 620},
    };
    for (const Case& c : cases)
    {
        const Placement placement = fitCentred(c.area, {1000, 620});
        EXPECT_FLOAT_EQ(placement.scale, c.scale);
        EXPECT_FLOAT_EQ(placement.x, c.x);
        EXPECT_FLOAT_EQ(placement.y, c.y);
        EXPECT_FLOAT_EQ(placement.width, c.width);
        EXPECT_FLOAT_EQ(placement.height, c.height);
    }
    EXPECT_EQ(fitCentred({0, 0, 100, 100}, {0, 620}).width, 0.0f);

    Placement odd;
    odd.x = 0.4f;
    odd.y = 0.6f;
    odd.width = 10;
    odd.height = 10;
    EXPECT_EQ(odd.roundedBounds(), (Rect{0, 0, 11, 11}));
    odd.scale = 2;
    EXPECT_EQ(odd.mapRect({1, 1, 2, 2}), (Rect{2.4f, 2.6f, 4, 4}));
}

TEST(HeaderBar, ChildrenAreLaidOutFromTheDesignCanvasRoundingEachValue)
{
    HeaderBar bar(HeaderBarConfig{});
    EXPECT_EQ(bar.bounds(), (Rect{0, 0, 1000, 620}));
    EXPECT_EQ(bar.presetButton().bounds(), (Rect{795, 20, 111, 24}));
    bar.setPlacement(fitCentred({0, 0, 500, 620}, {1000, 620}));
    EXPECT_EQ(bar.bounds(), (Rect{0, 155, 500, 310}));
    EXPECT_EQ(bar.presetButton().bounds(), (Rect{398, 10, 56, 12}));
    EXPECT_EQ(bar.settingsButton().bounds(), (Rect{475, 9, 14, 14}));
}

struct Clickable : View
{
    int downs = 0;
    void onPointerDown(const PointerEvent&) override { ++downs; }
};

TEST(HeaderBar, ButtonsReachTheCallbacksAndEmptyAreasFallThrough)
{
    View root;
    root.setBounds({0, 0, 1000, 620});
    Clickable& beneath = root.emplaceChild<Clickable>();
    beneath.setBounds({0, 0, 1000, 620});
    HeaderBarConfig config;
    config.presetText = "Init";
    HeaderBar& bar = static_cast<HeaderBar&>(root.addChild(std::make_unique<HeaderBar>(config)));
    FooterStrip& footer =
        static_cast<FooterStrip&>(root.addChild(std::make_unique<FooterStrip>(FooterStripConfig{})));
    InputRouter router(root);
    std::vector<int> steps;
    auto click = [&](float x, float y)
    {
        PointerEvent event;
        event.rootPosition = {x, y};
        router.pointerDown(event);
        router.pointerUp(event);
    };
    click(778, 32); // previous, callback unset
    EXPECT_TRUE(steps.empty());
    bar.onPresetStep = [&](int step) { steps.push_back(step); };
    click(778, 32);
    click(923, 32);
    EXPECT_EQ(steps, (std::vector<int>{-1, +1}));
    int presetClicks = 0;
    bar.onPresetClicked = [&] { ++presetClicks; };
    click(850, 32);
    EXPECT_EQ(presetClicks, 1);

    click(500, 300); // an empty part of the header
    click(100, 600); // the footer band
    EXPECT_EQ(beneath.downs, 2);
    EXPECT_EQ(footer.findViewAt({100, 600}), nullptr);

    bar.setFirstButtonText("Lead");
    EXPECT_EQ(bar.presetButton().text(), "Lead");
}

std::size_t countTextsAndGradients(const RecordingPaintContext& context, const std::string& operation)
{
    return context.count(operation);
}

TEST(HeaderBar, HiddenPresetsDrawNeitherPanelNorEdge)
{
    HeaderBarConfig config;
    config.showPresets = false;
    config.showTopShade = false;
    HeaderBar bar(config);
    EXPECT_FALSE(bar.presetButton().isVisible());
    EXPECT_FALSE(bar.previousButton().isVisible());
    EXPECT_TRUE(bar.settingsButton().isVisible());

    RecordingPaintContext withoutPresets;
    bar.paintTree(withoutPresets);
    HeaderBarConfig full;
    full.showTopShade = false;
    HeaderBar fullBar(full);
    RecordingPaintContext withPresets;
    fullBar.paintTree(withPresets);
    // One panel is a base fill and a gradient, its edge one gradient stroke and one fill.
    EXPECT_EQ(countTextsAndGradients(withoutPresets, "strokePathLinear"), 1u);
    EXPECT_EQ(countTextsAndGradients(withPresets, "strokePathLinear"), 2u);
    EXPECT_EQ(countTextsAndGradients(withPresets, "fillPathLinearStops") -
                  countTextsAndGradients(withoutPresets, "fillPathLinearStops"),
              1u);
}

TEST(Frost, PanelsFallBackToTheGradientAndScaleTheirContent)
{
    HouseLook look;
    Frost frost;
    RecordingPaintContext plain;
    paintPanel(plain, frost, {0, 0, 200, 40}, 6, look);
    EXPECT_EQ(plain.count("paintFrosted"), 0u);
    ASSERT_EQ(plain.count("fillPathLinearStops"), 1u);
    EXPECT_EQ(plain.all("fillPathLinearStops")[0]->stops.front().colour, look.panelTop);
    EXPECT_EQ(plain.all("fillPath")[0]->colour, look.panel);

    int contentPaints = 0;
    frost.content = [&](PaintContext&) { ++contentPaints; };
    frost.contentRect = {10, 0, 100, 40};
    RecordingPaintContext frosted;
    paintPanel(frosted, frost, {0, 0, 200, 40}, 6, look);
    ASSERT_EQ(frosted.count("scale"), 1u);
    EXPECT_EQ(frosted.all("scale")[0]->start, (Point{2, 1}));
    ASSERT_EQ(frosted.count("paintFrosted"), 1u);
    EXPECT_EQ(frosted.all("paintFrosted")[0]->cacheId, frost.cacheId);
    EXPECT_EQ(frosted.all("paintFrosted")[0]->rect, (Rect{0, 0, 100, 40}));
    EXPECT_EQ(contentPaints, 1);
    EXPECT_EQ(frosted.all("fillPathLinearStops").back()->stops.front().colour, look.frostTop);
    EXPECT_GE(frost.cacheId, 0x6000000000000000ull);
    EXPECT_NE(Frost().cacheId, frost.cacheId);

    RecordingPaintContext empty;
    paintPanel(empty, frost, {0, 0, 0, 40}, 6, look);
    EXPECT_TRUE(empty.records.empty());
}

Rect pathBounds(const Path& path)
{
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (const PathVerb& verb : path.verbs())
        for (uint8_t index = 0; index < verb.pointCount; ++index)
        {
            left = std::min(left, verb.points[index].x);
            top = std::min(top, verb.points[index].y);
            right = std::max(right, verb.points[index].x);
            bottom = std::max(bottom, verb.points[index].y);
        }
    return {left, top, right - left, bottom - top};
}

TEST(FooterStrip, SeparatorsAndTint)
{
    FooterStripConfig config;
    FooterStrip footer(config);
    footer.setPlacement(fitCentred({0, 0, 500, 310}, {1000, 620}));
    RecordingPaintContext context;
    footer.paintTree(context);
    // u = 0.5: band (0, 294, 500, 16); separators at round(254) and round(388.5) = 388, inset 3.
    std::vector<Rect> separators;
    for (const auto* fill : context.all("fillPath"))
        if (fill->colour == withAlpha(config.look.divider, config.separatorAlpha))
            separators.push_back(pathBounds(*fill->path));
    EXPECT_EQ(separators, (std::vector<Rect>{{254, 297, 1, 10}, {388, 297, 1, 10}}));

    const std::size_t gradientsWithoutTint = context.count("fillPathLinearStops");
    footer.setTint({Colour(0xff0000ffu), true});
    RecordingPaintContext tinted;
    footer.paintTree(tinted);
    EXPECT_EQ(tinted.count("fillPathLinearStops"), gradientsWithoutTint + 1);
    footer.setTint({Colour(0xff0000ffu), false});
    RecordingPaintContext untinted;
    footer.paintTree(untinted);
    EXPECT_EQ(untinted.count("fillPathLinearStops"), gradientsWithoutTint);

    // A band too thin for its insets draws no separator.
    FooterStripConfig thin;
    thin.stripRect = {0, 600, 1000, 12};
    FooterStrip narrow(thin);
    RecordingPaintContext none;
    narrow.paintTree(none);
    for (const auto* fill : none.all("fillPath"))
        EXPECT_NE(fill->colour, withAlpha(thin.look.divider, thin.separatorAlpha));
}

TEST(Backdrop, DrawsFillGlowShadeAndCaptionWhenThereIsOne)
{
    BackdropConfig config;
    config.caption = "ZORVANE SOUND";
    View root;
    root.setBounds({0, 0, 2000, 620});
    Backdrop& backdrop = static_cast<Backdrop&>(root.addChild(std::make_unique<Backdrop>(config)));
    backdrop.setBounds({0, 0, 2000, 620});
    EXPECT_EQ(root.findViewAt({10, 10}), &root);
    RecordingPaintContext context;
    root.paintTree(context);
    EXPECT_TRUE(context.all("paintCached").front()->opaque);
    ASSERT_EQ(context.count("fillPathRadial"), 1u);
    EXPECT_EQ(context.all("fillPathRadial")[0]->start, (Point{1000, 279}));
    ASSERT_EQ(context.count("drawText"), 1u);
    EXPECT_EQ(context.all("drawText")[0]->rect, (Rect{550, 37, 210, 9}));
    EXPECT_FLOAT_EQ(context.all("drawText")[0]->font.letterSpacing, 3.0f);

    BackdropConfig silent;
    Backdrop quiet(silent);
    quiet.setBounds({0, 0, 100, 100});
    RecordingPaintContext noCaption;
    quiet.paintTree(noCaption);
    EXPECT_EQ(noCaption.count("drawText"), 0u);
}

} // namespace
} // namespace zvui::components
