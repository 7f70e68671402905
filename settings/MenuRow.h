#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zv::settings
{

// One entry of the settings menu. A row with children is a submenu title; only one level of children is
// shown. A separator row ignores its other fields.
struct Row
{
    std::string text;
    std::int32_t id = 0; // 0 for submenu titles and separators
    bool ticked = false;
    bool enabled = true;
    bool separator = false;
    std::vector<Row> children;
};

// The ids of the menu's own rows. Zoom entries are zoomBase + percent, text sizes textSizeBase + size,
// and products add rows from firstProductId up.
enum ItemId : std::int32_t
{
    softwareRenderingId = 1,
    rendererDiagnosticsId = 2,
    updateRowId = 3,
    aboutId = 4,
    updateNoticesId = 5,
    productInfoId = 6,
    tooltipsId = 7,
    zoomBase = 1000,
    textSizeBase = 2000,
    firstProductId = 10000,
};

} // namespace zv::settings
