#pragma once

#include "presets/Catalog.h"
#include "presets/Document.h"
#include "presets/PresetApply.h"
#include "presets/PresetEntry.h"
#include "presets/controller/PresetStatus.h"
#include "presets/controller/UserLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nurvo::presets
{

// The presets of one plug-in instance on its host parameters: the menu's list (factory presets, then
// the user's files), which preset is current and whether the parameters still match it. Owned by the
// processor; every operation runs on the message thread, except saveState, which a host may call
// from another thread.
class PresetController
{
  public:
    using CatalogPointer = std::shared_ptr<const zv::preset::Catalog<zv::preset::Document>>;

    // Changes no parameter: a new plug-in's defaults are "Default"'s values.
    PresetController(juce::AudioProcessorValueTreeState& parameterTree, juce::AudioProcessor& owner);

    PresetController(const PresetController&) = delete;
    PresetController& operator=(const PresetController&) = delete;

    void saveState(juce::ValueTree& state) const;
    // Called after the parameter tree took the restored state; changes no parameter.
    void restoreState(const juce::ValueTree& state);

    std::string currentId() const;
    std::string currentName() const;
    int currentIndex() const;
    bool currentIsUserPreset() const;
    bool isModified() const;
    std::vector<double> currentValues() const;
    const PresetEntry* findPreset(const std::string& presetId) const;

    // The menu's entries in menu order, and the catalog they were built from (none before the first reload).
    const std::vector<PresetEntry>& list() const { return entries; }
    const CatalogPointer& catalog() const { return lastCatalog; }

    bool selectPreset(int index);
    void reload(std::int32_t timeLimitMilliseconds);

    // User preset edits.
    std::optional<std::filesystem::path> userPresetFolder();
    bool userPresetExists(const std::string& name);
    PresetStatus saveCurrent();
    PresetStatus saveAs(const std::string& name);
    PresetStatus renameCurrent(const std::string& name);
    PresetStatus deleteCurrent();
    zv::preset::Document captureDocument(zv::preset::PresetInfo info) const;

    void markCurrent(const zv::preset::Document& document);
    std::vector<double> snapValues(std::vector<double> values) const;
    void rebuildList(const CatalogPointer& newCatalog);
    std::shared_ptr<UserLibrary> userLibrary();

  private:
    PresetStatus storeDocument(const std::filesystem::path& folder, const std::string& stem,
                               const zv::preset::Document& document) const;

    juce::AudioProcessorValueTreeState& tree;
    juce::AudioProcessor& processor;
    std::vector<juce::RangedAudioParameter*> parameters;
    zv::preset::CurrentPreset current;
    std::shared_ptr<UserLibrary> library;
    CatalogPointer lastCatalog;
    std::vector<PresetEntry> entries;
};

} // namespace nurvo::presets
