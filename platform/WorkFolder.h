#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace nurvo::platform
{

// A private folder (0700) for large working files such as the audio handed to another process. It lies on
// disk, never in the RAM-backed runtime folder: below the user's cache folder, or in TMPDIR (else /tmp) when
// the cache folder cannot be used (it belongs to another user, or cannot be written). The folder stays
// locked while its owner lives, so that a folder left behind by a process that crashed can be told from one
// in use; such leftovers are removed by removeAbandonedWorkFolders and before every new folder is made.
class WorkFolder
{
public:
    // A new, empty folder in the first usable place; none when no place could take one.
    static std::unique_ptr<WorkFolder> create();
    // Removes the folder when it is empty, and releases the lock.
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const juce::File& path() const { return folder; }

private:
    WorkFolder(juce::File folder, int descriptor);

    juce::File folder;
    int descriptor;
};

// Where work folders are made, in order of preference: <cache folder>/Zorvane Sound/Nurvo/jobs, then TMPDIR
// (or /tmp).
std::vector<juce::File> workFolderPlaces();

// Deletes every work folder of this user in the places above that no living process holds.
void removeAbandonedWorkFolders();

} // namespace nurvo::platform
