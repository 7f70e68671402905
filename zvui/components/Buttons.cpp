/*
 * Implements three clickable widgets on top of Control, which turns pointer, key and accessibility
 * input into a call to activate(). Each activate() checks the enabled state, updates any on/off
 * state, and then runs the owner's callbacks. Painting reads the shared hover, press, enabled and
 * text scale fields and draws through a GraphicsAdapter or paintLabel. Whatever changes the text
 * or the on/off state must refresh the semantics as well as repaint, since the accessibility
 * descriptor is a snapshot built by describeSemantics().
 */
#include "zvui/components/Buttons.h"

#include "zvui/components/GraphicsAdapter.h"
#include "zvui/components/Icons.h"
#include "zvui/components/PathConversion.h"
#include "zvui/components/TextHelpers.h"

#include <algorithm>

namespace zvui::components
{

namespace
{
int32_t roundedSide(float side)
{
    return static_cast<int32_t>(roundHalfEven(side));
}

juce::Rectangle<float> box(float x, float y, float width, float height)
{
    return {x, y, width, height};
}
} // namespace

HeaderButton::HeaderButton(std::string text, int32_t kind) : label(std::move(text)), buttonKind(kind)
{
    // Called from this constructor because the descriptor comes from a virtual method that is pure
    // in Control, so the base constructor cannot build it.
    refreshSemantics();
}

void HeaderButton::setText(std::string text)
{
    if (text == label)
        return;
    label = std::move(text);
    refreshSemantics();
    repaint();
}

void HeaderButton::paint(PaintContext& context)
{
    const int32_t w = roundedSide(bounds().width);
    const int32_t h = roundedSide(bounds().height);
    GraphicsAdapter g(context);
    if (hovered || pressed)
    {
        g.setColour(toFramework(withAlpha(houseLook.highlight, pressed ? 0.09f : 0.045f)));
        g.fillRoundedRectangle(box(0, 0, static_cast<float>(w), static_cast<float>(h)), 5.0f);
    }
    if (buttonKind == gearKind)
    {
        g.setColour(toFramework(withAlpha(houseLook.highlight, hovered ? 0.95f : 0.8f)));
        g.fillPath(makeSettingsIcon(box(0, 0, static_cast<float>(w), static_cast<float>(h))));
        return;
    }
    paintLabel(context, label, w, h,
               toFramework(withMultipliedAlpha(houseLook.label, enabledFlag ? 1.0f : 0.5f)), scaleOfText);
}

void HeaderButton::activate()
{
    if (enabledFlag && onClick)
        onClick();
}

SemanticDescriptor HeaderButton::describeSemantics()
{
    SemanticDescriptor descriptor = makeDescriptor(static_cast<uint8_t>(SemanticRole::Button), label);
    descriptor.actions = {SemanticAction::Press, SemanticAction::Focus};
    return descriptor;
}

LogoToggle::LogoToggle() : logo(makeLogoPath())
{
    refreshSemantics();
}

void LogoToggle::paint(PaintContext& context)
{
    const float w = static_cast<float>(roundedSide(bounds().width));
    const float h = static_cast<float>(roundedSide(bounds().height));
    const float unit = h / 32.0f;
    if (logo.isEmpty())
        return;
    // Scales a copy, so the stored path keeps its original shape and repeated paints do not
    // compound the transform.
    juce::Path fitted(logo);
    // Fits the mark, proportions kept, into a centred box of 26 by 23 units, where a unit is 1/32
    // of the height. At 64 by 64 the unit is 2 and the box is 52 by 46 at (6, 9).
    fitted.applyTransform(fitted.getTransformToScaleToFit(
        (w - 26.0f * unit) / 2.0f, (h - 23.0f * unit) / 2.0f, 26.0f * unit, 23.0f * unit, true));
    GraphicsAdapter g(context);
    g.setColour(toFramework(on ? houseLook.logoActive : houseLook.logo));
    g.fillPath(fitted);
}

CursorKind LogoToggle::cursor(Point)
{
    return CursorKind::PointingHand;
}

void LogoToggle::activate()
{
    if (!enabledFlag)
        return;
    // State, semantics and repaint come before the callback, so a callback that reads isOn() sees
    // the same value as its argument.
    on = !on;
    refreshSemantics();
    repaint();
    if (onToggle)
        onToggle(on);
}

SemanticDescriptor LogoToggle::describeSemantics()
{
    // There is no default label here, so refreshSemantics() clears the semantics until the owner
    // sets an accessible label.
    SemanticDescriptor descriptor = makeDescriptor(static_cast<uint8_t>(SemanticRole::Toggle), std::string());
    descriptor.toggled = on;
    descriptor.actions = {SemanticAction::Press, SemanticAction::Focus};
    return descriptor;
}

StripButton::StripButton(std::string text, int32_t mode) : label(std::move(text)), buttonMode(mode)
{
    if (buttonMode == labelMode)
    {
        setInteractive(false);
        // Without this, setEnabled(true) after a disable would make a static label focusable
        // again.
        focusableWhenEnabled = false;
        setFocusable(false);
    }
    refreshSemantics();
}

void StripButton::setToggled(bool toggled)
{
    if (buttonMode != toggleMode || toggled == toggledFlag)
        return;
    toggledFlag = toggled;
    refreshSemantics();
    repaint();
}

void StripButton::paint(PaintContext& context)
{
    const int32_t w = roundedSide(bounds().width);
    const int32_t h = roundedSide(bounds().height);
    GraphicsAdapter g(context);
    if (hovered || pressed)
    {
        g.setColour(toFramework(withAlpha(houseLook.surface, pressed ? 0.56f : 0.34f)));
        // The highlight is inset by 1 on every side; the clamp to 0 keeps a button narrower than 2
        // from giving a negative size.
        g.fillRoundedRectangle(
            box(1, 1, static_cast<float>(std::max(w - 2, 0)), static_cast<float>(std::max(h - 2, 0))), 3.0f);
    }
    if (toggledFlag)
    {
        const int32_t height = std::max(h, 0);
        const int32_t thickness = std::min(height, 1);
        g.setColour(toFramework(withAlpha(houseLook.accent, 0.82f)));
        // A line along the bottom edge, inset by 6 at both ends: a 60 by 24 button gets one 48
        // wide at (6, 23). At width 12 or less the width is 0 and fillRect draws nothing.
        g.fillRect(box(6, static_cast<float>(height - thickness), static_cast<float>(std::max(w - 12, 0)),
                       static_cast<float>(thickness)));
    }
    const Colour base = toggledFlag ? houseLook.accentText : houseLook.label;
    paintLabel(context, label, w, h, toFramework(withMultipliedAlpha(base, enabledFlag ? 1.0f : 0.5f)),
               scaleOfText);
}

void StripButton::activate()
{
    if (buttonMode == labelMode || !enabledFlag)
        return;
    if (buttonMode == toggleMode)
    {
        // In toggle mode an activation flips the state first, then calls onToggle and after it
        // onClick, if they are set. Push mode goes straight to onClick.
        toggledFlag = !toggledFlag;
        refreshSemantics();
        repaint();
        if (onToggle)
            onToggle(toggledFlag);
    }
    if (onClick)
        onClick();
}

SemanticDescriptor StripButton::describeSemantics()
{
    if (buttonMode == labelMode)
        return makeDescriptor(static_cast<uint8_t>(SemanticRole::StaticText), label);
    SemanticDescriptor descriptor = makeDescriptor(
        static_cast<uint8_t>(buttonMode == toggleMode ? SemanticRole::Toggle : SemanticRole::Button), label);
    descriptor.toggled = buttonMode == toggleMode && toggledFlag;
    descriptor.actions = {SemanticAction::Press, SemanticAction::Focus};
    return descriptor;
}

} // namespace zvui::components
