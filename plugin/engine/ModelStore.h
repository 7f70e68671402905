#pragma once

#include "plugin/engine/EngineFiles.h"
#include "plugin/engine/ModelPlaces.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nurvo::engine
{

// Returns true when the work is to stop; may be empty. Called often, so it must only read flags.
using CancelTest = std::function<bool()>;

// What the memo knows of a file that was hashed.
struct VerifiedFile
{
    std::int64_t size = 0;
    std::int64_t modified = 0; // milliseconds since 1970
    std::string sha256;
};

// The process-wide memo of hashed files, keyed by full path. Never cleared: a record whose size or
// modification time no longer matches is simply hashed again.
struct VerifiedFiles
{
    std::mutex mutex;
    std::map<std::string, VerifiedFile> files;
};
VerifiedFiles& verifiedFiles();

// Records a file's digest in the memo (the fetch does so for a file it has just checked).
void rememberVerifiedFile(const juce::File& file, const std::string& sha256);

// The three places computed from the environment on every call.
ModelPlaces defaultModelPlaces();
juce::File userModelsFolder();

// Candidate files in search order: custom, the engine folder's own copy, machine, user.
std::vector<juce::File> modelCandidates(const juce::File& engineFolder, const ModelFile& model,
                                        const ModelPlaces& places);

// The first candidate that passes checkModelFile, or nothing (also when cancelled).
std::optional<juce::File> findExistingModel(const juce::File& engineFolder, const ModelFile& model,
                                            const ModelPlaces& places, const CancelTest& cancel);

// True when the file exists with the model's size and SHA-256. Hashes at most once per unchanged file.
bool checkModelFile(const juce::File& file, const ModelFile& model, const CancelTest& cancel);

// The file's digest as 64 lower-case hex characters; empty when cancelled, unreadable or changed while read.
std::string sha256OfFile(const juce::File& file, const CancelTest& cancel);

} // namespace nurvo::engine
