#pragma once

#include "zvui/core/Geometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace nurvo::ui
{

class NurvoEditor;

// What the editor takes from the maker's settings: the process-wide text size and tooltip switch, and the
// width memory of the editor window. One per editor; message thread.
class EditorSettings
{
  public:
    explicit EditorSettings(NurvoEditor& editor);
    ~EditorSettings();

    // 0 default, 1 large, 2 extra large; and its scale, 1.0, 1.15 or 1.3.
    static int textSizeIndex();
    static float textScale();
    // Changes whenever the text size does.
    static int textSizeRevision();
    static bool tooltipsEnabled();

    // A size the user gave the window, to remember.
    void noteEditorWidth(int width);
    // The width to open at, 0 for none.
    int savedEditorWidth() const;
    // Resizes the editor to the width, its height following the design ratio.
    void applyWidth(int width);
    bool isAboutOpen() const;
    // The window that shows this editor's tooltips.
    std::unique_ptr<juce::TooltipWindow> makeTooltipWindow(int delayMs);
    // Opens the settings menu at the gear's bounds (shell pixels).
    void showMenu(zvui::Rect anchor);

    // Runs after the user chose another text size.
    std::function<void()> onTextSizeChanged;

  private:
    NurvoEditor& editor;
};

} // namespace nurvo::ui
