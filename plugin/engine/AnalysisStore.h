#pragma once

#include "engine/analysis/Analysis.h"
#include "engine/analysis/LaneRecords.h"
#include "engine/analysis/NoteDecoding.h"
#include "engine/analysis/NoteEvent.h"
#include "plugin/engine/LaneSettings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace nurvo::engine
{

// The most recent analyses, at most four, keyed by file and Single flag; shared by the engine link and
// the worker runner's jobs. Every operation holds the lock for its whole body and never calls out.
class AnalysisStore
{
  public:
    struct Entry
    {
        juce::File file;
        bool single = false;
        std::shared_ptr<const Analysis> analysis;
        NoteThresholds thresholds;
        LaneSettings settings; // the settings the lanes now shown were decoded with
        std::shared_ptr<const std::vector<NoteEvent>> companionNotes;
    };

    static constexpr std::size_t capacity = 4;

    std::optional<Entry> find(const juce::File& file, bool single) const;
    void put(Entry entry);
    void update(const juce::File& file, bool single, const std::shared_ptr<const Analysis>& analysis,
                const LaneSettings& settings);
    void remove(const juce::File& file, bool single);

  private:
    mutable std::mutex mutex;
    std::vector<Entry> entries; // most recently put first
};

// The three lanes of an analysis decoded with one set of settings. Throws what the decoding throws.
Lanes decodeLanes(const Analysis& analysis, const LaneSettings& settings, const NoteThresholds& thresholds,
                  const std::vector<NoteEvent>* companion, bool single, bool vocalsOnly);

// Whether re-decoding with `b` would give what `a` gave.
bool sameSettings(const LaneSettings& a, const LaneSettings& b);

} // namespace nurvo::engine
