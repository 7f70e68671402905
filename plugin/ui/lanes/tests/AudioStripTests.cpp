/*
 * Checks how AudioStrip turns two peak envelopes and a time window into a wave path, what it
 * paints, and when it rebuilds or repaints. PlacedStrip supplies a strip 1000 by 38 units; at
 * scale 1 its beats spread over x 26 to 826 and the wave is centred on y 19. The path's structure
 * is read from wave(), the painted output from a recording context, and changes from generation
 * counters and frame fingerprints.
 */
#include "plugin/ui/lanes/AudioStrip.h"
#include "plugin/ui/lanes/tests/support/StripTesting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nurvo::ui
{
namespace
{

using namespace nurvo::ui::testing;

// A flat envelope makes the expected height the same at every peak, so the tests needn't know
// which peak a point came from.
std::vector<float> envelope(std::size_t count, float value)
{
    return std::vector<float>(count, value);
}

// Places the strip on construction. The 550 offset appears in no expected rectangle because
// painting is in the strip's own coordinates.
struct PlacedStrip
{
    AudioStrip strip;
    PlacedStrip(float scale = 1.0f) { strip.setPlacement({0.0f, 550.0f, 1000.0f, 38.0f}, scale); }
};

// Counts path verbs of one kind; a verb stores its kind as a uint8_t, hence the cast.
std::size_t pointsOf(const zvui::Path& path, zvui::PathVerbKind kind)
{
    std::size_t count = 0;
    for (const zvui::PathVerb& verb : path.verbs())
        count += verb.kind == static_cast<uint8_t>(kind) ? 1 : 0;
    return count;
}

TEST(AudioStrip, BuildsTheWaveFromTheVisiblePeaksOnly)
{
    PlacedStrip placed;
    // 1000 peaks over 100 beats; the window shows beats 50 to 60, a tenth of the file.
    placed.strip.setWaveform(envelope(1000, -0.5f), envelope(1000, 0.5f), {50.0, 10.0, 100.0, 0.0});
    // Ten peaks a beat put the window at peaks 500 to 600. One more on either side carries the
    // outline past the edges of the visible area.
    const zvui::Path& wave = placed.strip.wave();
    // Peaks 499 to 601: 103 upper points (one move and 102 lines), 103 lower points and a close.
    EXPECT_EQ(pointsOf(wave, zvui::PathVerbKind::Move), 1u);
    // The first upper point is the move, so the upper side has one line fewer than the lower.
    EXPECT_EQ(pointsOf(wave, zvui::PathVerbKind::Line), 102u + 103u);
    EXPECT_EQ(pointsOf(wave, zvui::PathVerbKind::Close), 1u);
    const zvui::PathVerb& first = wave.verbs().front();
    // Ten beats over 800 units make 80 a beat, so the first point lies at 18, left of the area's
    // start at 26.
    EXPECT_NEAR(first.points[0].x, 26.0f - 0.1f * 80.0f, 1e-3f); // peak 499 sits at beat 49.9
    // Full amplitude is 17 units from the middle: 0.5 gives y 10.5 here and 27.5 on the lower
    // side.
    EXPECT_NEAR(first.points[0].y, 19.0f - 17.0f * 0.5f, 1e-4f);
    // The close is the last verb, so the last lower point is the one before it.
    const zvui::PathVerb& lastLower = wave.verbs()[wave.verbs().size() - 2];
    EXPECT_NEAR(lastLower.points[0].y, 19.0f + 17.0f * 0.5f, 1e-4f);
}

TEST(AudioStrip, WaveEdgeCases)
{
    struct Case
    {
        const char* name;
        std::size_t lowerCount;
        std::size_t upperCount;
        TimeWindow window;
        std::size_t verbs; // 0: no wave
    };
    // Each sum is upper points, lower points and the close. In the lead case there is one peak a
    // beat and peak 0 moves to beat 4, so beats 0 to 8 show peaks 0 to 4, and one more past the
    // right edge makes 6. With 4 peaks against 10, the 4 common ones span all 32 beats and all are
    // visible.
    const Case cases[] = {
        {"no peaks", 0, 0, {0.0, 32.0, 32.0, 0.0}, 0},
        {"no audio beats", 10, 10, {0.0, 32.0, 0.0, 0.0}, 0},
        {"the shorter envelope decides", 4, 10, {0.0, 32.0, 32.0, 0.0}, 4 + 4 + 1},
        {"a lead shifts the peaks right", 10, 10, {0.0, 8.0, 10.0, 4.0}, 6 + 6 + 1},
        {"a window past the audio keeps the last peak", 10, 10, {100.0, 8.0, 10.0, 0.0}, 1 + 1 + 1},
        {"a negative window length keeps one peak", 100, 100, {50.0, -40.0, 100.0, 0.0}, 1 + 1 + 1},
        {"a start that is not a number starts at the first peak", 10, 10, {NAN, 8.0, 10.0, 0.0}, 1 + 1 + 1},
    };
    for (const Case& c : cases)
    {
        PlacedStrip placed;
        placed.strip.setWaveform(envelope(c.lowerCount, -0.2f), envelope(c.upperCount, 0.3f), c.window);
        EXPECT_EQ(placed.strip.wave().verbs().size(), c.verbs) << c.name;
    }
}

// Covers the painted colours and positions, then the dimming of an inaudible strip, then a strip
// that was never given a waveform.
TEST(AudioStrip, PaintsWaveLabelAndPlayhead)
{
    PlacedStrip placed;
    placed.strip.setWaveform(envelope(64, -0.5f), envelope(64, 0.5f), {0.0, 32.0, 32.0, 0.0});
    placed.strip.setPlayhead({8.0, 1.0f});
    RecordingPaintContext painted = paintOf(placed.strip);
    ASSERT_EQ(painted.count("fillPath"), 1u);
    EXPECT_EQ(painted.all("fillPath")[0]->colour, argbAtAlpha(0xff5ac8fa, 0.28f));
    EXPECT_EQ(painted.all("strokePath")[0]->colour, argbAtAlpha(0xff5ac8fa, 0.75f));
    // The wave is clipped to the note area, which keeps the extra peaks at its sides from showing.
    EXPECT_EQ(painted.all("clipRect")[0]->rect, (zvui::Rect{26.0f, 0.0f, 800.0f, 38.0f}));
    EXPECT_EQ(painted.count("applyOpacity"), 0u);
    const PaintRecord* label = textRecord(painted, "AUDIO");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->rect, (zvui::Rect{832.0f, 0.0f, 56.0f, 38.0f}));
    EXPECT_EQ(label->font.weight, 600);
    EXPECT_FLOAT_EQ(label->font.letterSpacing, 1.4f);
    // Filtered by colour, so that other filled rectangles don't count as playheads.
    const auto playheads = recordsIn(painted, "fillRect", 0xffeceae4);
    ASSERT_EQ(playheads.size(), 1u);
    // Beat 8 of 32 is a quarter of the 800 units: 26 + 200 = 226.
    EXPECT_EQ(playheads[0]->rect, (zvui::Rect{226.0f, 0.0f, 1.0f, 38.0f}));

    placed.strip.setAudible(false);
    painted = paintOf(placed.strip);
    // Dimming applies opacity once; the audible strip above must not apply it at all.
    ASSERT_EQ(painted.count("applyOpacity"), 1u);
    EXPECT_FLOAT_EQ(painted.all("applyOpacity")[0]->numbers[0], 0.4f);

    AudioStrip empty;
    empty.setPlacement({0.0f, 550.0f, 1000.0f, 38.0f}, 1.0f);
    painted = paintOf(empty);
    // Without a wave there is no clipping and so no saved state, but the label still shows.
    EXPECT_EQ(painted.count("save"), 0u);
    EXPECT_NE(textRecord(painted, "AUDIO"), nullptr);
}

TEST(AudioStrip, PlayheadAtTheNoteAreaEdges)
{
    struct Case
    {
        Playhead playhead;
        bool drawn;
    };
    // With no waveform set, the window is the default 32 beats, 25 units each. The range is half
    // open: beat 0 at x 26 is drawn, beat 31.9 at 823.5 too, but beat 32 at 826 is not.
    const Case cases[] = {
        {{0.0, 1.0f}, true},                         // x 26
        {{32.0, 1.0f}, false},                       // x 826
        {{31.9, 1.0f}, true},  {{4.0, 0.0f}, false}, // transparent
        {{-1.0, 1.0f}, false},                       // no playhead
        {{NAN, 1.0f}, false},
    };
    for (const Case& c : cases)
    {
        PlacedStrip placed;
        placed.strip.setPlayhead(c.playhead);
        const RecordingPaintContext painted = paintOf(placed.strip);
        bool drawn = false;
        // Compares only the low 24 bits, the colour without its alpha, because the playhead's
        // alpha varies between cases.
        for (const PaintRecord* record : painted.all("fillRect"))
            drawn = drawn || (record->colour.value & 0x00ffffffu) == (argb(0xffeceae4).value & 0x00ffffffu);
        EXPECT_EQ(drawn, c.drawn) << c.playhead.beat << " alpha " << c.playhead.alpha;
    }
}

// Follows two counters: the path's generation tells whether the wave was rebuilt, the view's
// whether a repaint was asked for.
TEST(AudioStrip, RebuildsAndRepaintsOnlyOnChange)
{
    PlacedStrip placed;
    AudioStrip& strip = placed.strip;
    strip.setWaveform(envelope(64, -0.5f), envelope(64, 0.5f), {0.0, 32.0, 32.0, 0.0});
    const uint64_t pathGeneration = strip.wave().generation();
    const uint64_t frame = fingerprintOf(strip);

    const uint64_t settled = strip.generation();
    // New vectors with equal contents, so the strip has to compare values rather than storage.
    strip.setWaveform(envelope(64, -0.5f), envelope(64, 0.5f), {0.0, 32.0, 32.0, 0.0});
    EXPECT_EQ(strip.wave().generation(), pathGeneration);
    EXPECT_EQ(fingerprintOf(strip), frame);
    EXPECT_EQ(strip.generation(), settled) << "the same envelopes again repaint nothing";

    uint64_t viewGeneration = strip.generation();
    // Both calls pass what a new strip already holds, so neither may repaint.
    strip.setAudible(true);
    strip.setPlayhead({-1.0, 0.0f});
    EXPECT_EQ(strip.generation(), viewGeneration);
    strip.setPlayhead({2.0, 0.0f}); // moved but not drawn: nothing to repaint
    EXPECT_EQ(strip.generation(), viewGeneration);
    // The beat stays the same; the playhead becoming visible is what must repaint.
    strip.setPlayhead({2.0, 0.5f});
    EXPECT_NE(strip.generation(), viewGeneration);

    // One differing peak out of 64 must be enough to rebuild the wave.
    std::vector<float> changed = envelope(64, 0.5f);
    changed[10] = 0.25f;
    strip.setWaveform(envelope(64, -0.5f), changed, {0.0, 32.0, 32.0, 0.0});
    EXPECT_NE(strip.wave().generation(), pathGeneration);
    EXPECT_NE(fingerprintOf(strip), frame);
    const uint64_t afterEnvelope = strip.wave().generation();
    // Here the envelopes stay equal and only the lead changes, from 0 to 0.5 beats, which must
    // rebuild the path too.
    strip.setWaveform(envelope(64, -0.5f), changed, {0.0, 32.0, 32.0, 0.5});
    EXPECT_NE(strip.wave().generation(), afterEnvelope);
}

} // namespace
} // namespace nurvo::ui
