/*
 * Builds the rows of the settings menu, shows them as a popup and acts on the chosen id. buildRows
 * reads the current state afresh for each opening, and menuFrom turns the rows into a framework
 * menu. The choice comes back asynchronously to handleChoice, which tries zooms, then text sizes,
 * tooltips and the fixed ids, and last the product's own rows. Zoom and text size ids are a base
 * plus a value, so these id ranges must not overlap each other or the fixed ids.
 */
#include "settings/GlassMenuLookAndFeel.h"
#include "settings/SettingsMenuState.h"
#include "settings/TextSizes.h"

#include "platform/Launcher.h"

#include <algorithm>
#include <cmath>

namespace zv::settings
{
namespace
{

Row item(std::string text, int id, bool ticked = false, bool enabled = true)
{
    Row row;
    row.text = std::move(text);
    row.id = id;
    row.ticked = ticked;
    row.enabled = enabled;
    return row;
}

Row separator()
{
    Row row;
    row.separator = true;
    return row;
}

juce::String text(const std::string& utf8)
{
    return juce::String::fromUTF8(utf8.c_str());
}

// Only one level of children is shown.
juce::PopupMenu menuFrom(const std::vector<Row>& rows, GlassMenuLookAndFeel& look, bool topLevel)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&look);
    // A row with children below the top level matches no branch and is left out. A submenu's own
    // id is not passed on, so only its children can be chosen.
    for (const auto& row : rows)
    {
        if (row.separator)
            menu.addSeparator();
        else if (!row.children.empty() && topLevel)
            menu.addSubMenu(text(row.text), menuFrom(row.children, look, false), true);
        else if (row.children.empty())
            menu.addItem(row.id, text(row.text), row.enabled, row.ticked);
    }
    return menu;
}

// The report is one line of fields joined by "|", far wider than any message box: shown broken after its
// separators into lines of at most `width` pixels of the box's font. A field wider than that stands alone.
juce::String reportLines(const juce::String& report, const juce::Font& font, float width)
{
    juce::StringArray lines;
    juce::String line;
    for (int start = 0; start < report.length();)
    {
        // Each field keeps its closing bar. If six characters fit, "aa|bb|cc" becomes "aa|bb|" and
        // "cc".
        const int bar = report.indexOfChar(start, '|');
        const int end = bar < 0 ? report.length() : bar + 1;
        const juce::String field = report.substring(start, end);
        start = end;
        // The test for an empty line keeps a field that is too wide from putting a blank line
        // before itself.
        if (line.isNotEmpty() && font.getStringWidthFloat(line + field) > width)
        {
            lines.add(line);
            line.clear();
        }
        line += field;
    }
    if (line.isNotEmpty())
        lines.add(line);
    return lines.joinIntoString("\n");
}

void showNativeMessage(juce::Component& editor, const juce::String& title, const juce::String& message)
{
    juce::NativeMessageBox::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, title, message, &editor,
                                                nullptr);
}

} // namespace

std::vector<Row> SettingsMenu::State::buildRows()
{
    std::vector<Row> rows;
    auto* component = editor.getComponent();
    if (component == nullptr || host == nullptr || closed)
        return rows;

    Row zoom = item("Zoom", 0);
    // Worked out once before the loop, because it may have to fit several zooms to the screen. A
    // result of 0 ticks no row.
    const int currentPercent = zoomInEffect();
    for (const int percent : config.zoomPercents)
        zoom.children.push_back(
            item(std::to_string(percent) + "%", zoomBase + percent, percent == currentPercent));
    rows.push_back(std::move(zoom));

    if (config.offersTextSize)
    {
        Row sizes = item("Text Size", 0);
        for (const auto& size : textSizes)
        {
            // handleChoice uses this value as an index into textSizes, so each entry's value must
            // equal its position there.
            const int value = static_cast<int>(size.value);
            sizes.children.push_back(
                item(std::string(size.label), textSizeBase + value, value == textSizeIndex()));
        }
        rows.push_back(std::move(sizes));
    }
    if (config.offersTooltips)
        rows.push_back(item("Tooltips", tooltipsId, tooltipsEnabled.load()));
    rows.push_back(separator());

    const auto notice = updatenotice::status(notices);
    rows.push_back(
        item(notice.updateAvailable ? "Update available: v" + notice.latestVersion : "Check for Updates",
             updateRowId));
    rows.push_back(item("Update notices", updateNoticesId, updatenotice::isEnabled(notices)));
    rows.push_back(separator());
    rows.push_back(item("Software rendering", softwareRenderingId, softwareRendering));
    rows.push_back(item("Renderer diagnostics", rendererDiagnosticsId));
    rows.push_back(separator());
    rows.push_back(item("About " + config.name, aboutId));
    rows.push_back(separator());
    // A disabled row that only displays the product's name and version.
    rows.push_back(item(config.name + " " + config.version, productInfoId, false, false));

    // Runs last and gets the whole list, so the product can add, move or change rows. An added row
    // needs an id from firstProductId upwards to reach onProductChoice.
    if (config.extendRows)
        config.extendRows(rows);
    return rows;
}

