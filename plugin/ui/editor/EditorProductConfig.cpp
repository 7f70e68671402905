/*
 * Describes the product to the settings code and handles the rows the editor adds to the settings
 * menu. addProductRows inserts the rows with their current state; runProductRow receives the id of
 * a chosen row and opens the manual, flips an option or switches the vocal algorithm.
 */
#include "platform/KnownFolders.h"
#include "platform/Launcher.h"
#include "plugin/engine/EngineFiles.h"
#include "plugin/processor/OptionsFile.h"
#include "plugin/ui/editor/EditorShell.h"
#include "plugin/ui/editor/NurvoEditor.h"
#include "plugin/ui/editor/ProductRows.h"
#include "plugin/ui/editor/UserManual.h"
#include "settings/ProductConfig.h"
#include "zvui/host/ScopedTreeLock.h"

namespace nurvo::ui
{

zv::settings::ProductConfig makeProductConfig()
{
    zv::settings::ProductConfig config;
    config.name = "Nurvo";
    config.version = "0.11.16";
    config.productId = "nurvo";
    config.settingsFolder = std::string(platform::makerFolderName) + "/Nurvo";
    config.designWidth = 1000;
    config.designHeight = 620;
    // The width limits match the outer zoom steps of the 1000 unit design: 50 percent is 500 and
    // 200 percent is 2000.
    config.minWidth = 500;
    config.maxWidth = 2000;
    config.zoomPercents = {50, 75, 100, 125, 150, 200};
    config.offersTextSize = true;
    config.offersTooltips = true;
    config.aboutReferenceWidth = 1000.0f;
    return config;
}

void NurvoEditor::addProductRows(std::vector<zv::settings::Row>& rows)
{
    insertProductRows(rows, options::adjustOnLoad(), processor.vocalAlgoStatus(),
                      singleEngineText(engine::findEngine()));
}

void NurvoEditor::runProductRow(int id)
{
    if (closing)
        return;
    switch (id)
    {
    case product_row::userManual:
        // An empty File means there is no manual, and nothing happens. If the file cannot be
        // opened directly, it is tried once more as a URL.
        if (const juce::File manual = manualFile(); manual != juce::File())
            if (!platform::Launcher::openFile(manual))
                platform::Launcher::openUrl(juce::URL(manual).toString(false).toStdString());
        return;
    case product_row::adjustOnLoad: options::setAdjustOnLoad(!options::adjustOnLoad()); return;
    case product_row::neural:
    case product_row::algorithmic:
    {
        zvui::jucehost::ScopedTreeLock lock(*hostShell);
        // The distance from the neural id is the algorithm number, so neural gives 0. Renumbering
        // the row ids would change what is written to vocalAlgo.
        const int algorithm = id - product_row::neural;
        // The parameter follows the processor's choice, so that the change is one undoable step.
        if (processor.selectVocalAlgo(algorithm))
            applyParameterValues({{"vocalAlgo", static_cast<float>(algorithm)}});
        return;
    }
    default: return;
    }
}

} // namespace nurvo::ui
