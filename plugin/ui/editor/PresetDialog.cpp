/*
 * Draws and drives a modal dialog for names, confirmations and messages. show stores a request and
 * places the focus, confirm hands the answer to the request's callback, and close drops the
 * request. The name field and both pills offer their keys to handleKey first, and dispatchKeyDown
 * takes what reaches the dialog itself. Positions follow from the bounds and one scale, so a
 * change of either runs layoutDialog again.
 */
#include "plugin/ui/editor/PresetDialog.h"

#include "plugin/ui/lanes/FaceView.h"
#include "plugin/ui/lanes/WidgetPainting.h"
#include "zvui/components/TextHelpers.h"
#include "zvui/render/EmbeddedInterFonts.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>
#include <mutex>

namespace nurvo::ui
{

namespace
{

constexpr uint32_t accent = 0xffecbc2au;
constexpr uint32_t lightText = 0xffeceae4u;
constexpr uint32_t softText = 0xffaeb6c2u;

std::mutex& measureMutex()
{
    // A function-local static is made on the first call, and C++ guards that initialisation
    // against several threads, so the lock itself needs no setup.
    static std::mutex mutex;
    return mutex;
}

// Made on first use under the measurement lock; lives as long as the process.
juce::Typeface::Ptr regularInter()
{
    static juce::Typeface::Ptr face = []() -> juce::Typeface::Ptr
    {
        for (const auto& font : zvui::jucehost::embeddedInterFonts())
            if (font.weight == 400)
                return juce::Typeface::createSystemTypefaceFor(font.data.data(), font.data.size());
        // Without an embedded face of weight 400 the pointer stays null, and dialogTextWidth
        // measures with the framework's default font.
        return nullptr;
    }();
    return face;
}

// Centred both ways. One line is cut with an ellipsis. Sentences wrap at word breaks up to `lines` and are
// never squeezed (the framework would rather squeeze a sentence onto one line down to 70 % of its width, which
// reads badly at this size); a last line that still does not fit ends in an ellipsis.
void drawDialogText(zvui::PaintContext& context, const std::string& text, const zvui::Rect& box, float size,
                    int32_t weight, uint32_t colour, int32_t lines, float letterSpacing = 0.0f)
{
    // Written as negations so that NaN sizes are turned away along with zero and negative ones.
    if (text.empty() || !(box.width > 0.0f) || !(box.height > 0.0f))
        return;
    zvui::TextOptions options;
    options.horizontalAlignment = 1;
    options.verticalAlignment = 1;
    options.fitMode = lines > 1 ? 2 : 1;
    options.renderFlag = 1;
    options.maximumLines = lines;
    options.minimumHorizontalScale = lines > 1 ? 1.0f : 0.7f;
    context.drawText(text, box, zvui::components::toolkitFont(size, weight, letterSpacing), argb(colour), options);
}

} // namespace

float dialogTextWidth(std::string_view utf8, float size)
{
    if (utf8.empty() || !(size > 0.0f))
        return 0.0f;
    std::lock_guard guard(measureMutex());
    const juce::Typeface::Ptr face = regularInter();
    const juce::Font font = (face != nullptr ? juce::Font(face) : juce::Font()).withHeight(size);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, juce::String::fromUTF8(utf8.data(), static_cast<int>(utf8.size())), 0.0f, 0.0f);
    // The -1 takes in the glyphs to the end, and true counts white space, so a trailing blank
    // widens the result and a caret placed by it moves on.
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}

bool PresetDialog::NameField::dispatchKeyDown(const zvui::KeyEvent& event)
{
    // The hook comes first so that Escape and Tab act on the dialog before the text field can use
    // them.
    if (keyHook && keyHook(event))
        return true;
    return TextField::dispatchKeyDown(event);
}

PresetDialog::Pill::Pill(bool primary) : primaryFlag(primary)
{
    setFocusable(true);
    setCursor(zvui::CursorKind::PointingHand);
}

