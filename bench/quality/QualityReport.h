#pragma once

#include "bench/quality/NoteScore.h"
#include "bench/quality/Phrases.h"
#include "bench/quality/Roads.h"

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace nurvo::bench::quality
{

// Peak levels of every phrase, dBFS.
inline const std::vector<double> levels = {-30.0, -12.0, -1.0};

enum class Road
{
    Single,       // nurvo-main-job --single: Engine 1.0
    Multi,        // nurvo-main-job: stems, then the C11 model per part
    Trained,      // the classic Single path with the trained note model: the baseline
    MultiTrained, // nurvo-main-job in Multi mode with the trained note model on every part
};

std::vector<ScoredNote> scoredOf(const std::vector<PhraseNote>& notes);

struct RunKey
{
    std::size_t phrase = 0;
    std::size_t level = 0;
    Road road = Road::Single;
};

// The runs of the benchmark, their results as they come in (from any thread), and the report.
class Table
{
  public:
    Table(const std::vector<Phrase>& phrases, bool withTrained);

    std::vector<RunKey> runs() const;
    std::string audioName(std::size_t phrase, std::size_t level) const;
    std::string runName(const RunKey& key) const;

    void put(const RunKey& key, RoadResult result);
    const RoadResult& result(const RunKey& key) const;
    NoteScore score(const RunKey& key) const;

    void print() const;

  private:
    std::size_t indexOf(const RunKey& key) const;
    std::vector<Road> roads() const;
    void printCases() const;
    void printLanes() const;
    void printMeans() const;
    void printLevelInvariance() const;
    void printSilenceLike() const;
    void printGoals() const;
    // The mean F1 over the levels (all: level < 0) of the phrases with notes that `take` accepts.
    double meanF1(Road road, const std::function<bool(const Phrase&)>& take, int level) const;
    // ... of the tuned phrases (not held out) of the group (empty: every group).
    double meanF1(Road road, const std::string& group, int level) const;
    // The notes a run found per minute of its audio.
    double notesPerMinute(const RunKey& key) const;
    // The lowest F1 between the notes found at two levels of the phrase, and whether a level found none.
    double levelAgreement(Road road, std::size_t phrase, bool& silentLevel) const;

    const std::vector<Phrase>& phrases;
    bool withTrained;
    mutable std::mutex mutex;
    std::vector<RoadResult> results;
};

} // namespace nurvo::bench::quality
