#pragma once

// The identity of a made-up tool's presets, with small limits, shared by the schema and document tests.
#include "presets/Schema.h"

#include <cstdint>

namespace zv::preset::fixtures
{

inline SchemaIdentity testIdentity(std::int32_t current = 2)
{
    SchemaIdentity identity;
    identity.formatMarker = "com.example.tool.preset";
    identity.productId = "com.example.tool";
    identity.extension = ".toolpreset";
    identity.currentSchema = current;
    identity.oldestSchema = 1;
    identity.maxTextBytes = 16384;
    identity.maxJsonDepth = 6;
    identity.maxJsonValues = 128;
    identity.maxNumberChars = 40;
    identity.maxPresetIdBytes = 64;
    identity.maxNameBytes = 96;
    identity.maxAuthorBytes = 96;
    identity.maxCategoryBytes = 48;
    return identity;
}

} // namespace zv::preset::fixtures
