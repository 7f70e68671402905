#include "plugin/ui/editor/UserManual.h"

#include "platform/KnownFolders.h"
#include "platform/PrivateFolders.h"

#include <sys/stat.h>
#include <unistd.h>

namespace nurvo::ui
{

namespace
{

constexpr const char* manualFileName = "Nurvo_User_Manual.html";

// A folder of a shared place (the temporary folder) is used only when it is the user's own real folder, so
// nobody else can swap the manual for a page of their own before it opens.
bool ownedFolder(const juce::File& folder)
{
    struct stat info{};
    if (::lstat(folder.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

juce::File writeManual(const juce::File& folder)
{
    if (folder == juce::File() || !platform::createPrivateFolder(folder))
        return {};
    const juce::File file = folder.getChildFile(manualFileName);
    const std::string_view text = manualText();
    // The framework writes a temporary file beside the target and moves it over the old manual.
    if (!file.replaceWithData(text.data(), text.size()) || !file.existsAsFile())
        return {};
    return file;
}

juce::File manualFile()
{
    const juce::File data = platform::userDataFolder();
    if (data != juce::File())
        if (const juce::File written = writeManual(platform::productFolder(data).getChildFile("Manual"));
            written != juce::File())
            return written;
    const juce::File temporary =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("Nurvo Manual");
    if (!platform::createPrivateFolder(temporary) || !ownedFolder(temporary))
        return {};
    return writeManual(temporary);
}

} // namespace nurvo::ui
