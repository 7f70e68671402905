#pragma once

#include "settings/UpdateNotice.h"

#include <juce_core/juce_core.h>

#include <string>

namespace zv::settings
{

// The product facts the maker's settings support is configured with. The menu's layout fields join
// these when the settings menu arrives.
struct ProductConfig
{
    std::string name;           // display name, "Nurvo"
    std::string version;        // dotted version of the running build
    std::string productId;      // key in the update feed and the notice state file
    std::string settingsFolder; // below the user's configuration folder, e.g. "Zorvane Sound/Nurvo"
};

// "renderer.settings" in settingsFolder below the user's configuration folder.
juce::File rendererSettingsFile(const ProductConfig& config);

// The product's update-notice subscription: state file beside "renderer.settings", news off, the
// maker's feed, the first check 3 seconds after it is found due.
updatenotice::Config updateNoticeConfig(const ProductConfig& config);

// The maker's download server, a setting of the build.
std::string downloadServerHost();

} // namespace zv::settings
