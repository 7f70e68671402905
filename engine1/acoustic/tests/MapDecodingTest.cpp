/*
 * These tests check how decoded note events become notes on a whole-millisecond grid, and how maps
 * of 88 keys per frame become such notes. The grid step is tested alone first; decodeMaps is then
 * compared with that step applied to the output of decodeC11Events, so a change to either shows up
 * in both paths.
 */
#include "engine1/acoustic/MapDecoding.h"

#include "engine/analysis/C11Decoding.h"
#include "engine/analysis/Errors.h"

#include <gtest/gtest.h>

namespace nurvo::engine1
{

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into unnamed
// namespaces, so this stays outside the one below.
void PrintTo(const Note& note, std::ostream* out)
{
    *out << "{" << note.start << ", " << note.end << ", " << note.pitch << "}";
}

namespace
{

TEST(MapDecodingGrid, RoundsToWholeMillisecondsWithTiesToEven)
{
    struct Case
    {
        double start, end;
        Note expected;
    };
    for (const Case& c : {Case{1.0004, 1.0006, {1.0, 1.001, 60}},    // one millisecond at the least
                          Case{0.0125, 0.0135, {0.012, 0.014, 60}},  // ties to even on both ends
                          Case{2.0, 1.9, {2.0, 2.001, 60}},          // an end before the start
                          Case{0.25, 0.75, {0.25, 0.75, 60}}})
    {
        SCOPED_TRACE(testing::Message() << c.start << " to " << c.end);
        const auto notes = notesOnMillisecondGrid({{c.start, c.end, 60, 0.5f}}, false);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0], c.expected);
    }
}

TEST(MapDecodingGrid, SortsByStartEndPitchUnlessAskedNotTo)
{
    // The two events from 0.1 to 0.2 tie on start and end, so pitch puts 60 before 70; pitch 62
    // ends later and follows both, although it comes first in the input.
    const std::vector<NoteEvent> events{
        {0.5, 0.7, 64, 0.5f}, {0.1, 0.3, 62, 0.5f}, {0.1, 0.2, 70, 0.5f}, {0.1, 0.2, 60, 0.5f}};
    EXPECT_EQ(notesOnMillisecondGrid(events, false),
              (std::vector<Note>{{0.1, 0.2, 60}, {0.1, 0.2, 70}, {0.1, 0.3, 62}, {0.5, 0.7, 64}}));
    EXPECT_EQ(notesOnMillisecondGrid(events, true),
              (std::vector<Note>{{0.5, 0.7, 64}, {0.1, 0.3, 62}, {0.1, 0.2, 70}, {0.1, 0.2, 60}}));
}

C11Maps emptyMaps(std::uint32_t frames)
{
    C11Maps maps;
    maps.frames = frames;
    maps.samples = static_cast<std::int64_t>(frames) * 256;
    for (auto* map : {&maps.attack, &maps.held, &maps.end, &maps.offset, &maps.attackLogit})
        map->assign(static_cast<std::size_t>(frames) * 88, 0.0f);
    return maps;
}

// The attack peak is on one frame, and held covers frame + 1 up to heldEnd - 1. Key and frame must
// lie inside the maps, as nothing checks the index.
void addNote(C11Maps& maps, int key, int frame, int heldEnd)
{
    maps.attack[static_cast<std::size_t>(frame * 88 + key)] = 0.9f;
    maps.attackLogit[static_cast<std::size_t>(frame * 88 + key)] = 2.0f;
    for (int f = frame + 1; f < heldEnd; ++f)
        maps.held[static_cast<std::size_t>(f * 88 + key)] = 0.9f;
}

TEST(MapDecoding, MapsWithoutEventsGiveNoNotes)
{
    EXPECT_TRUE(decodeMaps(emptyMaps(0), 0.6, 0.5).empty());
    EXPECT_TRUE(decodeMaps(emptyMaps(200), 0.6, 0.5).empty());
}

TEST(MapDecoding, DecodesTheC11EventsOntoTheGrid)
{
    // The notes go in out of time order. Key 30 starts first at frame 20 and gives pitch 30 + 21 =
    // 51, then key 45 gives 66 and key 39 gives 60.
    auto maps = emptyMaps(300);
    addNote(maps, 39, 150, 180);
    addNote(maps, 30, 20, 60);
    addNote(maps, 45, 100, 130);
    for (double threshold : {0.6, 0.25, 0.02})
    {
        SCOPED_TRACE(threshold);
        const auto events = decodeC11Events(maps, threshold, 0.5);
        ASSERT_EQ(events.size(), 3u);
        const auto notes = decodeMaps(maps, threshold, 0.5);
        EXPECT_EQ(notes, notesOnMillisecondGrid(events, false));
        EXPECT_EQ(decodeMaps(maps, threshold, 0.5, true),
                  notesOnMillisecondGrid(events, true));
        ASSERT_EQ(notes.size(), 3u);
        EXPECT_EQ(notes[0].pitch, 51);
        EXPECT_EQ(notes[0].start, 0.232); // 20 frames of 256 samples at 22,050 Hz = 232.2 ms
        EXPECT_EQ(notes[1].pitch, 66);
        EXPECT_EQ(notes[2].pitch, 60);
    }
    // Nothing reaches an attack threshold above the peaks.
    EXPECT_TRUE(decodeMaps(maps, 0.95, 0.5).empty());
}

TEST(MapDecoding, RefusesMapsOfTheWrongSize)
{
    auto maps = emptyMaps(10);
    // This leaves held with 879 values where 10 frames need 880.
    maps.held.pop_back();
    EXPECT_THROW((void)decodeMaps(maps, 0.6, 0.5), Error);
}

} // namespace
} // namespace nurvo::engine1
