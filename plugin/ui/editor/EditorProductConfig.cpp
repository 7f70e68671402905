#include "plugin/ui/editor/NurvoEditor.h"
#include "settings/ProductConfig.h"

namespace nurvo::ui
{

zv::settings::ProductConfig makeProductConfig()
{
    zv::settings::ProductConfig config;
    config.name = "Nurvo";
    config.version = "0.11.16";
    config.productId = "nurvo";
    config.settingsFolder = "Zorvane Sound/Nurvo";
    config.designWidth = 1000;
    config.designHeight = 620;
    config.minWidth = 500;
    config.maxWidth = 2000;
    config.zoomPercents = {50, 75, 100, 125, 150, 200};
    config.offersTextSize = true;
    config.offersTooltips = true;
    config.aboutReferenceWidth = 1000.0f;
    return config;
}

} // namespace nurvo::ui
