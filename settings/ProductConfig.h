#pragma once

#include "settings/MenuRow.h"
#include "settings/UpdateNotice.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zv::settings
{

// How a product configures the maker's settings menu and About view. Passed by value and copied.
struct ProductConfig
{
    std::string name;              // display name, "Nurvo"
    std::string version;           // dotted version of the running build
    std::string productId;         // key in the update feed and the notice state file
    std::string settingsFolder;    // below the user's configuration folder, e.g. "Zorvane Sound/Nurvo"
    std::int32_t designWidth = 0;  // editor width at 100 % zoom, pixels
    std::int32_t designHeight = 0; // editor height at 100 % zoom
    std::int32_t minWidth = 0;     // smallest width the menu applies or remembers
    std::int32_t maxWidth = 0;     // largest width the menu applies or remembers
    std::vector<std::int32_t> zoomPercents{50, 75, 100, 125, 150, 200};
    bool offersTextSize = true;
    bool offersTooltips = true;
    float aboutReferenceWidth = 1000.0f; // view width at which the About card has its design size
    // Called last when the menu rows are built: the product inserts or changes rows.
    std::function<void(std::vector<Row>&)> extendRows;
    // Receives every chosen id of firstProductId or more.
    std::function<void(int)> onProductChoice;
    // The About card's last line; empty leaves the line out.
    std::string aboutCredit;
};

// "renderer.settings" in settingsFolder below the user's configuration folder.
juce::File rendererSettingsFile(const ProductConfig& config);

// The product's update-notice subscription: state file beside "renderer.settings", news off, the
// maker's feed, the first check 3 seconds after it is found due.
updatenotice::Config updateNoticeConfig(const ProductConfig& config);

// The maker's download server, a setting of the build.
std::string downloadServerHost();

} // namespace zv::settings
