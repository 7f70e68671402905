#pragma once

#include "settings/MenuRow.h"
#include "settings/ProductConfig.h"
#include "settings/UpdateNotice.h"
#include "zvui/core/Geometry.h"
#include "zvui/host/RenderTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zvui::jucehost
{
class SkiaEditorComponent;
}

namespace zv::settings
{

// What the menu reaches outside its editor. Empty members use the real services; tests hand in their own.
struct MenuServices
{
    // The millisecond clock of the width memory (the system's millisecond counter).
    std::function<std::uint32_t()> clockMs;
    // The user work area that a zoom fits into: the display holding most of the editor when it is showing,
    // else the primary display. None leaves the size unfitted.
    std::function<std::optional<juce::Rectangle<int>>(juce::Component& editor)> workArea;
    // Adjusts the update-notice subscription before it is made (tests inject their fetch and clock).
    std::function<void(updatenotice::Config&)> adjustNotices;
    // The renderer diagnostics box (the framework's asynchronous native message box attached to the editor).
    std::function<void(juce::Component& editor, const juce::String& title, const juce::String& message)>
        showMessage;
};

// The maker's settings menu of one editor window: zoom, text size, tooltips, update notices, software
// rendering, renderer diagnostics and About, plus the product's rows. Keeps the choices in
// "renderer.settings", remembers the editor width between runs and starts the update check once the editor
// is on screen. Message thread only. The editor destroys it before its host component; a menu still open
// then calls back into nothing.
class SettingsMenu
{
  public:
    class State;

    // Opens "renderer.settings", applies the stored text size, tooltips and software rendering (the latter
    // through the host's render preference), subscribes to update notices and starts the 200 ms timer.
    SettingsMenu(ProductConfig config, juce::Component& editor, zvui::jucehost::SkiaEditorComponent& host,
                 MenuServices services = {});
    ~SettingsMenu();
    SettingsMenu(const SettingsMenu&) = delete;
    SettingsMenu& operator=(const SettingsMenu&) = delete;

    // Called after the choice has been applied and stored.
    std::function<void()> onTextSizeChanged;
    std::function<void()> onTooltipsChanged;
    // Called when About opens, before the host takes the keyboard focus for it.
    std::function<void()> onAboutShown;

    // Opens the menu asynchronously at the anchor (the settings button's bounds in the editor's pixels); the
    // choice arrives later on the message thread. A null parent gives the menu its own desktop window.
    void show(zvui::Rect anchor, juce::Component* parent);

    // The editor reports every size change the user made (not the sizes it sets itself). Widths outside
    // minWidth..maxWidth are ignored; the last of a drag is stored 500 ms after it.
    void noteEditorWidth(int width);
    // The width to restore when an editor opens: the pending width, else the stored one when it lies within
    // minWidth..maxWidth, else 0.
    int savedEditorWidth() const;
    // Resizes the editor to the width (fitted to the work area), even when it is not showing yet.
    void applyWidth(int width);

    // While About shows, the editor shows no tooltips.
    bool isAboutOpen() const;
    // Gives the view tree's keys to About again while it shows (after the host window had taken them).
    void focusAbout();
    // "softwareRendering" as read when the menu was made, or as last toggled.
    bool softwareRendering() const;
    zvui::RenderPreference renderPreference() const;

    // The rows as the menu would show them now; empty once the editor is gone.
    std::vector<Row> buildRows() const;
    // Acts on a chosen id as the open menu does when it closes; 0 (dismissed) and unknown ids do nothing.
    void handleChoice(int id);
    // The 200 ms timer's work: the first update check once the editor shows, and a width that is due.
    void timerTick();

  private:
    void passHooks();

    std::shared_ptr<State> state;
};

// Starts the maker's hub application when it is installed. There is none on this platform: false.
bool launchHub();

} // namespace zv::settings
