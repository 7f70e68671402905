// The engine link's re-decoding loop, driven through a real session with a scripted runner.
#include "plugin/engine/AnalysisStore.h"
#include "plugin/engine/EngineLink.h"
#include "plugin/engine/Session.h"

#include "testing/WavFiles.h"
#include "plugin/engine/tests/support/ScriptedRunner.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace nurvo::engine
{
namespace
{

using nurvo::testing::ScriptedRunner;

Note sentinel()
{
    return {1.0, 0.5, 100, 0.5f, true, false};
}

class LinkBed
{
public:
    LinkBed()
    {
        EngineOptions options;
        options.linkIntervalMs = 1;
        options.engineFolder = temp / "no-engine";
        link = std::make_unique<EngineLink>(
            session,
            [this] {
                std::lock_guard lock(mutex);
                return settings;
            },
            options);
        // The link's loop reads only the session and the store; the test plays the runner.
        session.setRunner(std::make_unique<ScriptedRunner>(runner));
        nurvo::testing::writeSineWav(wav, 44100.0, 1, 44100);
    }

    ~LinkBed() { link.reset(); }

    // A Ready snapshot whose Music and Bass lanes hold a note that decoding never makes.
    SnapshotPtr ready(bool single)
    {
        auto seen = session.snapshot();
        session.analyseFile(wav, 120.0, single, false, false, {});
        ScriptedRunner::waitForStarts(*runner, ++starts);
        auto lanes = makeLanes();
        lanes[1].notes = {sentinel()};
        lanes[2].notes = {sentinel()};
        ScriptedRunner::finish(*runner, lanes, {});
        for (;;)
        {
            seen = session.waitForChange(seen);
            if (seen->status == SessionStatus::Ready)
                break;
        }
        session.waitUntilIdle();
        return session.snapshot();
    }

    void putEntry(bool single, std::shared_ptr<const std::vector<NoteEvent>> companion)
    {
        auto analysis = std::make_shared<Analysis>();
        analysis->seconds = 1.0;
        for (std::uint8_t part = 0; part < 3; ++part)
        {
            analysis->parts[part].partId = part;
            analysis->parts[part].silent = part != 0 || companion == nullptr; // the vocals come from the companion
        }
        std::lock_guard lock(mutex);
        link->store()->put({wav, single, analysis, {}, settings, std::move(companion)});
    }

    void change(const std::function<void(LaneSettings&)>& edit)
    {
        std::lock_guard lock(mutex);
        edit(settings);
    }

    // Waits until the store entry carries the wanted settings (the session has taken the lanes).
    bool waitForEntry(bool single, const std::function<bool(const LaneSettings&)>& wanted)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline)
        {
            const auto entry = link->store()->find(wav, single);
            if (entry && wanted(entry->settings))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    nurvo::testing::TempFolder temp;
    juce::File wav = temp / "tone.wav";
    Session session;
    std::shared_ptr<ScriptedRunner::Shared> runner = std::make_shared<ScriptedRunner::Shared>();
    std::mutex mutex;
    LaneSettings settings;
    std::unique_ptr<EngineLink> link;
    std::size_t starts = 0;
};

TEST(EngineLink, aVocalAlgorithmChangeDecodesOnlyTheVocals)
{
    LinkBed bed;
    EXPECT_FALSE(bed.link->lanesFollowSettings()); // nothing analysed
    const auto before = bed.ready(false);
    EXPECT_FALSE(bed.link->lanesFollowSettings()); // ready, but the store holds nothing to decode
    bed.putEntry(false, std::make_shared<const std::vector<NoteEvent>>(std::vector<NoteEvent>{{0.5, 1.0, 69, 0.8f}}));
    EXPECT_TRUE(bed.link->lanesFollowSettings());

    bed.change([](LaneSettings& settings) { settings.vocalAlgo = 1; });
    ASSERT_TRUE(bed.waitForEntry(false, [](const LaneSettings& s) { return s.vocalAlgo == 1; }));
    const auto after = bed.session.snapshot();
    EXPECT_GT(after->serial, before->serial);
    EXPECT_TRUE(after->lanes[0].tracked);
    ASSERT_EQ(after->lanes[0].notes.size(), 1u);
    EXPECT_EQ(after->lanes[0].notes[0].pitch, 69);
    EXPECT_DOUBLE_EQ(after->lanes[0].notes[0].start, 1.0); // 0.5 s at 120 BPM
    // Music and Bass were not decoded again: their notes are the ones the snapshot had.
    for (std::size_t lane = 1; lane < 3; ++lane)
    {
        ASSERT_EQ(after->lanes[lane].notes.size(), 1u);
        EXPECT_EQ(after->lanes[lane].notes[0].pitch, 100);
    }

    // Any other change decodes all three lanes.
    bed.change([](LaneSettings& settings) { settings.sensitivity = 0.3f; });
    ASSERT_TRUE(bed.waitForEntry(false, [](const LaneSettings& s) { return s.sensitivity == 0.3f; }));
    EXPECT_TRUE(bed.session.snapshot()->lanes[1].notes.empty());
}

TEST(EngineLink, aSingleAnalysisKeepsItsOwnVocalAlgorithm)
{
    LinkBed bed;
    bed.ready(true);
    bed.putEntry(true, nullptr);
    bed.change([](LaneSettings& settings) {
        settings.vocalAlgo = 1;
        settings.minLength = 80.0f;
    });
    // The minimum length reaches the entry; the vocal algorithm stays the entry's own.
    ASSERT_TRUE(bed.waitForEntry(true, [](const LaneSettings& s) { return s.minLength == 80.0f; }));
    EXPECT_EQ(bed.link->store()->find(bed.wav, true)->settings.vocalAlgo, 0);
    EXPECT_TRUE(bed.link->lanesFollowSettings()); // the other vocal algorithm asks for nothing more
}

TEST(EngineLink, trackedVocalsWithoutTheirNotesFallBackToTheMaps)
{
    LinkBed bed;
    bed.change([](LaneSettings& settings) { settings.vocalAlgo = 1; });
    bed.ready(false);
    bed.putEntry(false, nullptr); // entry decoded with algorithm 1, but its companion notes are gone
    bed.change([](LaneSettings& settings) { settings.sensitivity = 0.2f; });
    ASSERT_TRUE(bed.waitForEntry(false, [](const LaneSettings& s) { return s.sensitivity == 0.2f; }));
    EXPECT_EQ(bed.link->store()->find(bed.wav, false)->settings.vocalAlgo, 0);
    EXPECT_FALSE(bed.session.snapshot()->lanes[0].tracked);
    EXPECT_TRUE(bed.link->lanesFollowSettings());
}

TEST(EngineLink, destroyingTheLinkLeavesARunningAnalysisAlone)
{
    LinkBed bed;
    auto seen = bed.session.snapshot();
    bed.session.analyseFile(bed.wav, 120.0, false, false, false, {});
    ScriptedRunner::waitForStarts(*bed.runner, 1);
    bed.link.reset();
    ScriptedRunner::finish(*bed.runner, makeLanes(), {});
    bed.session.waitUntilIdle();
    EXPECT_EQ(bed.session.snapshot()->status, SessionStatus::Ready);
}

TEST(EngineLink, noteModelTexts)
{
    EXPECT_STREQ(EngineLink::testModelName(0), "NEW");
    EXPECT_STREQ(EngineLink::testModelName(1), "OSTINEL");
    EXPECT_STREQ(EngineLink::testModelName(2), "C11");
    EXPECT_STREQ(EngineLink::testModelName(7), "NEW");
    EXPECT_STREQ(EngineLink::testModelName(-1), "NEW");
    EXPECT_STREQ(EngineLink::testModelDescription(1), "Released Ostinel 2.0.1.");
    EXPECT_STREQ(EngineLink::testModelDescription(-1), EngineLink::testModelDescription(0));
    EXPECT_NE(std::strstr(EngineLink::testModelDescription(0), "SENSITIVITY sets how loose it is"), nullptr);
    EXPECT_NE(std::strstr(EngineLink::testModelDescription(2), "(cont11, unpolished)"), nullptr);
}

} // namespace
} // namespace nurvo::engine
