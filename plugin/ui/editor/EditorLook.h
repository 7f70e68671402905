#pragma once

#include "zvui/components/Backdrop.h"
#include "zvui/components/FooterStrip.h"
#include "zvui/components/HeaderBar.h"
#include "zvui/components/HouseLook.h"

#include <string>

namespace nurvo::ui
{

// The editor's colour scheme: the toolkit's default with a light logo.
zvui::components::HouseLook editorLook();
// The look of the header's previous and next preset buttons: quieter labels.
zvui::components::HouseLook presetArrowLook();
zvui::components::BackdropConfig backdropConfig();
zvui::components::HeaderBarConfig headerConfig(const std::string& presetText);
zvui::components::FooterStripConfig footerConfig();

} // namespace nurvo::ui
