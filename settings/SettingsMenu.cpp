/*
 * Holds the life cycle of the settings menu: it applies the stored choices, remembers the editor's
 * width, fits zooms to the screen and shows the About view. SettingsMenu is a thin front that
 * forwards to a shared State, which an open menu refers to only weakly. The constructor reads the
 * settings and starts a timer; the timer starts the first update check and writes a changed width
 * once it has settled. Size changes reach State as a listener on the editor, which keeps the About
 * view covering it. After shutdown the closed flag turns late calls into no-ops.
 */
#include "settings/SettingsMenu.h"

#include "settings/AboutView.h"
#include "settings/EditorFit.h"
#include "settings/SettingsMenuState.h"
#include "settings/TextSizes.h"
#include "zvui/host/ScopedTreeLock.h"

#include <algorithm>
#include <cmath>

namespace zv::settings
{
namespace
{

constexpr int timerIntervalMs = 200;
constexpr std::uint32_t widthSaveDelayMs = 500;

std::optional<juce::Rectangle<int>> displayWorkArea(juce::Component& editor)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = nullptr;
    // An editor that is not on screen has no meaningful position, so the primary display stands in
    // for it.
    if (editor.isShowing())
        display = displays.getDisplayForRect(editor.getScreenBounds());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr)
        return std::nullopt;
    return display->userArea;
}

// The desktop window the editor is the content of, when that window is not the editor itself: the
// standalone program's, with its title bar and banner. Inside a host the editor's window is embedded in the
// host's and is never moved from here.
juce::Component* framingWindow(juce::Component& editor)
{
    auto* top = editor.getTopLevelComponent();
    return top != &editor && top->isOnDesktop() ? top : nullptr;
}

// The framing window's outer bounds on the screen, the window manager's frame included.
juce::Rectangle<int> outerBounds(juce::Component& window)
{
    auto bounds = window.getScreenBounds();
    // The frame size may be unknown, in which case the bounds without a frame are used.
    if (auto* peer = window.getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            bounds = (*frame).addedTo(bounds);
    return bounds;
}

zvui::RenderPreference preferenceFor(bool softwareRendering)
{
    return softwareRendering ? zvui::RenderPreference::RasterOnly : zvui::RenderPreference::Automatic;
}

} // namespace

SettingsMenu::State::State(ProductConfig productConfig, juce::Component& editorComponent,
                           zvui::jucehost::SkiaEditorComponent& hostComponent, MenuServices menuServices)
    : config(std::move(productConfig)), editor(&editorComponent), host(&hostComponent),
      services(std::move(menuServices))
{
    settings = std::make_unique<RendererSettings>(rendererSettingsFile(config));

    auto noticeConfig = updateNoticeConfig(config);
    // The adjustment must come before subscribe, which takes the config over.
    if (services.adjustNotices)
        services.adjustNotices(noticeConfig);
    notices = updatenotice::subscribe(std::move(noticeConfig));
    subscribed = true;

    softwareRendering = settings->readBool(softwareRenderingKey, false);
    // A product that does not offer a choice ignores any stored value for it, because its menu
    // would have no row to change it back.
    if (config.offersTextSize)
        setTextSize(textSizeFromKey(settings->readString(textSizeKey)));
    if (config.offersTooltips)
        tooltipsEnabled.store(settings->readBool(tooltipsKey, true));
    hostComponent.setRenderPreference(preferenceFor(softwareRendering));

    createAboutView();
    lastEditorBounds = editorComponent.getBounds();
    editorComponent.addComponentListener(this);
    startTimer(timerIntervalMs);
}

SettingsMenu::State::~State()
{
    shutdown();
}

// Runs from the menu's destructor and again from State's own, so the closed flag lets the second
// call return at once.
void SettingsMenu::State::shutdown()
{
    if (closed)
        return;
    closed = true;
    stopTimer();
    // This must precede settings.reset() below: without settings a pending width is discarded
    // instead of written.
    saveEditorWidth();
    if (auto* component = editor.getComponent())
        component->removeComponentListener(this);
    removeAboutView();
    if (subscribed)
    {
        updatenotice::unsubscribe(notices);
        subscribed = false;
    }
    settings.reset();
}

std::uint32_t SettingsMenu::State::nowMs() const
{
    return services.clockMs ? services.clockMs() : juce::Time::getMillisecondCounter();
}

