#pragma once

#include "engine/analysis/Analysis.h"
#include "engine/analysis/Sha256.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace nurvo::engine
{

// A streaming hash over the interleaved audio handed to the worker, plus the model identities.
// Every sample value is hashed, so two recordings that differ anywhere get different keys.
class CacheKeyHasher
{
  public:
    static std::unique_ptr<CacheKeyHasher> start(std::uint64_t frames);

    // Consecutive pieces of the interleaved stream (left, right, left, ...); values beyond the announced
    // frame count are ignored.
    void add(const float* values, std::size_t count);

    // The key as 64 lower-case hex characters; the hasher is not used afterwards.
    std::string finish(const std::string& modeText, const std::string& frontendHash,
                       const std::string& notesHash);

  private:
    Sha256 hash;
    std::uint64_t total = 0;    // sample values the stream holds, two per frame
    std::uint64_t consumed = 0; // values passed to add so far
};

// Finished analysis files kept under their key in a size-bounded folder shared by every instance of the
// product; least recently used entries are evicted first. No operation throws.
class AnalysisCache
{
  public:
    explicit AnalysisCache(const juce::File& folder);

    std::optional<Analysis> load(const std::string& key);
    // Copies a finished analysis file in; the source stays where it is.
    bool store(const std::string& key, const juce::File& source);
    // Evicts entries, oldest first, once the entries together exceed maxBytes, never the spared one.
    void trim(const std::string& keyToSpare);
    // Deletes an entry file of this folder and its companion; refuses anything else.
    bool removeEntry(const juce::File& entry);

    // The folder that holds the entries; the job keeps an entry's companion file here.
    const juce::File& folder() const { return cacheFolder; }
    static juce::File defaultFolder();

    std::int64_t maxBytes = 500000000;
    std::int64_t targetBytes = 400000000;

  private:
    juce::File cacheFolder;
    std::mutex mutex;
};

} // namespace nurvo::engine
