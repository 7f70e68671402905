/*
 * Runs heads on sessions held in a map by head name, so that later rows reuse a model already
 * opened.
 */
#include "engine1/decisions/heads/KeptHeadScorer.h"

#include "engine1/decisions/heads/HeadSession.h"

#include <map>
#include <string>
#include <utility>

namespace nurvo::engine1
{

struct KeptHeadScorer::Sessions
{
    std::filesystem::path folder;
    std::map<std::string, Ort::Session> open;

    // A failed open throws before anything is stored, so the next call for that name tries again.
    // Map references stay valid while further sessions are added.
    Ort::Session& of(const std::string& name)
    {
        auto found = open.find(name);
        if (found == open.end())
            found = open.emplace(name, openHead(folder, name)).first;
        return found->second;
    }
};

KeptHeadScorer::KeptHeadScorer(std::filesystem::path modelFolder) : sessions(std::make_unique<Sessions>())
{
    sessions->folder = std::move(modelFolder);
}

KeptHeadScorer::~KeptHeadScorer() = default;

HeadScorer KeptHeadScorer::scorer()
{
    return [this](const std::string& name, std::vector<float> row, std::vector<double>& scores)
    {
        // An empty row has no output to read, as in the runner, and opens no model.
        std::vector<float> output;
        if (!row.empty())
        {
            // Taken before the call, since the row is moved from within it.
            const int count = static_cast<int>(row.size());
            output = runHeadSession(sessions->of(name), std::move(row), count, 1);
        }
        // For an empty row at(0) throws std::out_of_range before a score is appended.
        return scoredProbability(output.at(0), scores);
    };
}

} // namespace nurvo::engine1
