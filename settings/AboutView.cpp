/*
 * Paints a dimmed overlay with a centred card and turns pointer and key input into hiding it. The
 * boxes are design units multiplied by unit(), which follows the current bounds, so card(),
 * closeButton() and logoBox() are worked out afresh on each call and painting and pointer handling
 * use the same geometry. Dismissing only clears visibility, so the same view can be shown again.
 */
#include "settings/AboutView.h"

#include "zvui/components/Icons.h"
#include "zvui/components/PathConversion.h"
#include "zvui/components/TextHelpers.h"
#include "zvui/core/PaintContext.h"

#include <cmath>

namespace zv::settings
{
namespace
{

constexpr float cardWidth = 300.0f;
constexpr float cardHeight = 214.0f;

zvui::Colour argb(std::uint32_t colour)
{
    return zvui::Colour::fromFramework(colour);
}

zvui::StrokeStyle hairline()
{
    zvui::StrokeStyle stroke;
    stroke.width = 1.0f;
    stroke.cap = 0;
    stroke.join = 0;
    stroke.miterLimit = 4.0f;
    stroke.exactWidth = false;
    return stroke;
}

// One row of card text. Top, height and size are in design units and tracking is a fraction of
// size; text is borrowed, so the string must outlive the row.
struct TextLine
{
    const std::string* text;
    float top;
    float height;
    float size;
    std::int32_t weight;
    float tracking;
    std::uint32_t colour;
};

// Changes only the bytes a to z, so the bytes of multi-byte UTF-8 characters pass through intact
// and the length stays the same.
std::string upperCaseAscii(const std::string& text)
{
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

bool hasArea(const zvui::Rect& box)
{
    return box.width > 0.0f && box.height > 0.0f;
}

} // namespace

// upperName is built from the config member, because the parameter has been moved from by then;
// this relies on config being declared before upperName in the class.
AboutView::AboutView(ProductConfig productConfig)
    : config(std::move(productConfig)), upperName(upperCaseAscii(config.name))
{
    setFocusable(true);
    setVisible(false);
    setTextLegibility({0.0f, 1.0f, true});
    zvui::SemanticDescriptor semantics;
    semantics.role = static_cast<std::uint8_t>(zvui::SemanticRole::Group);
    semantics.label = "About " + config.name;
    semantics.description = config.name + " " + config.version + ", Zorvane Sound.";
    if (!config.aboutCredit.empty())
        semantics.description += " " + config.aboutCredit + ".";
    setSemantics(std::move(semantics), {});
}

AboutView::~AboutView()
{
    if (onDestroyed)
        onDestroyed();
}

// Pixels per design unit. With a reference width of 600, a view 900 wide gives 1.5 and so a card
// of 450 x 321.
float AboutView::unit() const
{
    const float reference = config.aboutReferenceWidth;
    // The negated comparison also catches NaN. A result of 0 collapses the card to an empty box,
    // and hasArea() then keeps the logo and text from being drawn.
    if (!(reference > 0.0f) || !std::isfinite(reference))
        return 0.0f;
    return bounds().width / reference;
}

zvui::Rect AboutView::card() const
{
    const float s = unit();
    return {(bounds().width - cardWidth * s) / 2.0f, (bounds().height - cardHeight * s) / 2.0f, cardWidth * s,
            cardHeight * s};
}

zvui::Rect AboutView::closeButton() const
{
    const float s = unit();
    const auto box = card();
    // 102 units on either side of the 96-unit button add up to the card's 300, so a change to one
    // width needs the offset changed too.
    return {box.x + 102.0f * s, box.y + 168.0f * s, 96.0f * s, 28.0f * s};
}

zvui::Rect AboutView::logoBox() const
{
    const float s = unit();
    const auto box = card();
    return {box.x + 133.0f * s, box.y + 26.0f * s, 34.0f * s, 30.0f * s};
}

void AboutView::paint(zvui::PaintContext& context)
{
    const float s = unit();
    const auto box = card();
    context.fillRect(localBounds(), argb(0xB005070D));
    context.fillRoundedRect(box, 10.0f * s, argb(0xFF121721));
    context.strokeRoundedRect(box, 10.0f * s, argb(0x40ECEAE4), hairline());

    const auto logo = logoBox();
    if (hasArea(logo))
    {
        const juce::Path mark = zvui::components::makeLogoPath();
        const auto fit = mark.getTransformToScaleToFit(logo.x, logo.y, logo.width, logo.height, true);
        juce::Path placed = mark;
        placed.applyTransform(fit);
        context.fillPath(zvui::pathFromJuce(placed, juce::AffineTransform()), argb(0xFFF2F2F2));
    }

    // Named locals rather than temporaries, since the rows below keep pointers to them until the
    // loop ends.
    const std::string maker = "ZORVANE SOUND";
    const std::string version = "Version " + config.version;
    const TextLine lines[] = {
        {&upperName, 68.0f, 28.0f, 22.0f, 400, 5.0f / 14.0f, 0xFFF2F2F2},
        {&maker, 98.0f, 11.0f, 8.0f, 400, 3.0f / 7.0f, 0xFF8A8A8A},
        {&version, 122.0f, 14.0f, 11.0f, 500, 0.02f, 0xFFAEB6C2},
        {&config.aboutCredit, 140.0f, 14.0f, 11.0f, 500, 0.02f, 0xFFECEAE4},
    };
    for (const auto& line : lines)
    {
        // The box is wider than the card by one step of letter spacing: for the name, 22 x 5/14
        // adds about 7.9 units.
        const zvui::Rect lineBox{box.x, box.y + line.top * s, (cardWidth + line.size * line.tracking) * s,
                                 line.height * s};
        if (line.text->empty() || !hasArea(lineBox))
            continue;
        context.drawText(
            *line.text, lineBox,
            zvui::components::toolkitFont(line.size * s, line.weight, line.size * line.tracking * s),
            argb(line.colour), zvui::oneLineText(1));
    }

    const auto button = closeButton();
    context.fillRoundedRect(button, 5.0f * s, argb(0xFF141821));
    if (closeHovered)
        context.fillRoundedRect(button, 5.0f * s, argb(0x0BFFFFFF));
    // Inset by half a pixel so that a one-pixel stroke, centred on its path, stays inside the
    // button.
    context.strokeRoundedRect({button.x + 0.5f, button.y + 0.5f, button.width - 1.0f, button.height - 1.0f},
                              5.0f * s, argb(0x40ECEAE4), hairline());
    if (hasArea(button))
        context.drawText("Close", button, zvui::components::toolkitFont(12.0f * s, 400, 0.0f),
                         argb(0xFFECEAE4), zvui::oneLineText(1));
}

// Ignores the point, so presses outside the card reach this view as well and can dismiss it.
bool AboutView::hitTest(zvui::Point)
{
    return isVisible();
}

zvui::EventResponse AboutView::dispatchPointerDown(const zvui::PointerEvent&)
{
    return zvui::EventResponse::Capture;
}

bool AboutView::dispatchPointerMove(const zvui::PointerEvent& event)
{
    const bool over = closeButton().contains(event.position);
    if (over != closeHovered)
    {
        closeHovered = over;
        repaint();
    }
    return true;
}

// A release on Close or outside the card hides the view; one elsewhere on the card, or with the
// right button, is consumed without effect.
bool AboutView::dispatchPointerUp(const zvui::PointerEvent& event)
{
    if (event.button == static_cast<std::uint8_t>(zvui::PointerButton::Right))
        return true;
    if (closeButton().contains(event.position) || !card().contains(event.position))
        setVisible(false);
    return true;
}

bool AboutView::dispatchWheel(const zvui::WheelEvent&)
{
    return true;
}

// Keys that do not close the box are still reported as handled.
bool AboutView::dispatchKeyDown(const zvui::KeyEvent& event)
{
    if (event.is(zvui::KeyCode::Escape) || event.is(zvui::KeyCode::Return) || event.is(zvui::KeyCode::Space))
        setVisible(false);
    return true;
}

} // namespace zv::settings
