/*
 * Checks what the lane views draw by painting them into a recording context and comparing the
 * recorded operations, colours, fonts and rectangles with numbers worked out by hand. Each view is
 * first placed in design units with a scale, then given its content, then painted. Recorded
 * rectangles are in pixels relative to the view's own corner, so a placement offset shows up in
 * bounds() but not in the records. Some checks index records by paint order, so a change in
 * drawing order breaks them even if the picture looks the same.
 */
#include "plugin/ui/lanes/DropPanel.h"
#include "plugin/ui/lanes/PercentText.h"
#include "plugin/ui/lanes/SessionBoard.h"
#include "plugin/ui/lanes/WorkingCard.h"
#include "plugin/ui/lanes/tests/support/StripTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace nurvo::ui
{
namespace
{

using namespace nurvo::ui::testing;

// Compares with a tolerance because the expected values are sums of fractions such as 25.41 and
// 4.655, which float arithmetic need not reproduce exactly. The label tells which rectangle
// failed.
void expectRectNear(const zvui::Rect& actual, const zvui::Rect& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
    EXPECT_NEAR(actual.width, expected.width, 1e-3f) << what;
    EXPECT_NEAR(actual.height, expected.height, 1e-3f) << what;
}

// Counts the repaint requests of one view. The handler holds this object's address, so the counter
// must not be copied or moved and has to stay alive as long as the view can still ask for a
// repaint.
struct RepaintCounter
{
    int count = 0;
    explicit RepaintCounter(zvui::View& view)
    {
        view.setRepaintHandler([this](zvui::Rect) { ++count; });
    }
};

// 800 x 400 design units at (100, 50): with one line the text block is 161.41 high and starts at 165.295.
std::unique_ptr<DropPanel> placedPanel(std::vector<std::string> lines, float scale = 1.0f,
                                       float textScale = 1.0f)
{
    auto panel = std::make_unique<DropPanel>();
    panel->setLines(std::move(lines));
    panel->setPlacement({100.0f, 50.0f, 800.0f, 400.0f}, scale, textScale);
    panel->setTitle("Drop audio here");
    return panel;
}

TEST(DropPanel, ButtonRowSitsUnderTheCentredTextBlock)
{
    struct Case
    {
        std::vector<std::string> lines;
        float textScale;
        zvui::Rect button;
    };
    // The panel spans 100 to 900 across, so its middle is 500 and a button 120 wide starts at 440.
    // Unlike the painted records, these bounds include the panel's own offset.
    const Case cases[] = {
        {{}, 1.0f, {440.0f, 302.705f, 120.0f, 24.0f}}, // no lines lays out as one
        {{"One"}, 1.0f, {440.0f, 302.705f, 120.0f, 24.0f}},
        // Two more lines grow the block by 36: it moves up 18 and the button down 18.
        {{"One", "Two", "Three"}, 1.0f, {440.0f, 320.705f, 120.0f, 24.0f}},
        // The button's top is 281 + (25.41 + 18n) x textScale / 2 for this panel.
        {{"One", "Two", "Three"}, 1.3f, {440.0f, 281.0f + 1.3f * (25.41f + 54.0f) / 2.0f, 120.0f, 24.0f}},
        {{"One"}, 0.5f, {440.0f, 302.705f, 120.0f, 24.0f}}, // a text scale below 1 counts as 1
    };
    for (const Case& c : cases)
    {
        const auto owned = placedPanel(c.lines, 1.0f, c.textScale);
        DropPanel& panel = *owned;
        expectRectNear(panel.buttonBounds(120.0f), c.button, std::to_string(c.lines.size()).c_str());
    }
    auto oneLine = placedPanel({"One"});
    auto threeLines = placedPanel({"One", "Two", "Three"}, 1.0f, 1.3f);
    // Two extra lines add 2 x 18 x 1.3 to the block. It grows evenly up and down, so the button
    // moves by half of that, 23.4.
    EXPECT_NEAR(threeLines->buttonBounds(120.0f).y - placedPanel({"One"}, 1.0f, 1.3f)->buttonBounds(120.0f).y,
                18.0f * 1.3f, 1e-3f);
    EXPECT_EQ(oneLine->scale, 1.0f);
}

TEST(DropPanel, PaintsFrameIconTitleAndLines)
{
    const auto owned = placedPanel({"WAV, AIFF or FLAC", "or capture what plays"}, 2.0f);
    DropPanel& panel = *owned;
    // Bounds are the placement times the scale: 100, 50, 800, 400 doubles to 200, 100, 1600, 800.
    EXPECT_EQ(panel.bounds(), (zvui::Rect{200.0f, 100.0f, 1600.0f, 800.0f}));
    RecordingPaintContext context = paintOf(panel);
    ASSERT_GE(context.records.size(), 4u);
    EXPECT_EQ(context.records[0].operation, "fillRoundedRect");
    EXPECT_EQ(context.records[0].rect, (zvui::Rect{0.0f, 0.0f, 1600.0f, 800.0f}));
    EXPECT_EQ(context.records[0].colour, argb(0xff0b0f18));
    EXPECT_EQ(context.records[0].numbers, std::vector<float>{0.0f});
    EXPECT_EQ(context.records[1].operation, "fillPath");
    EXPECT_EQ(context.records[1].colour, zvui::Colour(0x38e4eaec)); // 0xeceae4 at alpha 0.22
    EXPECT_GT(context.records[1].path->verbs().size(), 100u);       // dashes of 6 pixels around the frame

    // Two lines: the block is 179.41 high and starts at 156.295, 106.295 into the panel.
    ASSERT_EQ(context.count("strokePath"), 1u);
    // The record belongs to the context, so this reference stays valid after the vector from all()
    // is gone.
    const PaintRecord& icon = *context.all("strokePath")[0];
    EXPECT_EQ(icon.colour, argb(0xffaeb6c2));
    EXPECT_FLOAT_EQ(icon.stroke.width, 3.2f);
    EXPECT_EQ(icon.stroke.cap, 1);
    EXPECT_EQ(icon.stroke.join, 1);
    EXPECT_EQ(icon.stroke.miterLimit, 4.0f);
    EXPECT_TRUE(icon.stroke.exactWidth);
    const auto verbs = icon.path->verbs();
    ASSERT_EQ(verbs.size(), 9u);
    // The icon's left edge, 377, is 23 left of the panel's middle at 400, so the path starts on
    // the centre line, at 800 pixels after scaling.
    EXPECT_NEAR(verbs[0].points[0].x, (377.0f + 23.0f) * 2.0f, 1e-3f);
    EXPECT_NEAR(verbs[0].points[0].y, (106.295f + 6.0f) * 2.0f, 1e-3f);
    EXPECT_NEAR(verbs[8].points[0].x, (377.0f + 38.0f) * 2.0f, 1e-3f);

    const PaintRecord* title = textRecord(context, "Drop audio here");
    ASSERT_NE(title, nullptr);
    // The title's rectangle spans the whole panel and leaves the centring to the alignment option.
    // Its top is 60 units below the start of the block: 166.295, or 332.59 pixels.
    expectRectNear(title->rect, {0.0f, (106.295f + 60.0f) * 2.0f, 1600.0f, 25.41f * 2.0f}, "title");
    EXPECT_EQ(title->font.size, 50.0f);
    EXPECT_EQ(title->font.weight, 500);
    EXPECT_EQ(title->fontFamily, "Inter");
    EXPECT_EQ(title->colour, argb(0xffeceae4));
    EXPECT_EQ(title->options.horizontalAlignment, 1);
    EXPECT_EQ(title->options.fitMode, 0);

    const PaintRecord* second = textRecord(context, "or capture what plays");
    ASSERT_NE(second, nullptr);
    // Lines get a column 420 units wide around the middle, 190 to 610, which is 380 to 1220
    // pixels. The second line starts one line height of 18 below the first, at 218.705 units.
    expectRectNear(second->rect, {380.0f, (166.295f + 25.41f + 9.0f + 18.0f) * 2.0f, 840.0f, 36.0f}, "line");
    EXPECT_EQ(second->font.size, 28.0f);
    EXPECT_EQ(second->font.weight, 400);
    EXPECT_EQ(second->colour, argb(0xffaeb6c2));
}

TEST(DropPanel, HighlightShowsDropToLoadInGoldAndRepaintsOnlyOnChange)
{
    const auto owned = placedPanel({"One"});
    DropPanel& panel = *owned;
    // Attached after the panel is placed and titled, so the repaints caused by that setup are not
    // counted.
    RepaintCounter repaints(panel);
    panel.setTitle("Something went wrong");
    EXPECT_EQ(repaints.count, 1);
    // The painted context is a temporary, so the returned pointer may only be compared with null.
    // To read the record, keep the context in a variable, as is done below.
    EXPECT_NE(textRecord(paintOf(panel), "Something went wrong"), nullptr);
    // Three setters in a row receive the value the panel already has, and the count has to stay at
    // 1.
    panel.setTitle("Something went wrong");
    panel.setLines({"One"});
    panel.setHighlighted(false);
    EXPECT_EQ(repaints.count, 1);

    panel.setHighlighted(true);
    EXPECT_EQ(repaints.count, 2);
    RecordingPaintContext highlighted = paintOf(panel);
    EXPECT_NE(textRecord(highlighted, "Drop to load"), nullptr);
    EXPECT_EQ(textRecord(highlighted, "Something went wrong"), nullptr);
    // A raw Colour value holds blue above red, so 0xff2abcec is the gold that argb() takes as
    // 0xffecbc2a. The frame is now opaque instead of at alpha 0.22.
    EXPECT_EQ(highlighted.all("fillPath")[0]->colour, zvui::Colour(0xff2abcec));

    panel.setLines({"One", "Two"});
    EXPECT_EQ(repaints.count, 3);
    DropPanel untitled;
    untitled.setPlacement({0.0f, 0.0f, 400.0f, 300.0f}, 1.0f, 1.0f);
    EXPECT_EQ(paintOf(untitled).count("drawText"), 0u);
}

// Builds a board of 1000 x 524 at scale 1. The switches are plain fields, set here before anything
// is painted.
std::unique_ptr<SessionBoard> board(bool legend, bool singleLane = false, bool divider = false)
{
    auto view = std::make_unique<SessionBoard>();
    view->setPlacement({0.0f, 64.0f, 1000.0f, 524.0f}, 1.0f);
    view->showLaneLegend = legend;
    view->singleLane = singleLane;
    view->showDivider = divider;
    return view;
}

TEST(SessionBoard, LaneLegendHeadedPlayback)
{
    auto all = board(true);
    RecordingPaintContext context = paintOf(*all);
    // The legend is a column 174 wide at the right edge, from 826 to 1000. Its top is 0, although
    // the board is placed at 64, because records are relative to the view.
    EXPECT_EQ(context.all("fillRect")[0]->rect, (zvui::Rect{826.0f, 0.0f, 174.0f, 524.0f}));
    EXPECT_EQ(context.all("fillRect")[0]->colour, argb(0xff0e121b));
    const PaintRecord* heading = textRecord(context, "PLAYBACK");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->rect, (zvui::Rect{843.0f, 0.0f, 141.0f, 40.0f}));
    EXPECT_EQ(heading->font.weight, 600);
    EXPECT_FLOAT_EQ(heading->font.letterSpacing, 1.4f);

    struct Row
    {
        const char* name;
        float top;
        uint32_t colour;
    };
    // Each top is the lane's top plus half its height, less 40. MUSIC runs from 150 to 354, so
    // half its height is 102 and its name starts at 212.
    const Row rows[] = {{"VOCALS", 40.0f + 55.0f - 40.0f, 0xffc9a2ff},
                        {"MUSIC", 150.0f + 102.0f - 40.0f, 0xffecbc2a},
                        {"BASS", 354.0f + 55.0f - 40.0f, 0xff8fd48a}};
    for (const Row& row : rows)
    {
        const PaintRecord* name = textRecord(context, row.name);
        ASSERT_NE(name, nullptr) << row.name;
        EXPECT_EQ(name->rect, (zvui::Rect{843.0f, row.top, 141.0f, 20.0f})) << row.name;
        EXPECT_EQ(name->colour, argb(row.colour)) << row.name;
        EXPECT_FLOAT_EQ(name->font.letterSpacing, 1.32f);
    }
    std::vector<float> separatorTops;
    // The width picks out the legend's separators from other fills in this colour. The divider
    // tested below has the same colour and width, and this filter could not tell it from a
    // separator, so the board here is built without it.
    for (const PaintRecord* fill : recordsIn(context, "fillRect", 0xff242935))
        if (fill->rect.width == 174.0f)
            separatorTops.push_back(fill->rect.y);
    EXPECT_EQ(separatorTops, (std::vector<float>{40.0f, 150.0f, 354.0f}));

    RecordingPaintContext single = paintOf(*board(true, true));
    EXPECT_EQ(textRecord(single, "VOCALS"), nullptr);
    EXPECT_EQ(textRecord(single, "BASS"), nullptr);
    ASSERT_NE(textRecord(single, "MUSIC"), nullptr);
    // A lone lane takes the place of the first one: the name stands at 55, where VOCALS is among
    // three lanes, and not at 212.
    EXPECT_EQ(textRecord(single, "MUSIC")->rect, (zvui::Rect{843.0f, 55.0f, 141.0f, 20.0f}));
}

TEST(SessionBoard, TitleAndDetailShareTheTopRow)
{
    auto view = board(false, false, true);
    view->setTexts("take 3.wav", "2:14 · 96 BPM · 412 notes", 100.0f);
    RecordingPaintContext context = paintOf(*view);
    const PaintRecord* detail = textRecord(context, "2:14 · 96 BPM · 412 notes");
    ASSERT_NE(detail, nullptr);
    // The detail ends at 810, 16 before the right column, even though the legend is off. Its width
    // is 103 for the 100 passed to setTexts.
    EXPECT_EQ(detail->rect, (zvui::Rect{707.0f, 0.0f, 103.0f, 40.0f}));
    EXPECT_EQ(detail->options.horizontalAlignment, 2);
    EXPECT_FLOAT_EQ(detail->font.letterSpacing, 0.105f);
    const PaintRecord* title = textRecord(context, "take 3.wav");
    ASSERT_NE(title, nullptr);
    // The title gets what the detail leaves: from 16 to 694, which keeps a gap of 13 before 707.
    EXPECT_EQ(title->rect, (zvui::Rect{16.0f, 0.0f, 678.0f, 40.0f}));
    EXPECT_EQ(title->options.fitMode, 1);
    EXPECT_EQ(title->font.weight, 500);
    EXPECT_EQ(textRecord(context, "PLAYBACK"), nullptr);
    bool divider = false;
    // The divider lies at 464, directly under the last lane, which runs from 354 for 110 units.
    for (const PaintRecord* fill : recordsIn(context, "fillRect", 0xff242935))
        divider = divider || fill->rect == zvui::Rect{826.0f, 464.0f, 174.0f, 0.8f};
    EXPECT_TRUE(divider);
    EXPECT_EQ(paintOf(*board(false)).count("drawText"), 0u);
}

TEST(WorkingCard, RowsFollowTheDownloadAndTheSplit)
{
    struct Case
    {
        float split, notes, download;
        const char* firstLabel;
        const char* firstPercent;
        bool firstHighlighted;
        const char* secondPercent;
        bool secondHighlighted;
    };
    // A negative or NaN download gives the first row to the split; otherwise the download takes
    // it. During a download the notes stay at 0 %, so 0.7 and 0.555 are not shown, and a full
    // download keeps its highlight. The highlight moves to the notes once the split is complete,
    // as with 1.4, which counts as 1.
    const Case cases[] = {
        {1.4f, -0.2f, -5.0f, "Splitting the parts", "100 %", false, "0 %", true},
        {0.3f, 0.7f, 0.5f, "Downloading the engine", "50 %", true, "0 %", false},
        {0.42f, 0.0f, -1.0f, "Splitting the parts", "42 %", true, "0 %", false},
        {1.0f, 0.555f, 3.0f, "Downloading the engine", "100 %", true, "0 %", false},
        {NAN, NAN, NAN, "Splitting the parts", "0 %", true, "0 %", false},
    };
    for (const Case& c : cases)
    {
        WorkingCard card;
        card.setPlacement({300.0f, 200.0f, 400.0f, 120.0f}, 1.0f);
        card.setProgress(c.split, c.notes, c.download, "");
        RecordingPaintContext context = paintOf(card);
        const auto texts = context.all("drawText");
        ASSERT_EQ(texts.size(), 5u) << c.firstLabel; // heading, two rows of label and percent, no detail
        EXPECT_EQ(texts[0]->text, "WORKING");
        EXPECT_EQ(texts[1]->text, c.firstLabel);
        EXPECT_EQ(texts[1]->font.weight, c.firstHighlighted ? 600 : 400);
        EXPECT_EQ(texts[2]->text, c.firstPercent);
        EXPECT_EQ(texts[3]->text, "Finding the notes");
        EXPECT_EQ(texts[3]->font.weight, c.secondHighlighted ? 600 : 400) << c.firstLabel;
        EXPECT_EQ(texts[3]->colour, argb(c.secondHighlighted ? 0xffeceae4 : 0xffaeb6c2));
        EXPECT_EQ(texts[4]->text, c.secondPercent);
        EXPECT_EQ(texts[4]->options.horizontalAlignment, 2);
    }
}

TEST(WorkingCard, CardBarsAndDetail)
{
    WorkingCard card;
    card.setPlacement({300.0f, 200.0f, 400.0f, 120.0f}, 2.0f);
    card.setProgress(0.5f, 0.25f, -1.0f, "About a minute left");
    RecordingPaintContext context = paintOf(card);
    ASSERT_EQ(context.count("strokeRoundedRect"), 1u);
    const PaintRecord& edge = *context.all("strokeRoundedRect")[0];
    // The edge is 2 pixels wide and inset by half of that on every side, so 800 x 240 becomes 798
    // x 238 and the card's 24 becomes 23.
    EXPECT_EQ(edge.rect, (zvui::Rect{1.0f, 1.0f, 798.0f, 238.0f}));
    EXPECT_EQ(edge.numbers, std::vector<float>{23.0f});
    EXPECT_EQ(edge.stroke.width, 2.0f);
    EXPECT_FALSE(edge.stroke.exactWidth);
    const auto rounded = context.all("fillRoundedRect");
    ASSERT_EQ(rounded.size(), 5u); // the card, two tracks, two bars
    EXPECT_EQ(rounded[0]->colour, argb(0xf0121721));
    EXPECT_EQ(rounded[0]->numbers, std::vector<float>{24.0f});
    // Each track is painted just before its bar, so index 3 is the second track. A bar is the
    // track's 308 pixels times its fraction: 154 for 0.5 and 77 for 0.25.
    expectRectNear(rounded[1]->rect, {362.0f, (41.1f + 4.655f) * 2.0f, 308.0f, 8.0f}, "track");
    EXPECT_EQ(rounded[1]->colour, argbAtAlpha(0xffffffff, 0.08f));
    expectRectNear(rounded[2]->rect, {362.0f, (41.1f + 4.655f) * 2.0f, 154.0f, 8.0f}, "split bar");
    EXPECT_EQ(rounded[2]->colour, argb(0xffecbc2a));
    expectRectNear(rounded[4]->rect, {362.0f, (66.41f + 4.655f) * 2.0f, 77.0f, 8.0f}, "notes bar");
    EXPECT_EQ(rounded[4]->colour, argb(0xffaeb6c2));
    const PaintRecord* detail = textRecord(context, "About a minute left");
    ASSERT_NE(detail, nullptr);
    // The detail sits where a third row would start, two row steps of 25.31 below 41.1, and leaves
    // 38 pixels free on both sides.
    expectRectNear(detail->rect, {38.0f, (41.1f + 2.0f * 25.31f) * 2.0f, 724.0f, 12.705f * 2.0f}, "detail");
}

TEST(PercentText, ClampsAndRoundsHalvesAway)
{
    // 0.425 must read 43 %, where cutting off the fraction would give 42. NaN compares false with
    // both bounds, so a plain clamp would let it through; it has to read 0 %.
    const std::pair<float, const char*> cases[] = {
        {0.0f, "0 %"},   {0.42f, "42 %"}, {0.425f, "43 %"}, {1.0f, "100 %"},
        {1.7f, "100 %"}, {-0.3f, "0 %"},  {NAN, "0 %"},
    };
    for (const auto& [fraction, text] : cases)
        EXPECT_EQ(percentText(fraction), text) << fraction;
}

} // namespace
} // namespace nurvo::ui
