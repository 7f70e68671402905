#pragma once

#include "zvui/core/PaintRecords.h"
#include "zvui/core/View.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zvui
{

struct TextFieldStyle
{
    // A size of 0 lets the line take the whole text box height.
    Font font{"Inter", 0.0f, 400, 0.0f, 0, 0, 1};
    Colour textColour{0xff000000u};
    Colour placeholderColour{0xff000000u};
    Colour caretColour{0xff000000u};
    // Unfocused, its alpha is halved.
    Colour selectionColour{0xff000000u};
    Colour selectedTextColour;
    bool drawSelectedText = false;
    Colour backgroundColour{0xff000000u};
    Colour borderColour{0xff000000u};
    Colour focusedBorderColour{0xff000000u};
    float cornerRadius = 6.0f;
    float paddingX = 10.0f;
    float paddingY = 0.0f;
    uint8_t textRenderFlag = 0;
    bool showSelectionUnfocused = false;
    // Draws the border inset by half a unit: a crisp one-unit line.
    bool alignBorderToPixels = false;
    // 0 top, 3 bottom, any other value centre.
    uint8_t verticalAlign = 1;
};

// Single-line UTF-8 text input with a caret and a selection (byte offsets that step by code points), 64 steps
// of undo and redo, an optional length limit in code points, horizontal scrolling, a flashing caret and an
// editable-text description for accessibility. Line breaks never enter the text. The clipboard is reached
// through the view's runtime; without one it reads as empty.
class TextField : public View
{
  public:
    static constexpr std::size_t undoLimit = 64;

    TextField();

    void setText(std::string_view text);
    const std::string& text() const { return currentText; }
    void setPlaceholder(std::string_view placeholder);
    const std::string& placeholder() const { return placeholderText; }
    void setStyle(const TextFieldStyle& style);
    TextFieldStyle& style() { return fieldStyle; }
    // Measures a UTF-8 string in the style's font; without one the field estimates.
    void setTextMeasurer(std::function<float(std::string_view)> measurer);
    void setMaxLength(uint64_t codePoints);
    void setConsumesAllKeys(bool consumes) { consumesAllKeys = consumes; }
    void setOnSubmit(std::function<void(const std::string&)> handler) { onSubmit = std::move(handler); }
    void setOnChange(std::function<void(const std::string&)> handler) { onChange = std::move(handler); }
    void setFocusChangedHandler(std::function<void(bool, FocusReason)> handler)
    {
        focusChangedHandler = std::move(handler);
    }
    void setSelection(uint64_t anchor, uint64_t caret);
    void selectAll();
    uint64_t anchor() const { return anchorOffset; }
    uint64_t caret() const { return caretOffset; }
    float scrollOffset() const { return scrollX; }
    bool isCaretVisible() const { return caretVisible; }

    bool insertText(std::string_view utf8) override;
    void paint(PaintContext& context) override;
    void onTimer() override;
    void onPointerDown(const PointerEvent& event) override;
    void onPointerDrag(const PointerEvent& event) override;
    bool onKeyDown(const KeyEvent& event) override;
    void onTextInput(std::string_view utf8) override;
    void onFocusChanged(bool focused, FocusReason reason) override;

    float measure(std::string_view utf8) const;

  private:
    struct UndoEntry
    {
        std::string text;
        uint64_t anchor = 0;
        uint64_t caret = 0;
    };

    void insertFiltered(std::string_view utf8);
    void deleteSelection(bool recordUndo);
    void undo(bool redo);
    void pushUndo();
    void ensureCaretVisible();
    uint64_t offsetAt(float x) const;
    void notifyChanged();
    void updateSemantics();
    void selectionEpilogue();
    void showCaretSolid();
    std::size_t selectionStart() const;
    std::size_t selectionEnd() const;
    std::string_view prefix(uint64_t offset) const;

    std::vector<UndoEntry> undoStack;
    std::vector<UndoEntry> redoStack;
    std::function<float(std::string_view)> textMeasurer;
    TextFieldStyle fieldStyle;
    std::string currentText;
    std::string placeholderText;
    uint64_t anchorOffset = 0;
    uint64_t caretOffset = 0;
    uint64_t maxLength = 0;
    std::function<void(const std::string&)> onSubmit;
    std::function<void(const std::string&)> onChange;
    std::function<void(bool, FocusReason)> focusChangedHandler;
    bool consumesAllKeys = false;
    bool caretVisible = false;
    float scrollX = 0.0f;
};

} // namespace zvui