void SettingsMenu::State::timerCallback()
{
    auto* component = editor.getComponent();
    if (component == nullptr || host == nullptr || closed)
    {
        stopTimer();
        return;
    }
    // The timer keeps ticking until the editor is first on screen, and the check is started once
    // per State.
    if (!updateCheckStarted && component->isShowing())
    {
        updateCheckStarted = true;
        updatenotice::checkIfDue(notices);
    }
    // By the signed difference, so the comparison survives the clock's wrap.
    if (pendingWidth != 0 && static_cast<std::int32_t>(nowMs() - widthDueMs) >= 0)
        saveEditorWidth();
    // Nothing is left to poll for; noteEditorWidth starts the timer again when a width becomes
    // pending.
    if (updateCheckStarted && pendingWidth == 0)
        stopTimer();
}

void SettingsMenu::State::componentMovedOrResized(juce::Component& component, bool, bool wasResized)
{
    lastEditorBounds = component.getBounds();
    if (wasResized)
        placeAboutView();
}

void SettingsMenu::State::noteEditorWidth(int width)
{
    if (closed || width < config.minWidth || width > config.maxWidth)
        return;
    // The listener has not seen this size yet: an editor that had no size before is being given its first
    // one by the framework, not by the user.
    if (lastEditorBounds.isEmpty())
        return;
    // Each new size replaces the pending one and moves the deadline. Sizes noted at 1000 and 1300
    // ms give one write of the second, due at 1800 ms and made at the first tick from then on.
    // Zero stands for no pending width.
    pendingWidth = width;
    widthDueMs = nowMs() + widthSaveDelayMs;
    if (!isTimerRunning())
        startTimer(timerIntervalMs);
}

int SettingsMenu::State::savedEditorWidth() const
{
    // A width not yet written is newer than the stored one, so it wins.
    if (pendingWidth != 0)
        return pendingWidth;
    if (!settings)
        return 0;
    const auto stored = settings->readInt(editorWidthKey);
    // The limits are checked again on reading, since the file may hold a width written under other
    // limits or by another process.
    if (!stored || *stored < config.minWidth || *stored > config.maxWidth)
        return 0;
    return *stored;
}

void SettingsMenu::State::saveEditorWidth()
{
    if (pendingWidth == 0)
        return;
    if (settings)
        settings->write(editorWidthKey, pendingWidth);
    pendingWidth = 0;
}

// Gives the editor size for a width, or none when the editor or host is gone. The work area goes
// back through area, which stays as passed in when the editor is not showing and force is false.
std::optional<juce::Point<int>> SettingsMenu::State::fittedSize(double width, bool force,
                                                                std::optional<juce::Rectangle<int>>& area)
{
    auto* component = editor.getComponent();
    if (component == nullptr || host == nullptr)
        return std::nullopt;
    if (component->isShowing() || force)
        area = services.workArea ? services.workArea(*component) : displayWorkArea(*component);
    juce::Point<int> chrome;
    if (auto* window = framingWindow(*component))
    {
        const auto outer = outerBounds(*window);
        // What the window adds around the editor also has to fit. An outer window of 816 by 560
        // around an editor of 800 by 500 leaves a chrome of 16 by 60.
        chrome = {outer.getWidth() - component->getWidth(), outer.getHeight() - component->getHeight()};
    }
    return fittedEditorSize(config, width, area, chrome);
}

// Works out from the current width which zoom entry to tick; 0 means that none matches, as after a
// free resize.
int SettingsMenu::State::zoomInEffect()
{
    auto* component = editor.getComponent();
    if (component == nullptr || config.designWidth <= 0)
        return 0;
    const int width = component->getWidth();
    const auto entries = config.zoomPercents;
    // With a design width of 800, an editor 1000 wide gives 125. Rounding also accepts 1001, which
    // gives 125.125.
    const int exact = static_cast<int>(std::lround(width * 100.0 / config.designWidth));
    if (std::find(entries.begin(), entries.end(), exact) != entries.end())
        return exact;
    // A zoom the screen had no room for gave the largest size that fits: the one chosen, else the smallest
    // entry that gives this size, is in effect.
    const auto gives = [&](int percent)
    {
        std::optional<juce::Rectangle<int>> area;
        const auto size = fittedSize(percent * static_cast<double>(config.designWidth) / 100.0, false, area);
        return size && size->x == width;
    };
    // Several large zooms can be cut down to the same width, so the user's own choice is tried
    // before the list.
    if (chosenZoom != 0 && gives(chosenZoom))
        return chosenZoom;
    for (const int percent : entries)
        if (gives(percent))
            return percent;
    return 0;
}

