/*
 * Lists the factory presets and the user's files, applies a chosen one to the host parameters and
 * remembers a baseline to compare them with. Value vectors follow the order of schemaFields, so
 * one index means the same field in the parameter list, the baseline and the sink. Selecting
 * applies the document first and marks it current afterwards. A restored preset may lack a
 * baseline until a later catalog brings its file, when rebuildList fills it in.
 */
#include "presets/controller/PresetController.h"

#include "presets/ProductPresets.h"
#include "presets/controller/ApvtsSink.h"

#include <algorithm>

namespace nurvo::presets
{
namespace
{

constexpr double modifiedTolerance = 0.0001;
constexpr double applyTolerance = 0.000001;
constexpr std::size_t maxRestoredNameBytes = 96;

} // namespace

PresetController::PresetController(juce::AudioProcessorValueTreeState& parameterTree,
                                   juce::AudioProcessor& owner)
    : tree(parameterTree), processor(owner)
{
    // An id the tree does not know leaves a null entry instead of being skipped, which keeps later
    // positions aligned with the schema.
    for (const auto& spec : schemaFields().fields)
        parameters.push_back(tree.getParameter(juce::String::fromUTF8(spec.id.c_str())));
    entries = factoryPresets();
    // Needs the parameter list filled above, because the baseline is built from currentValues.
    markCurrent(factoryPresets().front().document);
}

std::string PresetController::currentId() const
{
    return current.presetId();
}

std::string PresetController::currentName() const
{
    return current.name();
}

int PresetController::currentIndex() const
{
    const std::string presetId = current.presetId();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].document.info.presetId == presetId)
            return static_cast<int>(i);
    // Reached when the current preset is not listed, for example a restored user preset before the
    // first reload.
    return -1;
}

bool PresetController::currentIsUserPreset() const
{
    const int index = currentIndex();
    return index >= 0 && entries[static_cast<std::size_t>(index)].user;
}

bool PresetController::isModified() const
{
    return current.isModified(schemaFields(), currentValues(), modifiedTolerance);
}

std::vector<double> PresetController::currentValues() const
{
    std::vector<double> values;
    values.reserve(parameters.size());
    // A null parameter yields 0.0, so the result has one value per schema field.
    for (const auto* parameter : parameters)
        values.push_back(parameter != nullptr ? parameter->convertFrom0to1(parameter->getValue()) : 0.0);
    return values;
}

const PresetEntry* PresetController::findPreset(const std::string& presetId) const
{
    for (const auto& entry : entries)
        if (entry.document.info.presetId == presetId)
            return &entry;
    return nullptr;
}

std::vector<double> PresetController::snapValues(std::vector<double> values) const
{
    const std::size_t count = std::min(values.size(), parameters.size());
    // The trip to the 0 to 1 scale and back gives the value the parameter itself would report.
    // With a range from 0 in steps of 0.5, 1.3 becomes 1.5; without this, a freshly applied preset
    // could count as modified.
    for (std::size_t i = 0; i < count; ++i)
        if (const auto* parameter = parameters[i])
            values[i] = parameter->convertFrom0to1(parameter->convertTo0to1(static_cast<float>(values[i])));
    return values;
}

void PresetController::markCurrent(const zv::preset::Document& document)
{
    // Changes no parameter. The baseline also draws on the current values, so a document to be
    // applied must be applied before this call.
    auto baseline = snapValues(zv::preset::mergedValues(schemaFields(), document, currentValues()));
    current.set(document.info.presetId, document.info.name, std::move(baseline));
}

bool PresetController::selectPreset(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size())
        return false;
    // The sink dereferences its parameters, so one missing parameter refuses the whole selection
    // before anything is changed.
    if (std::any_of(parameters.begin(), parameters.end(),
                    [](const auto* parameter) { return parameter == nullptr; }))
        return false;
    // A copy, because listeners that run during apply could cause entries to be rebuilt, and the
    // document is still needed afterwards.
    const zv::preset::Document document = entries[static_cast<std::size_t>(index)].document;
    ApvtsSink sink(parameters, processor);
    zv::preset::ApplyOptions options;
    options.gestures = true;
    options.commit = true;
    options.tolerance = applyTolerance;
    options.lock = nullptr;
    zv::preset::apply(schemaFields(), document, sink, options);
    markCurrent(document);
    return true;
}

std::shared_ptr<UserLibrary> PresetController::userLibrary()
{
    if (!library)
        library = makeUserLibrary();
    return library;
}

void PresetController::reload(std::int32_t timeLimitMilliseconds)
{
    const auto shared = userLibrary();
    rebuildList(shared->catalogScanner().refresh(timeLimitMilliseconds));
}

void PresetController::rebuildList(const CatalogPointer& newCatalog)
{
    // Comparing pointers is enough to see that the scanner returned the same catalog, and the list
    // then stays untouched.
    if (!newCatalog || newCatalog == lastCatalog)
        return;
    lastCatalog = newCatalog;
    entries = factoryPresets();
    // User files go after the factory presets, so factory positions in the menu do not move.
    for (const auto& entry : newCatalog->entries)
        if (entry.source == zv::preset::EntrySource::file)
            entries.push_back(PresetEntry{entry.document, {}, true, entry.path});

    // Completes a modified preset that restoreState could not find. The restored name is kept, and
    // if the file is still absent the next new catalog tries again.
    if (!current.hasBaseline())
    {
        const std::string presetId = current.presetId();
        if (const PresetEntry* found = findPreset(presetId))
            current.set(
                presetId, current.name(),
                snapValues(zv::preset::mergedValues(schemaFields(), found->document, currentValues())));
    }
}

void PresetController::saveState(juce::ValueTree& state) const
{
    state.setProperty("presetId", juce::String::fromUTF8(current.presetId().c_str()), nullptr);
    state.setProperty("presetName", juce::String::fromUTF8(current.name().c_str()), nullptr);
    // Stored because restoreState chooses from it how to rebuild the baseline.
    state.setProperty("presetModified", isModified(), nullptr);
}

void PresetController::restoreState(const juce::ValueTree& state)
{
    const std::string presetId = state.getProperty("presetId").toString().toStdString();
    std::string name = state.getProperty("presetName").toString().toStdString();
    const bool modified = static_cast<bool>(state.getProperty("presetModified", false));

    if (presetId.empty() || !zv::preset::isValidPresetId(presetId, identity().maxPresetIdBytes) ||
        name.size() > maxRestoredNameBytes)
    {
        markCurrent(factoryPresets().front().document);
        return;
    }
    if (name.empty())
        name = presetId;

    // An unmodified preset matched its parameters when saved, so the restored values serve as the
    // baseline and no preset file has to be found.
    if (!modified)
    {
        current.set(presetId, name, snapValues(currentValues()));
        return;
    }
    if (const PresetEntry* found = findPreset(presetId))
        current.set(presetId, name,
                    snapValues(zv::preset::mergedValues(schemaFields(), found->document, currentValues())));
    else
        current.set(presetId, name);
}

} // namespace nurvo::presets
