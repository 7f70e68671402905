#pragma once

#include <juce_core/juce_core.h>

namespace nurvo::platform
{

// Every folder below is made readable by the user alone (mode 0700), so other users can neither read
// nor plant files in it.

// Creates the folder and any missing parents. Existing folders keep their mode. True when the folder
// exists afterwards.
bool createPrivateFolder(const juce::File& folder);

// Creates a product folder below a per-user known folder (<known>/Zorvane Sound/Nurvo) as createPrivateFolder
// does, and takes group and other access away from it and from the maker's folder above it when they are this
// user's own: earlier versions made them with the mode the umask gave. True when the folder exists afterwards.
bool createPrivateProductFolder(const juce::File& productFolder);

// Takes group and other access away from a file of this user's (mode 0600 for a plain file); false for a file
// that is missing, a link or another user's.
bool makeFilePrivate(const juce::File& file);

// The same for a folder of this user's (mode 0700 for a plain folder); false for a folder that is missing, a
// link or another user's.
bool makeFolderPrivate(const juce::File& folder);

// A new folder named prefix + six random characters (made by mkdtemp, so never one that existed), under
// $XDG_RUNTIME_DIR or else the user's cache folder ($XDG_CACHE_HOME, ~/.cache). An empty file when it
// cannot be made.
juce::File createUniquePrivateFolder(const juce::String& prefix);

} // namespace nurvo::platform
