/*
 * Moves a document's values into the live parameters, or merges them into a plain list, and tracks
 * which preset is current. Both paths first check that the document's kind exists and its value
 * count matches the schema, then take only the fields the document covers. Applying runs in fixed
 * phases over one list of changed indices: gestures open, values are written, changes are
 * announced, gestures close, and the commit comes last.
 */
#include "presets/PresetApply.h"

#include <cmath>

namespace zv::preset
{
namespace
{

// A complete kind takes its fields from the schema, any other from the document's own flags; an
// index past the end of those flags is not covered.
bool covers(const SchemaContent& content, const KindSpec& kind, const Document& document, std::size_t index)
{
    if (kind.coverage == Coverage::complete)
        return kindAllows(content, kind, index);
    return index < document.owned.size() && document.owned[index];
}

} // namespace

std::vector<std::size_t> apply(const SchemaContent& content, const Document& document, ParameterSink& sink,
                               const ApplyOptions& options)
{
    const std::size_t count = content.fields.size();
    const KindSpec* kind = kindByName(content, document.kind);
    if (document.values.size() != count || kind == nullptr)
        return {};
    std::vector<double> target(count);
    for (std::size_t i = 0; i < count; ++i)
        target[i] = sink.value(i);
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (!covers(content, *kind, document, i))
            continue;
        const double current = target[i];
        target[i] = document.values[i];
        // Negated so that a NaN difference counts as a change. With tolerance 0.5, a move from 60
        // to 60.5 is skipped and one from 60 to 61 is kept.
        if (!(std::abs(target[i] - current) <= options.tolerance))
            changed.push_back(i);
    }
    if (options.gestures)
        for (const auto index : changed)
            sink.beginGesture(index);
    if (options.lock != nullptr)
    {
        const std::lock_guard guard(options.lock->mutex);
        // Goes from even to odd here and back to even after the last write. Both steps stay under
        // the mutex, or a second writer could make the count even while values are still being
        // written.
        options.lock->counter.fetch_add(1);
        for (const auto index : changed)
            sink.setValue(index, target[index]);
        options.lock->counter.fetch_add(1);
    }
    else
    {
        for (const auto index : changed)
            sink.setValue(index, target[index]);
    }
    // The guard is already released, so a listener that takes the same mutex does not deadlock.
    for (const auto index : changed)
        sink.announce(index);
    if (options.gestures)
        for (const auto index : changed)
            sink.endGesture(index);
    // Runs even when no field changed, but not for a document refused above.
    if (options.commit)
        sink.commit();
    return changed;
}

std::vector<double> mergedValues(const SchemaContent& content, const Document& document,
                                 const std::vector<double>& currentValues)
{
    std::vector<double> merged = currentValues;
    const KindSpec* kind = kindByName(content, document.kind);
    const std::size_t count = content.fields.size();
    if (kind == nullptr || document.values.size() != count || currentValues.size() != count)
        return merged;
    for (std::size_t i = 0; i < count; ++i)
        if (covers(content, *kind, document, i))
            merged[i] = document.values[i];
    return merged;
}

void CurrentPreset::set(std::string presetId, std::string name, std::vector<double> baseline)
{
    const std::lock_guard lock(mutex_);
    presetId_ = std::move(presetId);
    name_ = std::move(name);
    baseline_ = std::move(baseline);
}

void CurrentPreset::set(std::string presetId, std::string name)
{
    const std::lock_guard lock(mutex_);
    presetId_ = std::move(presetId);
    name_ = std::move(name);
    // Drops the previous preset's baseline, so isModified returns true until a new one is set.
    baseline_.reset();
}

std::string CurrentPreset::presetId() const
{
    const std::lock_guard lock(mutex_);
    return presetId_;
}

std::string CurrentPreset::name() const
{
    const std::lock_guard lock(mutex_);
    return name_;
}

bool CurrentPreset::hasBaseline() const
{
    const std::lock_guard lock(mutex_);
    return baseline_.has_value();
}

bool CurrentPreset::isModified(const SchemaContent& content, const std::vector<double>& currentValues,
                               double tolerance) const
{
    const std::lock_guard lock(mutex_);
    const std::size_t count = content.fields.size();
    if (!baseline_ || baseline_->size() != count || currentValues.size() != count)
        return true;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (content.fields[i].instance)
            continue;
        if (!(std::abs((*baseline_)[i] - currentValues[i]) < tolerance))
            return true;
    }
    return false;
}

} // namespace zv::preset
