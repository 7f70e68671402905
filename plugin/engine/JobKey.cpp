/*
 * Derives the cache key of a prepared input by hashing its samples block by block and combining
 * the result with a mode prefix and the engine's hashes.
 */
#include "plugin/engine/AnalysisCache.h"
#include "plugin/engine/JobSetup.h"

namespace nurvo::engine
{

bool StereoBuffer::hash(CacheKeyHasher& hasher, const CancelTest& cancelled) const
{
    return forEachBlock(
        [&hasher](const float* values, std::size_t count) {
            hasher.add(values, count);
            return true;
        },
        cancelled);
}

std::optional<std::string> cacheKeyOf(const PreparedInput& input, const EngineFiles& engine, AnalysisMode mode,
                                      const CancelTest& cancelled)
{
    const auto hasher = CacheKeyHasher::start(input.frames);
    // A hash that did not run to the end gives no key.
    if (!input.buffer().hash(*hasher, cancelled))
        return std::nullopt;
    // Classic and Engine1 both count as single; the last argument tells them apart.
    const auto prefix = cacheKeyPrefix(engine, mode != AnalysisMode::Multi, input.sourceRate,
                                       mode == AnalysisMode::Classic);
    return hasher->finish(prefix.toStdString(), engine.frontendHash, engine.notesHash);
}

} // namespace nurvo::engine