void PresetDialog::Pill::setText(std::string text)
{
    if (text == label)
        return;
    label = std::move(text);
    repaint();
}

void PresetDialog::Pill::setScale(float scale)
{
    if (scale == widgetScale)
        return;
    widgetScale = scale;
    repaint();
}

void PresetDialog::Pill::paint(zvui::PaintContext& context)
{
    const float w = bounds().width;
    const float h = bounds().height;
    juce::Colour fill = primaryFlag ? juce::Colour(0x24c9a24eu) : juce::Colour(0xff070910u).withAlpha(0.46f);
    // Both states can hold at once: a pressed pill under the pointer is brightened first and then
    // darkened.
    if (hovered)
        fill = fill.brighter(0.08f);
    if (pressed)
        fill = fill.darker(0.12f);
    context.fillRoundedRect({0.0f, 0.0f, w, h}, h / 2.0f, argb(fill.getARGB()));

    // OK has the accent border in every state, CANCEL just while it has the focus.
    const uint32_t border = primaryFlag || isFocused() ? accent : 0x18eceae4u;
    const zvui::StrokeStyle stroke{0.5f, 0, 0, 10.0f, true};
    // Inset by half a unit on each side. The lower limit keeps a tiny pill from giving a negative
    // size: a width of 0.6 gives 0, not -0.4.
    context.strokeRoundedRect({0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f)}, h / 2.0f,
                              argb(border), stroke);

    const float size = 11.0f * widgetScale;
    drawDialogText(context, label, {0.0f, 0.0f, w, h}, size, 600, primaryFlag ? accent : softText, 1, 0.03f * size);
}

void PresetDialog::Pill::pointerEnter(const zvui::PointerEvent&)
{
    hovered = true;
    repaint();
}

void PresetDialog::Pill::pointerExit(const zvui::PointerEvent&)
{
    hovered = false;
    pressed = false;
    repaint();
}

void PresetDialog::Pill::onPointerDown(const zvui::PointerEvent&)
{
    pressed = true;
    repaint();
}

void PresetDialog::Pill::onPointerUp(const zvui::PointerEvent& event)
{
    pressed = false;
    repaint();
    // The place of release decides the click, so letting go outside does nothing. onClick comes
    // last because it may close the dialog.
    if (localBounds().contains(event.position) && onClick)
        onClick();
}

bool PresetDialog::Pill::onKeyDown(const zvui::KeyEvent& event)
{
    if (keyHook && keyHook(event))
        return true;
    // The pill with the focus answers Return, so on CANCEL it closes the dialog instead of
    // confirming.
    if (event.is(zvui::KeyCode::Return) || event.is(zvui::KeyCode::Space))
    {
        if (onClick)
            onClick();
        return true;
    }
    return false;
}

void PresetDialog::Pill::onFocusChanged(bool, zvui::FocusReason)
{
    // The border depends on the focus, so a change of focus has to be drawn.
    repaint();
}

PresetDialog::PresetDialog()
{
    field = &emplaceChild<NameField>();
    field->setPlaceholder("Preset name");
    field->setMaxLength(maxNameLength);
    field->setConsumesAllKeys(true);
    field->setOnSubmit([this](const std::string&) { confirm(); });
    // The first edit after a failed try takes the error text away; later edits return at once.
    field->setOnChange(
        [this](const std::string&)
        {
            if (!errorShown)
                return;
            clearError();
            repaint();
        });
    field->keyHook = [this](const zvui::KeyEvent& event) { return handleKey(event); };
    // Size and weight must match the font layoutDialog gives the field (13 times the scale, weight
    // 400), or the caret would drift away from the drawn text.
    field->setTextMeasurer([this](std::string_view text) { return dialogTextWidth(text, 13.0f * dialogScale); });

    ok = &emplaceChild<Pill>(true);
    ok->onClick = [this] { confirm(); };
    cancel = &emplaceChild<Pill>(false);
    cancel->onClick = [this] { close(); };
    for (Pill* pill : {ok, cancel})
        pill->keyHook = [this](const zvui::KeyEvent& event) { return handleKey(event); };

    setVisible(false);
    layoutDialog();
}

