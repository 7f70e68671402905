/*
 * Checks a small store of analyses and two functions that work with it: sameSettings, which
 * compares lane settings, and decodeLanes, which makes lanes from an analysis. An entry is found
 * by its exact path together with the Single flag, and the order of the puts decides which key is
 * dropped. The analyses are empty or all zero, because the tests look at identity, status and the
 * source of the notes, not at musical results.
 */
#include "plugin/engine/AnalysisStore.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

using nurvo::engine::AnalysisStore;
using nurvo::engine::LaneSettings;

// Each call makes a new Analysis object, so two entries for one path still differ in the pointer
// that update goes by.
AnalysisStore::Entry entryFor(const char* path, bool single = false)
{
    AnalysisStore::Entry entry;
    entry.file = juce::File(path);
    entry.single = single;
    entry.analysis = std::make_shared<const nurvo::Analysis>();
    return entry;
}

TEST(AnalysisStore, KeepsTheFourMostRecentKeys)
{
    AnalysisStore store;
    // From newest to oldest this leaves d, c, b, a. Putting a again gives a, d, c, b, and the
    // Single key then pushes out b, the oldest.
    for (const char* path : {"/a.wav", "/b.wav", "/c.wav", "/d.wav"})
        store.put(entryFor(path));
    store.put(entryFor("/a.wav"));       // moves to the front, one entry
    store.put(entryFor("/a.wav", true)); // Single is another key: /b.wav drops out
    EXPECT_FALSE(store.find(juce::File("/b.wav"), false));
    EXPECT_TRUE(store.find(juce::File("/a.wav"), false));
    EXPECT_TRUE(store.find(juce::File("/a.wav"), true));
    EXPECT_TRUE(store.find(juce::File("/d.wav"), false));
    EXPECT_FALSE(store.find(juce::File("/A.wav"), false)); // paths compared exactly

    store.remove(juce::File("/a.wav"), true);
    EXPECT_FALSE(store.find(juce::File("/a.wav"), true));
    EXPECT_TRUE(store.find(juce::File("/a.wav"), false));
}

TEST(AnalysisStore, UpdateChangesOnlyTheEntryOfThatAnalysis)
{
    AnalysisStore store;
    const auto entry = entryFor("/a.wav");
    store.put(entry);
    LaneSettings changed;
    changed.sensitivity = 0.9f;
    // The key matches but the analysis is another object, so the settings must not reach the
    // entry, which keeps its 0.6. Otherwise settings chosen for a replaced analysis would end up
    // on its successor.
    store.update(entry.file, false, std::make_shared<const nurvo::Analysis>(), changed);
    EXPECT_FLOAT_EQ(store.find(entry.file, false)->settings.sensitivity, 0.6f);
    store.update(entry.file, false, entry.analysis, changed);
    EXPECT_FLOAT_EQ(store.find(entry.file, false)->settings.sensitivity, 0.9f);
    EXPECT_EQ(store.find(entry.file, false)->analysis, entry.analysis); // shared, not copied
}

TEST(AnalysisStore, SameSettingsToleratesOnlyRoundingNoise)
{
    const LaneSettings base;
    struct Case
    {
        const char* label;
        void (*change)(LaneSettings&);
        bool same;
    };
    // The tolerance depends on the field: a tempo off by 1e-7 still counts as the same, while a
    // lead-in off by only 1e-8 does not.
    const Case cases[] = {
        {"identical", [](LaneSettings&) {}, true},
        {"sensitivity within 1e-6", [](LaneSettings& s) { s.sensitivity += 5e-7f; }, true},
        {"sensitivity off by 1e-5", [](LaneSettings& s) { s.sensitivity += 1e-5f; }, false},
        {"min length off by 1e-4", [](LaneSettings& s) { s.minLength += 1e-4f; }, false},
        {"hold off", [](LaneSettings& s) { s.hold = 0.7f; }, false},
        {"vocal algorithm", [](LaneSettings& s) { s.vocalAlgo = 1; }, false},
        {"quantize", [](LaneSettings& s) { s.quantize = 0; }, false},
        {"tempo within 1e-7", [](LaneSettings& s) { s.tempo += 1e-7; }, true},
        {"tempo off by 1e-5", [](LaneSettings& s) { s.tempo += 1e-5; }, false},
        {"lead-in off by 1e-8", [](LaneSettings& s) { s.leadBeats += 1e-8; }, false},
        {"NaN tempo", [](LaneSettings& s) { s.tempo = std::numeric_limits<double>::quiet_NaN(); }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        auto other = base;
        c.change(other);
        EXPECT_EQ(nurvo::engine::sameSettings(base, other), c.same);
        // Settings equal themselves unless the tempo is NaN, which compares equal to nothing. A
        // NaN tempo therefore counts as a change even against the very same object.
        EXPECT_EQ(nurvo::engine::sameSettings(other, other), c.same || !std::isnan(other.tempo));
    }
}

} // namespace

namespace
{

TEST(DecodeLanes, CompanionNotesAreUsedOnlyForAMultiAnalysisWithTheAlgorithmicVocals)
{
    nurvo::Analysis analysis;
    analysis.seconds = 1.0;
    for (std::uint8_t i = 0; i < 3; ++i)
    {
        auto& part = analysis.parts[i];
        part.partId = i;
        part.frames = 86;
        // All values are zero, so the note of pitch 64 found below can only come from the
        // companion list.
        part.note.assign(86u * 88u, 0.0f);
        part.onset.assign(86u * 88u, 0.0f);
    }
    const std::vector<nurvo::NoteEvent> companion = {{0.1, 0.6, 64, 0.8f}};
    LaneSettings settings;
    settings.vocalAlgo = 1;
    const auto tracked = nurvo::engine::decodeLanes(analysis, settings, {}, &companion, false, false);
    EXPECT_TRUE(tracked[0].tracked);
    ASSERT_EQ(tracked[0].notes.size(), 1u);
    EXPECT_EQ(tracked[0].notes[0].pitch, 64);

    // Here the analysis counts as Single, so the companion notes are left aside although vocalAlgo
    // is still 1.
    EXPECT_FALSE(nurvo::engine::decodeLanes(analysis, settings, {}, &companion, true, false)[0].tracked);
    settings.vocalAlgo = 0;
    EXPECT_FALSE(nurvo::engine::decodeLanes(analysis, settings, {}, &companion, false, false)[0].tracked);
    // With only the vocals asked for, lane 1 reports Waiting even though its part is filled in.
    const auto vocalsOnly = nurvo::engine::decodeLanes(analysis, settings, {}, nullptr, false, true);
    EXPECT_EQ(vocalsOnly[1].status, nurvo::LaneStatus::Waiting);
}

} // namespace
