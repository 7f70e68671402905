#pragma once

#include "presets/Document.h"
#include "presets/Schema.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Applying a document to a product's parameters, and remembering which preset is current.
namespace zv::preset
{

// The product's parameters, indexed by schema field; called on the applying thread.
class ParameterSink
{
  public:
    virtual ~ParameterSink() = default;
    virtual double value(std::size_t fieldIndex) const = 0;
    virtual void setValue(std::size_t fieldIndex, double plainValue) = 0;
    virtual void announce(std::size_t fieldIndex) = 0;
    virtual void beginGesture(std::size_t fieldIndex) = 0;
    virtual void endGesture(std::size_t fieldIndex) = 0;
    virtual void commit() = 0;
};

// Held while the values are written; the counter is odd while a write is under way.
struct ApplyLock
{
    std::mutex mutex;
    std::atomic<std::int32_t> counter{0};
};

struct ApplyOptions
{
    bool gestures = false;
    bool commit = false;
    double tolerance = 0.0; // a field changes only when it moves by more than this
    ApplyLock* lock = nullptr;
};

// Every setValue comes before any announce, so listeners see only the complete new state.
// Returns the indices changed, ascending; a document that does not fit changes nothing.
std::vector<std::size_t> apply(const SchemaContent& content, const Document& document, ParameterSink& sink,
                               const ApplyOptions& options);

std::vector<double> mergedValues(const SchemaContent& content, const Document& document,
                                 const std::vector<double>& currentValues);

// The current preset and the values it stands for; every operation holds the tracker's mutex, so
// one tracker may be shared by threads.
class CurrentPreset
{
  public:
    void set(std::string presetId, std::string name, std::vector<double> baseline);
    void set(std::string presetId, std::string name);
    std::string presetId() const;
    std::string name() const;
    bool hasBaseline() const;
    // Instance fields never count; without a baseline everything counts as modified.
    bool isModified(const SchemaContent& content, const std::vector<double>& currentValues,
                    double tolerance) const;

  private:
    mutable std::mutex mutex_;
    std::string presetId_;
    std::string name_;
    std::optional<std::vector<double>> baseline_;
};

} // namespace zv::preset
