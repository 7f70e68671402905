/*
 * Adds the product's own rows to a settings menu that is already built. Places are found by the
 * ids of known rows, not by index, so other rows may come and go without a change here. When such
 * a row is missing, the new ones go to the end or the front of the list instead.
 */
#include "plugin/ui/editor/ProductRows.h"

#include <algorithm>

namespace nurvo::ui
{

namespace
{

using zv::settings::Row;

Row row(std::string text, int id, bool ticked, bool enabled)
{
    Row made;
    made.text = std::move(text);
    made.id = id;
    made.ticked = ticked;
    made.enabled = enabled;
    return made;
}

std::vector<Row>::iterator firstWithId(std::vector<Row>& rows, int id)
{
    return std::find_if(rows.begin(), rows.end(), [id](const Row& r) { return !r.separator && r.id == id; });
}

Row vocalChild(const char* name, int algorithm, int id, const NurvoProcessor::VocalAlgoStatus& vocals)
{
    const bool current = vocals.current == algorithm;
    std::string text = name;
    // The algorithm in use is never blocked. With current 0 and locked set, "Algorithmic (reopen
    // the audio)" is disabled while Neural stays ticked; busy disables both.
    const bool blocked = vocals.locked && !current;
    if (blocked)
        text += " (reopen the audio)";
    return row(std::move(text), id, current, !blocked && !vocals.busy);
}

} // namespace

std::string singleEngineText(const std::optional<engine::EngineFiles>& engine)
{
    if (!engine || engine->singleSet.empty() || engine->singleModels.empty())
        return "SINGLE unavailable";
    std::string text = "SINGLE";
    if (!engine->version.empty())
        text += " " + engine->version;
    // Version "1.0" and set "abcdef0123" give "SINGLE 1.0 / abcdef01"; a shorter set is shown
    // whole.
    return text + " / " + engine->singleSet.substr(0, 8);
}

void insertProductRows(std::vector<Row>& rows, bool adjustOnLoad, const NurvoProcessor::VocalAlgoStatus& vocals,
                       const std::string& engineText)
{
    rows.insert(firstWithId(rows, zv::settings::aboutId), row("User manual", product_row::userManual, false, true));

    // Looked up after the insert above, since inserting into a vector invalidates its iterators.
    const auto tooltips = firstWithId(rows, zv::settings::tooltipsId);
    const auto at = tooltips == rows.end() ? rows.begin() : tooltips + 1;
    Row vocalsRow = row("Vocals", 0, false, true);
    vocalsRow.children.push_back(vocalChild("Neural", 0, product_row::neural, vocals));
    vocalsRow.children.push_back(vocalChild("Algorithmic", 1, product_row::algorithmic, vocals));
    const Row adjust = row("Adjust Settings on Load", product_row::adjustOnLoad, adjustOnLoad, true);
    // The inner insert returns the new row's place, so Vocals lands right behind it; the iterator
    // at must not be used again.
    rows.insert(rows.insert(at, adjust) + 1, std::move(vocalsRow));

    rows.push_back(row(engineText, product_row::engineInfo, false, false));
}

} // namespace nurvo::ui
