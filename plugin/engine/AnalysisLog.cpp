#include "plugin/engine/AnalysisLog.h"

#include "platform/PrivateFolders.h"
#include "plugin/engine/ModelStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace nurvo::engine
{

namespace
{

// The log and one older part (".1") together stay under twice this.
constexpr off_t largestLogBytes = 1024 * 1024;

// The folder holds what the user analysed (the log names files and modes): only its owner reads it. A
// folder an earlier version made with the default mode is made private as well.
bool makePrivateFolder(const juce::File& folder)
{
    if (!folder.isDirectory() && !platform::createPrivateFolder(folder))
        return false;
    struct stat info
    {
    };
    const auto path = folder.getFullPathName().toStdString();
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid())
        ::chmod(path.c_str(), 0700);
    return true;
}

} // namespace

juce::File analysisLogFile()
{
    return userModelsFolder().getSiblingFile("Engine1").getChildFile("analysis.log");
}

void appendLog(const juce::String& text)
{
    appendLogTo(analysisLogFile(), text);
}

void appendLogTo(const juce::File& logFile, const juce::String& text)
{
    if (!makePrivateFolder(logFile.getParentDirectory()))
        return;
    const std::string line =
        (juce::Time::getCurrentTime().toISO8601(true) + " " + text + "\r\n").toStdString();
    const auto path = logFile.getFullPathName().toStdString();
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) == 0 && info.st_size + static_cast<off_t>(line.size()) > largestLogBytes)
        std::rename(path.c_str(), (path + ".1").c_str());
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0)
        return;
    // One write of the whole line, so that two processes appending interleave whole lines.
    [[maybe_unused]] const auto written = ::write(file, line.data(), line.size());
    ::close(file);
}

} // namespace nurvo::engine