void PresetDialog::clearError()
{
    errorShown = false;
    error.clear();
}

void PresetDialog::show(DialogRequest request)
{
    // A request that replaces an open one must not report a second opening through onOpenChanged.
    const bool wasOpen = open;
    current = std::move(request);
    // The new number tells a confirm whose callback is still running that its request is gone.
    ++requestSerial;
    clearError();
    open = true;

    const bool named = current.kind == 0;
    field->setVisible(named);
    if (named)
    {
        field->setText(current.value);
        field->selectAll();
    }
    ok->setText(upperCased(current.confirmText));
    cancel->setText("CANCEL");
    cancel->setVisible(current.kind != 2);

    setVisible(true);
    // Runs after the request is stored, because the place of OK depends on its kind.
    layoutDialog();
    bringToFront();
    focusFirst();
    repaint();
    if (!wasOpen && onOpenChanged)
        onOpenChanged(true);
}

void PresetDialog::focusFirst()
{
    if (current.kind == 0)
        field->requestFocus();
    else
        ok->requestFocus();
}

void PresetDialog::close()
{
    if (!open)
        return;
    // Marked closed first, so a nested close, for example from onOpenChanged, returns at once.
    open = false;
    current = DialogRequest{};
    ++requestSerial;
    clearError();
    field->releaseFocus();
    setVisible(false);
    repaint();
    if (onOpenChanged)
        onOpenChanged(false);
}

void PresetDialog::confirm()
{
    if (!open)
        return;
    const std::string value = current.kind == 0 ? field->text() : std::string();
    if (!current.onConfirm)
    {
        close();
        return;
    }
    // The callback usually closes the dialog, which resets the request that holds it: it runs from a local
    // so that it outlives that reset.
    std::function<void(const std::string&)> callback = std::move(current.onConfirm);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly. A confirm
    // that comes in while the callback runs then finds none and closes the dialog.
    current.onConfirm = nullptr;
    // If the serial is 5 here and the callback shows another request, it becomes 6 and the old
    // callback is not put into the new request.
    const std::uint64_t serial = requestSerial;
    // The callback may destroy the dialog, so the weak reference is tested before any member is
    // read again.
    const zvui::WeakViewRef self = weakRef();
    callback(value);
    // Still the same open request (an error was shown): OK answers it again.
    if (self.lock() != nullptr && open && requestSerial == serial)
        current.onConfirm = std::move(callback);
}

void PresetDialog::showError(std::string text)
{
    error = std::move(text);
    errorShown = true;
    if (current.kind == 0)
        field->requestFocus();
    repaint();
}

void PresetDialog::setScale(float scale)
{
    // The negated test also rejects NaN, which would otherwise spread into the layout.
    if (!(scale > 0.0f) || scale == dialogScale)
        return;
    dialogScale = scale;
    layoutDialog();
    repaint();
}

void PresetDialog::boundsChanged(const zvui::Rect& oldBounds)
{
    View::boundsChanged(oldBounds);
    layoutDialog();
}

