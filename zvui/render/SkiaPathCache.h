#pragma once

#include "zvui/core/Path.h"

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace zvui
{

// A path in Cairo's data form (quadratic segments raised to cubics). Valid until the next conversion on the
// same thread.
struct ConvertedPath
{
    std::vector<cairo_path_data_t> data;
    cairo_fill_rule_t fillRule = CAIRO_FILL_RULE_WINDING;
};

// Converts through this thread's cache of 8192 slots keyed by (id, generation); volatile paths skip it.
const ConvertedPath& convertPathCached(const Path& path);

// How many conversions this thread has made so far (a cache hit makes none).
uint64_t pathConversionsOnThisThread();

} // namespace zvui
