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
    // The folder holds what the user analysed (the log names files and modes): only its owner reads it. A
    // folder an earlier version made with the default mode is made private as well; a link or another user's
    // folder gets no log.
    const juce::File folder = logFile.getParentDirectory();
    if (!platform::createPrivateFolder(folder) || !platform::makeFolderPrivate(folder))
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
