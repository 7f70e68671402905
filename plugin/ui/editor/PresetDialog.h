#pragma once

#include "zvui/components/TextField.h"
#include "zvui/core/View.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace nurvo::ui
{

// What the dialog asks: a name (kind 0, a text field with OK and CANCEL), a confirmation (kind 1, OK and
// CANCEL) or a message (kind 2, OK only).
struct DialogRequest
{
    std::int32_t kind = 2;
    std::string title;
    std::string message;
    // The name field's first text (kind 0).
    std::string value;
    std::string confirmText = "OK";
    // OK and Return call it with the name (kind 0) or "". It closes the dialog itself, or leaves it open
    // (for example after `showError`).
    std::function<void(const std::string&)> onConfirm;
};

// The editor's one modal dialog: a veil over the whole editor with a title, a message or a name field and
// one or two pill buttons. It is the top view of the editor's tree and hidden while closed. Callers hold the
// tree lock around show, close and showError.
class PresetDialog : public zvui::View
{
  public:
    static constexpr std::uint64_t maxNameLength = 64; // code points

    // The name field: every key reaches the dialog's key hook first.
    class NameField : public zvui::TextField
    {
      public:
        std::function<bool(const zvui::KeyEvent&)> keyHook;
        bool dispatchKeyDown(const zvui::KeyEvent& event) override;
    };

    // The dialog's buttons: the primary one (OK) and the secondary one (CANCEL).
    class Pill : public zvui::View
    {
      public:
        explicit Pill(bool primary);

        std::function<bool(const zvui::KeyEvent&)> keyHook;
        std::function<void()> onClick;

        void setText(std::string text);
        const std::string& text() const { return label; }
        void setScale(float scale);
        bool isPrimary() const { return primaryFlag; }
        bool isHovered() const { return hovered; }
        bool isPressed() const { return pressed; }

        void paint(zvui::PaintContext& context) override;
        void pointerEnter(const zvui::PointerEvent& event) override;
        void pointerExit(const zvui::PointerEvent& event) override;
        void onPointerDown(const zvui::PointerEvent& event) override;
        void onPointerUp(const zvui::PointerEvent& event) override;
        bool onKeyDown(const zvui::KeyEvent& event) override;
        void onFocusChanged(bool focused, zvui::FocusReason reason) override;

      private:
        std::string label;
        float widgetScale = 1.0f;
        bool primaryFlag = false;
        bool hovered = false;
        bool pressed = false;
    };

    PresetDialog();

    // Called with true when a closed dialog opens and with false when it closes.
    std::function<void(bool)> onOpenChanged;

    // Takes the request (a new one replaces an open one), clears the error and opens.
    void show(DialogRequest request);
    void close();
    // The keys to the name field (kind 0) or OK, as when it opened.
    void focusFirst();
    // OK or Return: the callback gets the name (kind 0) or ""; without a callback the dialog closes.
    void confirm();
    // An error under the name field (kind 0), which takes the focus again.
    void showError(std::string text);
    void setScale(float scale);
    bool isOpen() const { return open; }
    void layoutDialog();
    // Escape closes, Tab and Shift+Tab move around field, OK and CANCEL; other keys are not handled.
    bool handleKey(const zvui::KeyEvent& event);

    const DialogRequest& request() const { return current; }
    const std::string& errorText() const { return error; }
    float scale() const { return dialogScale; }
    NameField& nameField() { return *field; }
    Pill& okPill() { return *ok; }
    Pill& cancelPill() { return *cancel; }

    void paint(zvui::PaintContext& context) override;
    void boundsChanged(const zvui::Rect& oldBounds) override;
    bool dispatchKeyDown(const zvui::KeyEvent& event) override;

  private:
    void clearError();

    NameField* field = nullptr;
    Pill* ok = nullptr;
    Pill* cancel = nullptr;
    DialogRequest current;
    // Counts the requests taken and the closes, so that confirm knows whether its callback's request still
    // stands once the callback returns.
    std::uint64_t requestSerial = 0;
    std::string error;
    bool errorShown = false;
    bool open = false;
    float dialogScale = 1.0f;
};

// The name field's text width: the regular Inter face at `size` on one line, no letter spacing. The face is
// made once per process and every measurement holds one process-wide lock, so any thread may measure.
float dialogTextWidth(std::string_view utf8, float size);

} // namespace nurvo::ui
