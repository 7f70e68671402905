#pragma once

#include "zvui/components/Control.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <string>

namespace zvui::components
{

// A header text button (kind 0) or gear-icon button (kind 1). The gear has no text, so its owner gives it an
// accessible label to be announced.
class HeaderButton : public Control
{
  public:
    static constexpr int32_t textKind = 0;
    static constexpr int32_t gearKind = 1;

    std::function<void()> onClick;

    HeaderButton(std::string text, int32_t kind);
    void setText(std::string text);
    const std::string& text() const { return label; }
    int32_t kind() const { return buttonKind; }

    void paint(PaintContext& context) override;
    void activate() override;
    SemanticDescriptor describeSemantics() override;

  private:
    std::string label;
    int32_t buttonKind;
};

// The maker's mark as an on/off toggle; the state changes only by activation.
class LogoToggle : public Control
{
  public:
    std::function<void(bool)> onToggle;

    LogoToggle();
    bool isOn() const { return on; }

    void paint(PaintContext& context) override;
    CursorKind cursor(Point local) override;
    void activate() override;
    SemanticDescriptor describeSemantics() override;

  private:
    juce::Path logo;
    bool on = false;
};

// A footer text button: a toggle (mode 0), a push button (mode 1) or a static label (mode 2).
class StripButton : public Control
{
  public:
    static constexpr int32_t toggleMode = 0;
    static constexpr int32_t pushMode = 1;
    static constexpr int32_t labelMode = 2;

    std::function<void(bool)> onToggle;
    std::function<void()> onClick;

    StripButton(std::string text, int32_t mode);
    // Only in toggle mode; never calls a callback.
    void setToggled(bool toggled);
    bool isToggled() const { return toggledFlag; }
    const std::string& text() const { return label; }

    void paint(PaintContext& context) override;
    void activate() override;
    SemanticDescriptor describeSemantics() override;

  private:
    std::string label;
    int32_t buttonMode;
    bool toggledFlag = false;
};

} // namespace zvui::components
