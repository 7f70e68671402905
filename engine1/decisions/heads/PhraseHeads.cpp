/*
 * Picks the caller's scorer when it holds a function, else wraps the head runner.
 */
#include "engine1/decisions/heads/PhraseHeads.h"

#include "engine1/decisions/heads/HeadRunner.h"

#include <utility>

namespace nurvo::engine1
{

HeadScorer phraseHeads(const std::filesystem::path& modelFolder, const HeadScorer& scorer)
{
    if (scorer)
        return scorer;
    // The folder is captured by copy, so the result may outlive the argument.
    return [modelFolder](const std::string& name, std::vector<float> row, std::vector<double>& scores)
    { return headProbability(modelFolder, name, std::move(row), scores); };
}

} // namespace nurvo::engine1