void SettingsMenu::State::resizeEditor(double width, bool force)
{
    std::optional<juce::Rectangle<int>> area;
    const auto size = fittedSize(width, force, area);
    auto* component = editor.getComponent();
    if (!size || component == nullptr)
        return;
    auto* window = framingWindow(*component);
    // This calls componentMovedOrResized, which also resizes the About view.
    component->setSize(size->x, size->y);
    // The window grew around the editor from its top left corner: all of it stays on the screen it is on.
    if (window != nullptr && area && window->isShowing())
    {
        const auto outer = outerBounds(*window);
        const auto placed = placedWithin(outer, *area);
        // The shift is worked out on the outer bounds but applied to the window's own position,
        // which may differ from them by the frame. An outer left edge moving from 900 to 700 takes
        // a window at 908 to 708.
        if (placed != outer)
            window->setTopLeftPosition(window->getX() + placed.getX() - outer.getX(),
                                       window->getY() + placed.getY() - outer.getY());
    }
}

bool SettingsMenu::State::isAboutOpen() const
{
    return aboutView != nullptr && aboutView->isVisible();
}

void SettingsMenu::State::createAboutView()
{
    if (host == nullptr)
        return;
    zvui::jucehost::ScopedTreeLock lock(*host);
    auto view = std::make_unique<AboutView>(config);
    // The view tree owns the view and aboutView only points at it, so the callback clears the
    // pointer whenever the tree destroys the view. It captures this, which is why shutdown removes
    // the view while State still exists.
    view->onDestroyed = [this] { aboutView = nullptr; };
    aboutView = view.get();
    host->rootView().addChild(std::move(view));
}

void SettingsMenu::State::removeAboutView()
{
    if (host == nullptr || aboutView == nullptr)
        return;
    zvui::jucehost::ScopedTreeLock lock(*host);
    // Destroying it clears aboutView through its callback.
    host->rootView().removeChild(*aboutView).reset();
    aboutView = nullptr;
}

void SettingsMenu::State::placeAboutView()
{
    auto* component = editor.getComponent();
    if (host == nullptr || component == nullptr || aboutView == nullptr)
        return;
    zvui::jucehost::ScopedTreeLock lock(*host);
    aboutView->setBounds(
        {0.0f, 0.0f, static_cast<float>(component->getWidth()), static_cast<float>(component->getHeight())});
}

void SettingsMenu::State::openAbout()
{
    if (host == nullptr || aboutView == nullptr)
        return;
    {
        zvui::jucehost::ScopedTreeLock lock(*host);
        // placeAboutView takes the tree lock again while it is held here, so the lock has to allow
        // nesting on one thread.
        placeAboutView();
        aboutView->clearHover();
        aboutView->setVisible(true);
        aboutView->bringToFront();
        host->inputRouter().setFocus(*aboutView, zvui::FocusReason::Programmatic);
        aboutView->repaint();
    }
    // Keys reach the view only while its host has the keyboard focus; an editor whose host does not want the
    // focus otherwise makes it want it here.
    if (aboutHook)
        aboutHook();
    host->takeKeyboardFocus();
}

SettingsMenu::SettingsMenu(ProductConfig config, juce::Component& editor,
                           zvui::jucehost::SkiaEditorComponent& host, MenuServices services)
    : state(std::make_shared<State>(std::move(config), editor, host, std::move(services)))
{
}

SettingsMenu::~SettingsMenu()
{
    // Called explicitly because a menu callback in progress may hold State a little longer than
    // this object; it must already be closed by then.
    state->shutdown();
}

void SettingsMenu::noteEditorWidth(int width)
{
    state->noteEditorWidth(width);
}

int SettingsMenu::savedEditorWidth() const
{
    return state->savedEditorWidth();
}

void SettingsMenu::applyWidth(int width)
{
    // Forced, so a width restored before the editor shows is still fitted to a work area.
    state->resizeEditor(width, true);
}

bool SettingsMenu::isAboutOpen() const
{
    return state->isAboutOpen();
}

void SettingsMenu::focusAbout()
{
    if (state->isAboutOpen() && state->host != nullptr)
        state->host->inputRouter().setFocus(*state->aboutView, zvui::FocusReason::Programmatic);
}

bool SettingsMenu::softwareRendering() const
{
    return state->softwareRendering;
}

zvui::RenderPreference SettingsMenu::renderPreference() const
{
    return preferenceFor(state->softwareRendering);
}

void SettingsMenu::show(zvui::Rect anchor, juce::Component* parent)
{
    passHooks();
    state->show(anchor, parent);
}

std::vector<Row> SettingsMenu::buildRows() const
{
    return state->buildRows();
}

void SettingsMenu::handleChoice(int id)
{
    passHooks();
    state->handleChoice(id);
}

void SettingsMenu::passHooks()
{
    // These are copies: a hook assigned while a menu is open takes effect from the next show or
    // handleChoice on this object.
    state->textSizeHook = onTextSizeChanged;
    state->tooltipsHook = onTooltipsChanged;
    state->aboutHook = onAboutShown;
}

void SettingsMenu::timerTick()
{
    state->timerCallback();
}

} // namespace zv::settings
