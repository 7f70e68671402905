/*
 * Runs a background thread that keeps the session's lanes in step with the user's settings by
 * decoding the stored analysis again. Each round sleeps for the link interval, takes the session's
 * snapshot and the store's entry for its file, and compares the settings the entry was decoded
 * with against those now wanted. On a difference it decodes, checks that nothing moved meanwhile,
 * hands the lanes to the session and records the new settings in the store. lanesFollowSettings
 * makes the same comparison for callers, without decoding.
 */
#include "plugin/engine/EngineLink.h"

#include "plugin/engine/AnalysisStore.h"
#include "plugin/engine/Session.h"
#include "plugin/engine/WorkerRunner.h"

#include <chrono>

namespace nurvo::engine
{
namespace
{

// The settings that the stored analysis is to be decoded with for the user's settings.
LaneSettings requestedSettings(const LaneSettings& settings, const AnalysisStore::Entry& entry,
                               const SessionSnapshot& snapshot)
{
    int algo = settings.vocalAlgo;
    if (entry.single)
    {
        algo = entry.settings.vocalAlgo;
    }
    else if (entry.companionNotes == nullptr)
    {
        // Tracked vocals cannot be decoded again without their notes: a 1 stays only while nothing
        // else changes; any other change falls back to the vocals of the note maps.
        auto withTracked = settings;
        withTracked.vocalAlgo = 1;
        // Every other case gives 0, including a vocalAlgo of 2 or a first lane that is not
        // tracked.
        algo = snapshot.lanes[0].tracked && algo == 1 && sameSettings(withTracked, entry.settings) ? 1 : 0;
    }
    auto requested = settings;
    requested.vocalAlgo = algo;
    return requested;
}

} // namespace

EngineLink::EngineLink(Session& session, std::function<LaneSettings()> laneSettings, const EngineOptions& options)
    : session(session),
      laneSettings(std::move(laneSettings)),
      options(options),
      analysisStore(std::make_shared<AnalysisStore>())
{
    // Passes the members, not the parameters: the laneSettings parameter has been moved from by
    // now.
    auto created = std::make_unique<WorkerRunner>(&session, analysisStore, this->laneSettings, this->options);
    runner = created.get();
    session.setRunner(std::move(created));
    // Started last, so that the loop finds the other members and the session's runner in place.
    thread = std::thread([this] { loop(); });
}

EngineLink::~EngineLink()
{
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_all();
    // A decode in progress is finished first, so destruction can take that long.
    thread.join();
}

void EngineLink::loop()
{
    // The last decode that failed, so that it is not tried again every interval.
    std::weak_ptr<const Analysis> failedAnalysis;
    LaneSettings failedSettings;
    std::uint64_t failedSerial = 0;

    // At least 1 ms, so that an interval of 0 or less does not make the loop spin.
    const auto interval = std::chrono::milliseconds(std::max(1, options.linkIntervalMs));
    for (;;)
    {
        {
            std::unique_lock lock(mutex);
            const auto deadline = std::chrono::steady_clock::now() + interval;
            wake.wait_until(lock, deadline, [this] { return stop; });
            if (stop)
                return;
        }
        if (!laneSettings)
            continue;

        const auto snapshot = session.snapshot();
        if (snapshot == nullptr || snapshot->status != SessionStatus::Ready || session.isBusy())
            continue;
        const auto file = session.file();
        const auto entry = analysisStore->find(file, snapshot->single);
        if (!entry || session.audio() == nullptr)
            continue;

        const auto settings = laneSettings();
        const auto requested = requestedSettings(settings, *entry, *snapshot);

        if (sameSettings(requested, entry->settings))
        {
            // The lanes match again, so an old failure is forgotten and the same settings may be
            // tried once more later.
            failedAnalysis.reset();
            failedSerial = 0;
            continue;
        }
        if (failedSerial == snapshot->serial && failedAnalysis.lock() == entry->analysis
            && sameSettings(failedSettings, requested))
            continue;
        failedAnalysis.reset();
        failedSerial = 0;

        // With the entry's vocal choice put in, equality means that nothing but the vocals
        // differs: entry 0 and wanted 1 with all else equal gives vocalsOnly true.
        auto apartFromVocals = requested;
        apartFromVocals.vocalAlgo = entry->settings.vocalAlgo;
        const bool vocalsOnly = sameSettings(apartFromVocals, entry->settings);

        const auto stillCurrent = [&] {
            const auto now = session.snapshot();
            return now != nullptr && now->serial == snapshot->serial && !session.isBusy()
                   && sameSettings(laneSettings(), settings);
        };
        if (!stillCurrent())
            continue;
        std::optional<std::array<Lane, 3>> lanes;
        try
        {
            lanes = decodeLanes(*entry->analysis, requested, entry->thresholds, entry->companionNotes.get(),
                                entry->single, vocalsOnly);
        }
        catch (const std::exception&)
        {
        }
        // Tested again because the settings or the session may change during the decode; outdated
        // lanes are dropped and the next round starts from the new state.
        if (!stillCurrent())
            continue;
        if (!lanes)
        {
            failedAnalysis = entry->analysis;
            failedSettings = requested;
            failedSerial = snapshot->serial;
            continue;
        }
        // The store follows only when the session took the lanes. Otherwise the entry would claim
        // settings that the session does not show, and later rounds would find nothing to do.
        if (session.applyLanes(std::move(*lanes), requested.tempo, requested.leadBeats, snapshot->serial, vocalsOnly))
            analysisStore->update(file, snapshot->single, entry->analysis, requested);
    }
}

bool EngineLink::lanesFollowSettings() const
{
    const auto snapshot = session.snapshot();
    if (snapshot == nullptr || snapshot->status != SessionStatus::Ready || session.isBusy() || !laneSettings)
        return false;
    const auto entry = analysisStore->find(session.file(), snapshot->single);
    return entry && sameSettings(requestedSettings(laneSettings(), *entry, *snapshot), entry->settings);
}

const char* EngineLink::testModelName(int index)
{
    switch (index)
    {
        case 1: return "OSTINEL";
        case 2: return "C11";
        default: return "NEW";
    }
}

const char* EngineLink::testModelDescription(int index)
{
    switch (index)
    {
        case 1: return "Released Ostinel 2.0.1.";
        case 2:
            return "Our newest note model (cont11, unpolished), trained with user presets of three well-known "
                   "software synthesizers. A test build. SENSITIVITY and HOLD work as on NEW.";
        default:
            return "Our best note model. SENSITIVITY sets how loose it is: higher finds more notes, and more "
                   "false ones.";
    }
}

} // namespace nurvo::engine
