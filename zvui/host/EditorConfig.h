#pragma once

#include "zvui/core/TreeLock.h"
#include "zvui/host/RenderTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zvui::jucehost
{

// Construction record of an editor host, passed by value.
struct EditorConfig
{
    float designWidth = 0.0f;
    float designHeight = 0.0f;
    RenderPreference renderPreference = RenderPreference::Automatic;
    float frameRate = 60.0f;
    std::string productName;
    std::string productVersion;
    // Empty: no diagnostics log.
    std::wstring logPath;
    // Toolkit colour word: red in the low byte, alpha in the high byte.
    uint32_t background = 0xFF181410u;
    bool renderWhileHidden = false;
    // The root view uses the component's own coordinates instead of the design space.
    bool nativeSize = false;
    bool clipSurface = false;
    bool renderThread = false;
    // Null: the component's own lock.
    TreeLock* treeLock = nullptr;
    bool coveredRepaintGate = true;
    bool sharedRenderThread = false;
    bool skipUnchanged = false;
    // Letters, digits, plus, minus, F9 and F10 get key codes of their own.
    bool extendedKeys = false;
    // Empty: the built-in set.
    std::vector<EmbeddedFont> fonts;
};

// The framework's ARGB colour of a toolkit colour word (red and blue swapped).
uint32_t frameworkColourOf(uint32_t toolkitWord);

// 0 for "0", 1 for "1", -1 for anything else, white space at both ends trimmed.
int readEnvSwitch(const char* name);
int envSwitchValue(const std::string& value);

} // namespace zvui::jucehost
