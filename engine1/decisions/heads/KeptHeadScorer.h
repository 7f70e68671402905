#pragma once

#include "engine1/decisions/heads/PhraseHeads.h"

#include <filesystem>
#include <memory>

namespace nurvo::engine1
{

// The phrase heads of one model folder with one session per head name, opened on first use and kept while
// this object lives: the same rows, scores, probabilities and errors as the head runner, without a new
// session for every scored row.
class KeptHeadScorer
{
public:
    explicit KeptHeadScorer(std::filesystem::path modelFolder);
    ~KeptHeadScorer();
    KeptHeadScorer(const KeptHeadScorer&) = delete;
    KeptHeadScorer& operator=(const KeptHeadScorer&) = delete;

    // Valid while this object lives; one caller at a time.
    HeadScorer scorer();

private:
    struct Sessions;
    std::unique_ptr<Sessions> sessions;
};

} // namespace nurvo::engine1
