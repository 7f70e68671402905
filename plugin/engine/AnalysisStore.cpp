/*
 * Keeps a short list of recent analyses under a mutex, and turns an analysis plus settings into
 * lanes. The file and the single flag together form the key, and put keeps each key unique. The
 * decoding and the settings comparison are free functions that touch neither the list nor the
 * lock.
 */
#include "plugin/engine/AnalysisStore.h"

#include "engine/analysis/PartDecoding.h"

#include <algorithm>
#include <cmath>

namespace nurvo::engine
{

namespace
{

bool sameKey(const AnalysisStore::Entry& entry, const juce::File& file, bool single)
{
    // Full path texts compared character by character: no case folding.
    return entry.single == single && entry.file.getFullPathName() == file.getFullPathName();
}

} // namespace

// Returns a copy, whose shared pointers keep the analysis alive even if the entry is replaced or
// dropped afterwards. A find does not change the order of the list.
std::optional<AnalysisStore::Entry> AnalysisStore::find(const juce::File& file, bool single) const
{
    std::lock_guard lock(mutex);
    for (const auto& entry : entries)
        if (sameKey(entry, file, single))
            return entry;
    return std::nullopt;
}

void AnalysisStore::put(Entry entry)
{
    std::lock_guard lock(mutex);
    const auto file = entry.file;
    const bool single = entry.single;
    // Removing the old entry first keeps the key unique and lets a repeated put move it to the
    // front. A fifth key pushes out the last entry, the one put longest ago.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const Entry& e) { return sameKey(e, file, single); }),
                  entries.end());
    entries.insert(entries.begin(), std::move(entry));
    if (entries.size() > capacity)
        entries.resize(capacity);
}

void AnalysisStore::update(const juce::File& file, bool single,
                           const std::shared_ptr<const Analysis>& analysis, const LaneSettings& settings)
{
    std::lock_guard lock(mutex);
    // The pointer must match as well as the key: if a put has since brought another analysis for
    // this file, settings meant for the old one are dropped.
    for (auto& entry : entries)
        if (sameKey(entry, file, single) && entry.analysis == analysis)
            entry.settings = settings;
}

void AnalysisStore::remove(const juce::File& file, bool single)
{
    std::lock_guard lock(mutex);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const Entry& e) { return sameKey(e, file, single); }),
                  entries.end());
}

Lanes decodeLanes(const Analysis& analysis, const LaneSettings& settings, const NoteThresholds& thresholds,
                  const std::vector<NoteEvent>* companion, bool single, bool vocalsOnly)
{
    // Companion notes are used only when single is false and vocalAlgo is 1; otherwise the decoder
    // gets a null pointer.
    const std::vector<NoteEvent>* used = (!single && settings.vocalAlgo == 1) ? companion : nullptr;
    return decodeParts(analysis, settings.sensitivity, settings.minLength, quantizeModeFor(settings.quantize),
                       settings.tempo, settings.leadBeats, thresholds, settings.hold, used,
                       vocalsOnly ? 1 : 0);
}

// Compares settings alone; the thresholds, companion notes and flags that decodeLanes also takes
// are not covered. A minLength of 0.1 against 0.100005 counts as the same, 0.1 against 0.1001 does
// not.
bool sameSettings(const LaneSettings& a, const LaneSettings& b)
{
    // Differences taken in the fields' own precision; a NaN compares false and so makes them differ.
    return std::fabs(a.sensitivity - b.sensitivity) < 1e-6f && std::fabs(a.minLength - b.minLength) < 1e-5f &&
           std::fabs(a.hold - b.hold) < 1e-6f && a.vocalAlgo == b.vocalAlgo && a.quantize == b.quantize &&
           std::fabs(a.tempo - b.tempo) < 1e-6 && std::fabs(a.leadBeats - b.leadBeats) < 1e-9;
}

} // namespace nurvo::engine
