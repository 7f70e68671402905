#pragma once

#include "plugin/edit/Note.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nurvo::edit
{

// A musical key: tonic pitch class 0 (C) .. 11 (B), major or natural minor.
struct Key
{
    std::int32_t tonic = 0;
    bool minor = false;
};

inline bool operator==(const Key& a, const Key& b)
{
    return a.tonic == b.tonic && a.minor == b.minor;
}

using PitchClassTotals = std::array<double, 12>;

// The "key" choice parameter: 0 "Auto", then per pitch class major and minor. None for Auto or out of range.
std::optional<Key> keyFromChoice(int choice);
// "C# min", "G maj".
std::string keyName(const Key& key);
bool inScale(const Key& key, int pitch);
// Pearson correlation of the totals rotated to tonic with a profile; -2 when either side has no variance.
double keyCorrelation(const PitchClassTotals& totals, const PitchClassTotals& profile, int tonic);
// The key that best fits the active notes, weighted by length; none with fewer than four active notes.
std::optional<Key> detectKey(const std::vector<const Notes*>& lists);

} // namespace nurvo::edit
