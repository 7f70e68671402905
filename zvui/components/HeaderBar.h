#pragma once

#include "zvui/components/Buttons.h"
#include "zvui/components/Frost.h"
#include "zvui/components/HouseLook.h"
#include "zvui/core/Placement.h"
#include "zvui/core/View.h"

#include <functional>
#include <string>

namespace zvui::components
{

// Rectangles and sizes in design units of the 1000 x 620 canvas.
struct HeaderBarConfig
{
    HouseLook look;
    std::string title;
    std::string subtitle;
    std::string presetText;
    std::string previousText = "<";
    std::string nextText = ">";
    std::string logoLabel;
    std::string previousLabel;
    std::string presetLabel;
    std::string nextLabel;
    std::string settingsLabel;
    bool showLogo = true;
    bool showPresets = true;
    bool showSettings = true;
    bool showTopShade = true;
    Rect logoRect{12.0f, 16.0f, 34.0f, 32.0f};
    Rect previousRect{767.0f, 20.0f, 22.0f, 24.0f};
    Rect presetRect{795.0f, 20.0f, 111.0f, 24.0f};
    Rect nextRect{912.0f, 20.0f, 22.0f, 24.0f};
    Rect settingsRect{950.0f, 18.0f, 28.0f, 28.0f};
    Rect presetPanelRect{763.0f, 16.0f, 175.0f, 32.0f};
    Rect settingsPanelRect{950.0f, 18.0f, 28.0f, 28.0f};
    float panelRadius = 6.0f;
    Rect titleRect{50.0f, 18.0f, 220.0f, 17.0f};
    float titleSize = 14.0f;
    float titleTracking = 5.0f / 14.0f;
    int32_t titleWeight = 400;
    Rect subtitleRect{50.0f, 37.0f, 210.0f, 9.0f};
    float subtitleSize = 7.0f;
    float subtitleTracking = 3.0f / 7.0f;
    int32_t subtitleWeight = 400;
    float topShadeHeight = 58.0f;
    float topShadeAlpha = 0.62f;
};

// The header over the whole design canvas: title texts, the maker's mark as a toggle, previous / preset /
// next buttons and a settings button on frosted panels. The bar itself is never hit; its buttons are. The
// owner sets the callbacks directly; an unset callback makes a click do nothing beyond the button's own state
// change.
class HeaderBar : public View
{
  public:
    std::function<void(bool)> onLogoToggled;
    // -1 for previous, +1 for next.
    std::function<void(int)> onPresetStep;
    std::function<void()> onPresetClicked;
    std::function<void()> onSettingsClicked;

    explicit HeaderBar(HeaderBarConfig config);

    void setPlacement(const Placement& placement);
    void setFirstButtonText(std::string text);
    void layoutChildren();

    LogoToggle& logo() { return *logoToggle; }
    HeaderButton& presetButton() { return *preset; }
    HeaderButton& previousButton() { return *previous; }
    HeaderButton& nextButton() { return *next; }
    HeaderButton& settingsButton() { return *settings; }
    Frost& presetFrost() { return presetPanelFrost; }
    Frost& settingsFrost() { return settingsPanelFrost; }

    void paint(PaintContext& context) override;
    bool hitTest(Point local) override;

  private:
    float unit() const;

    HeaderBarConfig config;
    Placement placement;
    LogoToggle* logoToggle = nullptr;
    HeaderButton* preset = nullptr;
    HeaderButton* previous = nullptr;
    HeaderButton* next = nullptr;
    HeaderButton* settings = nullptr;
    Frost presetPanelFrost;
    Frost settingsPanelFrost;
};

} // namespace zvui::components