void SettingsMenu::State::show(zvui::Rect anchor, juce::Component* parent)
{
    auto* component = editor.getComponent();
    if (component == nullptr || host == nullptr || closed)
        return;
    // Shared by the menu and its submenus, and kept alive by the callback until the menu has closed.
    auto look = std::make_shared<GlassMenuLookAndFeel>();
    // The menu is scaled with the editor: a width of 1200 over a design width of 800 gives 1.5.
    if (config.designWidth > 0)
        look->setZoom(static_cast<float>(component->getWidth()) / static_cast<float>(config.designWidth));
    auto menu = menuFrom(buildRows(), *look, true);
    // Rounded outwards, so the target area covers the whole anchor even at fractional positions.
    const auto area =
        juce::Rectangle<float>(anchor.x, anchor.y, anchor.width, anchor.height).getSmallestIntegerContainer();
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent(component)
                             .withParentComponent(parent)
                             .withTargetScreenArea(component->localAreaToGlobal(area));
    menu.showMenuAsync(options,
                       [weak = weak_from_this(), look](int id)
                       {
                           // The strong reference keeps State alive until the handler returns,
                           // even if a product's choice handler destroys the menu's owner.
                           auto live = weak.lock();
                           if (live == nullptr)
                               return;
                           // Done before the id is looked at, so a dismissed menu gets its repaint
                           // too.
                           if (auto* covered = live->editor.getComponent())
                               repaintOnceMenuHasGone(*covered);
                           live->handleChoice(id);
                       });
}

void SettingsMenu::State::handleChoice(int id)
{
    auto* component = editor.getComponent();
    // The editor may have gone or the menu been shut down between opening and choosing.
    if (id == 0 || component == nullptr || host == nullptr || closed)
        return;

    // Only percentages in the product's list count as zooms; any other id falls through to the
    // tests below.
    if (std::find(config.zoomPercents.begin(), config.zoomPercents.end(), id - zoomBase) !=
        config.zoomPercents.end())
    {
        // For a design width of 800, the id zoomBase + 125 asks for a width of 1000.
        resizeEditor((id - zoomBase) * static_cast<double>(config.designWidth) / 100.0, false);
        // Kept even when the screen forced a smaller size, so that zoomInEffect can tick the entry
        // the user picked.
        chosenZoom = id - zoomBase;
        return;
    }
    const int size = id - textSizeBase;
    if (config.offersTextSize && size >= 0 && size < static_cast<int>(textSizes.size()))
    {
        // Applied first, then stored, then announced, so the hook already finds the new size in
        // effect.
        setTextSize(size);
        if (settings)
            settings->write(textSizeKey, std::string(textSizes[static_cast<std::size_t>(size)].key));
        if (textSizeHook)
            textSizeHook();
        return;
    }
    if (config.offersTooltips && id == tooltipsId)
    {
        const bool enabled = !tooltipsEnabled.load();
        tooltipsEnabled.store(enabled);
        if (settings)
            settings->write(tooltipsKey, enabled);
        if (tooltipsHook)
            tooltipsHook();
        return;
    }
    switch (id)
    {
    case softwareRenderingId:
        toggleSoftwareRendering();
        return;
    case rendererDiagnosticsId:
        showDiagnostics();
        return;
    case updateRowId:
        // Without a hub application to start, the download page opens instead.
        if (!launchHub())
            nurvo::platform::Launcher::openUrl("https://" + downloadServerHost() + "/");
        return;
    case updateNoticesId:
        toggleUpdateNotices();
        return;
    case aboutId:
        openAbout();
        return;
    default:
        break;
    }
    // Reached by ids that nothing above handled; those below firstProductId are ignored.
    if (id >= firstProductId && config.onProductChoice)
        config.onProductChoice(id);
}

void SettingsMenu::State::toggleSoftwareRendering()
{
    softwareRendering = !softwareRendering;
    // The host is told at once, while the stored value is what the next State reads when it is
    // made.
    host->setRenderPreference(softwareRendering ? zvui::RenderPreference::RasterOnly
                                                : zvui::RenderPreference::Automatic);
    if (settings)
        settings->write(softwareRenderingKey, softwareRendering);
}

// Uses the editor and host unchecked; handleChoice has tested both before calling.
void SettingsMenu::State::showDiagnostics()
{
    const auto title = text(config.name) + " renderer";
    // The framework's box makes itself at least about 600 pixels wide for a text this long.
    const auto message =
        reportLines(text(host->diagnosticsReport()),
                    juce::LookAndFeel::getDefaultLookAndFeel().getAlertWindowMessageFont(), 440.0f);
    if (services.showMessage)
        services.showMessage(*editor, title, message);
    else
        showNativeMessage(*editor, title, message);
}

void SettingsMenu::State::toggleUpdateNotices()
{
    // The subscription holds the on or off state, so it is asked each time instead of being
    // mirrored here.
    const bool enable = !updatenotice::isEnabled(notices);
    updatenotice::setEnabled(notices, enable);
    // The timer starts a check just once per State, so notices turned on later need their own
    // request here.
    if (enable)
        updatenotice::checkIfDue(notices);
}

bool launchHub()
{
    // The hub application exists only on the desktop platforms the maker ships it for.
    return false;
}

} // namespace zv::settings
