#include "plugin/engine/AnalysisLog.h"

#include "plugin/engine/ModelStore.h"

namespace nurvo::engine
{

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
    const auto folder = logFile.getParentDirectory();
    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
        return;
    logFile.appendText(juce::Time::getCurrentTime().toISO8601(true) + " " + text + "\r\n", false, false, "\r\n");
}

} // namespace nurvo::engine
