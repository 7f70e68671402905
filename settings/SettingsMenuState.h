#pragma once

#include "settings/RendererSettings.h"
#include "settings/SettingsMenu.h"
#include "zvui/host/SkiaEditorComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zv::settings
{

class AboutView;

// The menu's shared state. An open popup holds it weakly, so a choice that arrives after the editor closed
// finds it gone. Every operation first checks that the editor and the host are still alive.
class SettingsMenu::State : public juce::Timer,
                            public juce::ComponentListener,
                            public std::enable_shared_from_this<SettingsMenu::State>
{
  public:
    State(ProductConfig config, juce::Component& editor, zvui::jucehost::SkiaEditorComponent& host,
          MenuServices services);
    ~State() override;

    // The ordered teardown; the destructor runs it too when nobody did.
    void shutdown();

    void timerCallback() override;
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

    void noteEditorWidth(int width);
    int savedEditorWidth() const;
    void saveEditorWidth();
    void resizeEditor(double width, bool force);
    // The editor size a width gives on the editor's screen (the work area it used goes to `area`).
    std::optional<juce::Point<int>> fittedSize(double width, bool force, std::optional<juce::Rectangle<int>>& area);
    // The Zoom entry in effect: the one the width is, else the one that was fitted to it; 0 for none.
    int zoomInEffect();

    std::vector<Row> buildRows();
    void show(zvui::Rect anchor, juce::Component* parent);
    void handleChoice(int id);
    void openAbout();

    bool isAboutOpen() const;

    ProductConfig config;
    juce::Component::SafePointer<juce::Component> editor;
    juce::Component::SafePointer<zvui::jucehost::SkiaEditorComponent> host;
    MenuServices services;
    std::unique_ptr<RendererSettings> settings;
    updatenotice::Subscription notices;
    bool subscribed = false;
    AboutView* aboutView = nullptr; // owned by the host's root view
    bool softwareRendering = false;
    bool updateCheckStarted = false;
    std::function<void()> textSizeHook;
    std::function<void()> tooltipsHook;
    std::function<void()> aboutHook;
    int pendingWidth = 0; // 0: none
    // The last zoom chosen from the menu.
    int chosenZoom = 0;
    std::uint32_t widthDueMs = 0;
    // The editor's size as last seen by the listener: the framework's first sizing of a new editor (from
    // nothing to its minimum, when the host's size limits are set) is not a size the user chose.
    juce::Rectangle<int> lastEditorBounds;
    bool closed = false;

  private:
    std::uint32_t nowMs() const;
    void toggleSoftwareRendering();
    void showDiagnostics();
    void toggleUpdateNotices();
    void createAboutView();
    void removeAboutView();
    void placeAboutView();
};

} // namespace zv::settings
