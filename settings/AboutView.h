#pragma once

#include "settings/ProductConfig.h"
#include "zvui/core/View.h"

#include <functional>
#include <string>

namespace zv::settings
{

// The About box of the settings menu: a dimmed overlay over the whole editor with a small centred card (the
// maker's logo, the product name, the maker, the version, a credit line and Close). It takes every pointer
// and key event while it shows. Made hidden and kept in the host's root view for the life of the editor;
// the menu shows it and keeps its bounds equal to the editor's size.
class AboutView : public zvui::View
{
  public:
    explicit AboutView(ProductConfig config);
    // Calls onDestroyed first, so its owner never keeps a dangling pointer.
    ~AboutView() override;

    std::function<void()> onDestroyed;

    void paint(zvui::PaintContext& context) override;
    bool hitTest(zvui::Point local) override;
    zvui::EventResponse dispatchPointerDown(const zvui::PointerEvent& event) override;
    bool dispatchPointerMove(const zvui::PointerEvent& event) override;
    bool dispatchPointerUp(const zvui::PointerEvent& event) override;
    bool dispatchWheel(const zvui::WheelEvent& event) override;
    bool dispatchKeyDown(const zvui::KeyEvent& event) override;

    // The card, the Close button and the logo box in the view's coordinates: a 300 x 214 card of design
    // units, one unit being the view width / aboutReferenceWidth.
    zvui::Rect card() const;
    zvui::Rect closeButton() const;
    zvui::Rect logoBox() const;

    bool isCloseHovered() const { return closeHovered; }
    void clearHover() { closeHovered = false; }

  private:
    float unit() const;

    ProductConfig config;
    std::string upperName;
    bool closeHovered = false;
};

} // namespace zv::settings
