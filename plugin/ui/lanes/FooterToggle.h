#pragma once

#include "zvui/components/Control.h"

#include <functional>
#include <string>
#include <vector>

namespace nurvo::ui
{

// A value the footer offers from a list, measured in design units so the chevron can follow the shown value.
struct FooterOption
{
    std::string text;
    float width = 0.0f;
};

// A footer label with a value chosen from a list; a click asks the owner to offer the choices.
class FooterToggle : public zvui::components::Control
{
  public:
    explicit FooterToggle(std::string label);

    std::function<void()> onClick;

    void setLabel(std::string label);
    const std::string& label() const { return labelText; }
    void setLabelWidth(float width);
    float labelWidth() const { return widthOfLabel; }
    void setOptions(std::vector<FooterOption> options);
    const std::vector<FooterOption>& options() const { return offered; }
    void setValueText(std::string text);
    const std::string& valueText() const { return shownValue; }
    void setPlacement(zvui::Rect designRect, float scale);
    float scale() const { return widgetScale; }

    void paint(zvui::PaintContext& context) override;
    void activate() override;
    zvui::SemanticDescriptor describeSemantics() override;

  private:
    std::string labelText;
    std::string shownValue;
    float widthOfLabel = 0.0f;
    float widgetScale = 1.0f;
    std::vector<FooterOption> offered;
};

} // namespace nurvo::ui
