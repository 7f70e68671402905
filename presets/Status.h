#pragma once

#include <cstdint>

namespace zv::preset
{

// The result of reading a JSON text or a preset document. The numbers are stable: callers and tests
// compare them, and the user-preset messages are keyed by them.
enum class Status : std::int32_t
{
    ok = 0,
    emptyText = 1,
    tooLarge = 2,
    malformed = 3,
    tooDeep = 4,
    tooManyValues = 5,
    wrongFormat = 6,
    wrongProduct = 7,
    wrongKind = 8,
    wrongCoverage = 9,
    badSchemaVersion = 10,
    schemaTooNew = 11,
    schemaTooOld = 12,
    missingKey = 13,
    unexpectedKey = 14,
    wrongType = 15,
    badValue = 16,
    badText = 17,
    libraryError = 18,
};

} // namespace zv::preset
