#pragma once

#include "plugin/engine/EngineOptions.h"
#include "plugin/engine/LaneSettings.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace nurvo
{
class Session;
}

namespace nurvo::engine
{

class AnalysisStore;
class WorkerRunner;

// Ties the user's lane settings to the analysis session: creates the store of recent analyses and the
// worker runner (which the session then owns), and re-decodes the stored analysis of the ready snapshot
// whenever the settings differ from the ones it was decoded with, without running the worker again.
class EngineLink
{
public:
    // The session must outlive the link. The provider may be called from the link's thread and jobs.
    EngineLink(Session& session, std::function<LaneSettings()> laneSettings, const EngineOptions& options);
    ~EngineLink();
    EngineLink(const EngineLink&) = delete;
    EngineLink& operator=(const EngineLink&) = delete;

    std::shared_ptr<AnalysisStore> store() const { return analysisStore; }

    // True when the session rests on a ready analysis whose lanes are decoded with the current lane
    // settings: nothing is left for the link to re-decode. Any thread.
    bool lanesFollowSettings() const;

    static const char* testModelName(int index);
    static const char* testModelDescription(int index);

private:
    void loop();

    Session& session;
    std::function<LaneSettings()> laneSettings;
    EngineOptions options;
    std::shared_ptr<AnalysisStore> analysisStore;
    WorkerRunner* runner = nullptr; // owned by the session
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};

} // namespace nurvo::engine
