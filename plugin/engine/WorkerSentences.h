#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace nurvo::engine::sentences
{

// The user-facing sentences an analysis job ends with; the session shows them as they stand.
inline constexpr const char* tooLong = "This file is longer than 20 minutes. Please use a shorter part.";
inline constexpr const char* engineMissing = "Nurvo's engine files are missing. Please install Nurvo again.";
inline constexpr const char* modelsUnloadable = "The engine could not load its model files. Please install Nurvo again.";
inline constexpr const char* unreadableFile = "This file could not be read.";
inline constexpr const char* engineStopped = "The engine stopped unexpectedly. Please try again.";

// The work files could not be written because the disk that holds `folder` is full.
inline std::string diskFull(const juce::File& folder)
{
    return "There is not enough free disk space for the analysis in " + folder.getFullPathName().toStdString() +
           ". Please free some space and try again.";
}

// None of the folders could take the work files (they belong to another user or cannot be written).
inline std::string folderUnwritable(const std::vector<juce::File>& folders)
{
    juce::StringArray names;
    for (const auto& folder : folders)
        names.add(folder.getFullPathName());
    return "Nurvo cannot write its work files in " + names.joinIntoString(" or ").toStdString() +
           ". Please make sure that you can write there and try again.";
}

} // namespace nurvo::engine::sentences
