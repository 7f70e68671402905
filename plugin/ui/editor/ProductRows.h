#pragma once

#include "plugin/engine/EngineFiles.h"
#include "plugin/processor/NurvoProcessor.h"
#include "settings/MenuRow.h"

#include <optional>
#include <string>
#include <vector>

namespace nurvo::ui
{

// The ids of the rows the product adds to the settings menu.
namespace product_row
{
constexpr int userManual = 10001;
constexpr int adjustOnLoad = 10002;
constexpr int neural = 10003;
constexpr int algorithmic = 10004;
constexpr int engineInfo = 10010;
} // namespace product_row

// "SINGLE", the engine's version and the start of its Engine 1.0 set identity, or "SINGLE unavailable" when
// the engine or its Engine 1.0 models are missing.
std::string singleEngineText(const std::optional<engine::EngineFiles>& engine);

// Inserts "User manual" before About, "Adjust Settings on Load" and the "Vocals" submenu after Tooltips, and
// the engine line last.
void insertProductRows(std::vector<zv::settings::Row>& rows, bool adjustOnLoad,
                       const NurvoProcessor::VocalAlgoStatus& vocals, const std::string& engineText);

} // namespace nurvo::ui
