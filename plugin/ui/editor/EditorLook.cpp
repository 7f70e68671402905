/*
 * Fills in the plain values the editor hands to the toolkit: colours, texts and rectangles for the
 * backdrop, header and footer. Each config builder starts from a default-constructed struct, puts
 * editorLook() in its look and overrides the fields it names, so the rest keep the toolkit's
 * defaults. The rectangles share one 1000 by 620 design space, so an item moved here has to be
 * checked against its neighbours in the other builders too. Nothing is stored between calls.
 */
#include "plugin/ui/editor/EditorLook.h"

namespace nurvo::ui
{

namespace
{

// Colours are written with alpha in the top byte: 0xff is opaque, and the divider's 0x18 is 24 of
// 255, about 9 percent.
zvui::Colour fromArgb(uint32_t argb)
{
    return zvui::Colour::fromFramework(argb);
}

} // namespace

zvui::components::HouseLook editorLook()
{
    zvui::components::HouseLook look;
    look.background = fromArgb(0xff070910u);
    look.surface = fromArgb(0xff0c0f18u);
    look.divider = fromArgb(0x18eceae4u);
    look.text = fromArgb(0xffeceae4u);
    look.label = fromArgb(0xffaeb6c2u);
    look.mutedLabel = fromArgb(0xff788392u);
    look.accent = fromArgb(0xffecbc2au);
    look.accentText = fromArgb(0xffecbc2au);
    look.panel = fromArgb(0xff121721u);
    look.panelTop = fromArgb(0x57212633u);
    look.panelBottom = fromArgb(0x47121721u);
    look.frostTop = fromArgb(0x280d0d12u);
    look.frostBottom = fromArgb(0x50060608u);
    look.glow = fromArgb(0x0f0f193cu);
    look.shade = fromArgb(0x1803050cu);
    look.logo = fromArgb(0xfff2f2f2u);
    look.logoActive = fromArgb(0xff788392u);
    look.title = fromArgb(0xfff2f2f2u);
    look.caption = fromArgb(0xff8a8a8au);
    look.highlight = fromArgb(0xffffffffu);
    return look;
}

// Copies editorLook() and changes only the label, to the same value as mutedLabel, so a change to
// any other colour there reaches the arrows as well.
zvui::components::HouseLook presetArrowLook()
{
    zvui::components::HouseLook look = editorLook();
    look.label = fromArgb(0xff788392u);
    return look;
}

zvui::components::BackdropConfig backdropConfig()
{
    zvui::components::BackdropConfig config;
    config.look = editorLook();
    config.designSize = {1000.0f, 620.0f};
    config.caption = "ZORVANE SOUND";
    config.captionRect = {50.0f, 37.0f, 210.0f, 9.0f};
    config.captionSize = 7.0f;
    config.captionTracking = 0.42857143f;
    config.captionWeight = 400;
    return config;
}

zvui::components::HeaderBarConfig headerConfig(const std::string& presetText)
{
    zvui::components::HeaderBarConfig config;
    config.look = editorLook();
    config.title = "NURVO";
    config.presetText = presetText;
    // The previous and next buttons keep their "<" and ">"; there is no subtitle.
    config.logoLabel = "Bypass";
    config.previousLabel = "Previous preset";
    config.presetLabel = "Preset";
    config.nextLabel = "Next preset";
    config.settingsLabel = "Settings";
    config.showLogo = config.showPresets = config.showSettings = config.showTopShade = true;
    config.logoRect = {12.0f, 16.0f, 34.0f, 32.0f};
    config.previousRect = {767.0f, 20.0f, 22.0f, 24.0f};
    config.presetRect = {795.0f, 20.0f, 111.0f, 24.0f};
    config.nextRect = {912.0f, 20.0f, 22.0f, 24.0f};
    config.settingsRect = {950.0f, 18.0f, 28.0f, 28.0f};
    // Wraps the three preset controls with 4 units to spare at each end: they run from 767 to 912
    // + 22 = 934, the panel from 763 to 763 + 175 = 938. Moving or widening an outer button means
    // changing this rectangle too.
    config.presetPanelRect = {763.0f, 16.0f, 175.0f, 32.0f};
    config.settingsPanelRect = {950.0f, 18.0f, 28.0f, 28.0f};
    config.panelRadius = 6.0f;
    config.titleRect = {50.0f, 18.0f, 220.0f, 17.0f};
    config.titleSize = 14.0f;
    config.titleTracking = 0.35714287f;
    config.titleWeight = 400;
    config.subtitleRect = {50.0f, 37.0f, 210.0f, 9.0f};
    config.subtitleSize = 7.0f;
    config.subtitleTracking = 0.42857143f;
    config.subtitleWeight = 400;
    config.topShadeHeight = 58.0f;
    config.topShadeAlpha = 0.62f;
    return config;
}

zvui::components::FooterStripConfig footerConfig()
{
    zvui::components::FooterStripConfig config;
    config.look = editorLook();
    // 588 + 32 = 620, so the strip ends on the bottom edge of the design height.
    config.stripRect = {0.0f, 588.0f, 1000.0f, 32.0f};
    // The footer's dividers follow its measured controls (they move with the text size), so the separators
    // view draws them; fixed lines in the strip would cross the Key and FOLLOW HOST controls.
    config.separators = {};
    config.separatorInset = 6.0f;
    config.separatorAlpha = 0.34f;
    return config;
}

} // namespace nurvo::ui
