/*
 * Builds a header from five child controls and paints its texts, shade and frosted panels. A
 * placement sets the bar's bounds, and unit derives from them the one scale that layoutChildren
 * uses for the children and paint uses for the shade, title and panels; the subtitle goes through
 * the placement's own mapping instead. Clicks travel from a child through a lambda to the owner's
 * callback. Bounds must be set before the children are laid out, because the scale is read from
 * them.
 */
#include "zvui/components/HeaderBar.h"

#include "zvui/components/FooterStrip.h"
#include "zvui/components/GraphicsAdapter.h"
#include "zvui/components/TextHelpers.h"

namespace zvui::components
{

namespace
{
// Ownership goes to the parent with the move, so callers keep only a plain reference. The downcast
// relies on addChild returning the very control it was given.
template <typename ControlType>
ControlType& addStyled(View& parent, std::unique_ptr<ControlType> control, const HouseLook& look)
{
    control->setLook(look);
    return static_cast<ControlType&>(parent.addChild(std::move(control)));
}

float roundedUnits(float value)
{
    return static_cast<float>(roundHalfEven(value));
}
} // namespace

HeaderBar::HeaderBar(HeaderBarConfig barConfig) : config(std::move(barConfig))
{
    setCacheMode(1);
    // All five children must exist before layoutChildren runs below, since it dereferences each
    // pointer.
    logoToggle = &addStyled(*this, std::make_unique<LogoToggle>(), config.look);
    preset = &addStyled(*this, std::make_unique<HeaderButton>(config.presetText, HeaderButton::textKind),
                        config.look);
    previous = &addStyled(*this, std::make_unique<HeaderButton>(config.previousText, HeaderButton::textKind),
                          config.look);
    next = &addStyled(*this, std::make_unique<HeaderButton>(config.nextText, HeaderButton::textKind),
                      config.look);
    settings =
        &addStyled(*this, std::make_unique<HeaderButton>(std::string(), HeaderButton::gearKind), config.look);

    logoToggle->setAccessibleLabel(config.logoLabel);
    previous->setAccessibleLabel(config.previousLabel);
    next->setAccessibleLabel(config.nextLabel);
    preset->setAccessibleLabel(config.presetLabel);
    settings->setAccessibleLabel(config.settingsLabel);

    // Each lambda tests its callback at click time, so the owner may set or replace it after
    // construction.
    logoToggle->onToggle = [this](bool on)
    {
        if (onLogoToggled)
            onLogoToggled(on);
    };
    previous->onClick = [this]
    {
        if (onPresetStep)
            onPresetStep(-1);
    };
    next->onClick = [this]
    {
        if (onPresetStep)
            onPresetStep(+1);
    };
    preset->onClick = [this]
    {
        if (onPresetClicked)
            onPresetClicked();
    };
    settings->onClick = [this]
    {
        if (onSettingsClicked)
            onSettingsClicked();
    };

    logoToggle->setVisible(config.showLogo);
    preset->setVisible(config.showPresets);
    previous->setVisible(config.showPresets);
    next->setVisible(config.showPresets);
    settings->setVisible(config.showSettings);

    // Area and canvas are both 1000 x 620 here, so the scale is 1 until setPlacement brings
    // another.
    placement = fitCentred({0.0f, 0.0f, 1000.0f, 620.0f}, {1000.0f, 620.0f});
    setBounds(placement.roundedBounds());
    layoutChildren();
    repaint();
}

void HeaderBar::setPlacement(const Placement& nextPlacement)
{
    placement = nextPlacement;
    setBounds(placement.roundedBounds());
    layoutChildren();
    repaint();
}

void HeaderBar::setFirstButtonText(std::string text)
{
    // Copied first, because the move below leaves the parameter with unspecified content.
    config.presetText = text;
    preset->setText(std::move(text));
}

// Uses the rounded width, not placement.scale: a width of 1500 on a design 1000 wide gives 1.5. If
// either width is zero or negative the scale is 1, which also avoids a division by zero.
float HeaderBar::unit() const
{
    const float width = roundedUnits(bounds().width);
    return width > 0.0f && placement.design.width > 0.0f ? width / placement.design.width : 1.0f;
}

void HeaderBar::layoutChildren()
{
    const float u = unit();
    // Position and size are each scaled and rounded on their own. At 1.5 the default preset x of
    // 795 becomes 1192.5 and then 1192, and its width of 111 becomes 166.5 and then 166, as ties
    // go to the even number.
    auto place = [u](View& child, const Rect& rect)
    {
        child.setBounds({roundedUnits(u * rect.x), roundedUnits(u * rect.y), roundedUnits(u * rect.width),
                         roundedUnits(u * rect.height)});
    };
    place(*logoToggle, config.logoRect);
    place(*previous, config.previousRect);
    place(*preset, config.presetRect);
    place(*next, config.nextRect);
    place(*settings, config.settingsRect);
}

bool HeaderBar::hitTest(Point)
{
    return false;
}

void HeaderBar::paint(PaintContext& context)
{
    const float width = roundedUnits(bounds().width);
    if (width <= 0.0f || roundedUnits(bounds().height) <= 0.0f)
        return;
    const float u = unit();
    const juce::Colour captionColour = toFramework(config.look.caption);

    if (!config.subtitle.empty())
    {
        const float size = placement.scale * config.subtitleSize;
        const Rect mapped = placement.mapRect(config.subtitleRect);
        // The mapped rectangle shares its origin with bounds, so the bar's own position is taken
        // off to get local coordinates.
        drawFittedText(context, config.subtitle,
                       {mapped.x - bounds().x, mapped.y - bounds().y, mapped.width, mapped.height},
                       toolkitFont(size, config.subtitleWeight, size * config.subtitleTracking),
                       captionColour, justification::centredLeft, 0, 1, 0.7f);
    }
    if (config.showTopShade)
    {
        GraphicsAdapter graphics(context);
        const float shadeHeight = u * config.topShadeHeight;
        // Both stops use the background colour and differ only in alpha, so the shade fades out
        // downwards without a change of hue.
        graphics.setGradientFill(juce::ColourGradient(
            toFramework(withAlpha(config.look.background, config.topShadeAlpha)), 0.0f, 0.0f,
            toFramework(withAlpha(config.look.background, 0.0f)), 0.0f, shadeHeight, false));
        graphics.fillRect({0.0f, 0.0f, width, shadeHeight});
    }
    {
        const float size = u * config.titleSize;
        const Rect& title = config.titleRect;
        drawFittedText(context, config.title, {u * title.x, u * title.y, u * title.width, u * title.height},
                       toolkitFont(size, config.titleWeight, size * config.titleTracking),
                       toFramework(config.look.title), justification::centredLeft, 0, 1, 0.7f);
    }
    const float radius = u * config.panelRadius;
    const Rect presetPanel = scaledToWholeUnits(config.presetPanelRect, u);
    const Rect settingsPanel = scaledToWholeUnits(config.settingsPanelRect, u);
    if (config.showPresets)
        paintPanel(context, presetPanelFrost, presetPanel, radius, config.look);
    if (config.showSettings)
        paintPanel(context, settingsPanelFrost, settingsPanel, radius, config.look);
    // Both edges are drawn after both panels, so no panel can cover an edge.
    GraphicsAdapter graphics(context);
    if (config.showPresets)
        paintPanelEdge(graphics, presetPanel, radius);
    if (config.showSettings)
        paintPanelEdge(graphics, settingsPanel, radius);
}

} // namespace zvui::components