void PresetDialog::layoutDialog()
{
    const float s = dialogScale;
    const float cx = bounds().width / 2.0f;
    const float cy = bounds().height / 2.0f;
    const auto r = [](float value) { return std::round(value); };

    // In an 800 by 600 view at scale 1 the field spans x 250 to 550 and y 278 to 306, and the
    // pills start at y 340. OK spans 292 to 396 and CANCEL 404 to 508, centred as a pair on 400; a
    // lone OK spans 348 to 452.
    field->setBounds({r(cx - 150.0f * s), r(cy - 22.0f * s), r(300.0f * s), r(28.0f * s)});
    const float pillTop = r(cy + 40.0f * s);
    const float pillWidth = r(104.0f * s);
    const float pillHeight = r(28.0f * s);
    if (current.kind == 2)
        ok->setBounds({r(cx - 52.0f * s), pillTop, pillWidth, pillHeight});
    else
    {
        ok->setBounds({r(cx - 108.0f * s), pillTop, pillWidth, pillHeight});
        cancel->setBounds({r(cx + 4.0f * s), pillTop, pillWidth, pillHeight});
    }
    ok->setScale(s);
    cancel->setScale(s);

    // Font, padding and corner radius carry the scale, so the style is built again at each layout.
    zvui::TextFieldStyle style;
    style.font = zvui::components::toolkitFont(13.0f * s, 400, 0.0f);
    style.textColour = argb(lightText);
    style.placeholderColour = argb(0xff788392u);
    style.caretColour = argb(accent);
    style.selectionColour = argbAtAlpha(accent, 0.3f);
    style.selectedTextColour = argb(lightText);
    style.drawSelectedText = true;
    style.backgroundColour = argb(0xff0c0f18u);
    style.borderColour = argb(0x18eceae4u);
    style.focusedBorderColour = argbAtAlpha(accent, 0.55f);
    style.cornerRadius = 4.0f * s;
    style.paddingX = 9.0f * s;
    style.paddingY = 0.0f;
    style.verticalAlign = 1;
    style.textRenderFlag = 1;
    field->setStyle(style);
}

bool PresetDialog::handleKey(const zvui::KeyEvent& event)
{
    if (event.is(zvui::KeyCode::Escape))
    {
        close();
        return true;
    }
    if (!event.is(zvui::KeyCode::Tab))
        return false;
    const std::array<zvui::View*, 3> cycle{field, ok, cancel};
    // With none of the three focused the walk starts at the field, so Tab goes on to the next
    // visible one after it.
    std::size_t at = 0;
    for (std::size_t i = 0; i < cycle.size(); ++i)
        if (cycle[i]->isFocused())
            at = i;
    // Two steps forward in a ring of three are one step back: Shift+Tab from the field gives (0 +
    // 2) % 3 = 2, CANCEL.
    const std::size_t step = event.shift != 0 ? 2 : 1;
    // Three tries come round to the start. In a message OK is the one visible entry, so from 1 the
    // walk passes 2 and 0 and lands on 1 again.
    for (int tries = 0; tries < 3; ++tries)
    {
        at = (at + step) % cycle.size();
        if (cycle[at]->isVisible())
        {
            cycle[at]->requestFocus();
            break;
        }
    }
    return true;
}

bool PresetDialog::dispatchKeyDown(const zvui::KeyEvent& event)
{
    if (!open)
        return false;
    if (!handleKey(event) && event.is(zvui::KeyCode::Return))
        confirm();
    // While the dialog is open, keys it has no use for count as handled too, which keeps them from
    // the views behind it.
    return true;
}

void PresetDialog::paint(zvui::PaintContext& context)
{
    if (!open)
        return;
    const float s = dialogScale;
    const float w = bounds().width;
    const float h = bounds().height;
    const float cy = h / 2.0f;
    context.fillRect({0.0f, 0.0f, w, h}, argb(0xe60a0c12u));
    drawDialogText(context, current.title, {0.0f, cy - 82.0f * s, w, 26.0f * s}, 19.5f * s, 600, lightText, 1);
    // Just x and width are used from this box; the texts below bring their own top and height.
    const zvui::Rect textBox{w / 2.0f - 230.0f * s, 0.0f, 460.0f * s, 0.0f};
    if (current.kind == 1 || current.kind == 2)
        drawDialogText(context, current.message, {textBox.x, cy - 50.0f * s, textBox.width, 80.0f * s}, 13.0f * s,
                       400, softText, 4);
    // At scale 1 the error takes cy + 8 to cy + 38, between the field's lower edge at cy + 6 and
    // the pills at cy + 40.
    if (current.kind == 0 && !error.empty())
        drawDialogText(context, error, {textBox.x, cy + 8.0f * s, textBox.width, 30.0f * s}, 12.0f * s, 500,
                       0xffc86e72u, 2);
}

} // namespace nurvo::ui
