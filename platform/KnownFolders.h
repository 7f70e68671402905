#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace nurvo::platform
{

// Stand-ins for the known folders of the desktop the product was designed for. Each is read from the
// environment on every call, so tests and users can redirect them.

// The folder an environment variable names; empty when it is unset, empty or not an absolute path.
juce::File folderFromEnvironment(const char* name);

// Per-user settings ($XDG_CONFIG_HOME, else ~/.config).
juce::File userConfigFolder();

// Per-user data such as downloaded models and caches ($XDG_DATA_HOME, else ~/.local/share).
juce::File userDataFolder();

// Per-user files that may be deleted at any time, kept on disk ($XDG_CACHE_HOME, else ~/.cache).
juce::File userCacheFolder();

// Per-machine, read-only data installed by an administrator, in search order: the absolute folders of
// $XDG_DATA_DIRS, else /usr/local/share and /usr/share.
std::vector<juce::File> machineDataFolders();

// The one spelling of the maker's folder below every known folder.
inline constexpr const char* makerFolderName = "Zorvane Sound";

// The product's own folder inside a known folder: <folder>/Zorvane Sound/Nurvo.
juce::File productFolder(const juce::File& knownFolder);

// Per-user folder for run-time files such as lock files ($XDG_RUNTIME_DIR, else $XDG_CACHE_HOME or
// ~/.cache). Never a shared system folder, so other users cannot plant files there.
juce::File userRuntimeFolder();

// The file of the module (shared library or program) that holds this code, with links resolved.
juce::File moduleFile();

} // namespace nurvo::platform
