#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace nurvo::options
{

// The per-user options shared by every instance in the process and by the standalone program.
juce::PropertiesFile::Options propertiesOptions();
juce::File settingsFile();
// The folder of the options file; captures are kept in its "Captures" child.
juce::File appDataFolder();

// Read from the file once per process (any thread; the first load is guarded), then from memory.
bool adjustOnLoad();
// Message thread: changes the option for every instance at once and writes the file.
void setAdjustOnLoad(bool value);

namespace detail
{
// The file-level steps behind the process-wide value, for a given file.
bool readAdjustOnLoad(const juce::File& file);
void writeAdjustOnLoad(const juce::File& file, bool value);
} // namespace detail

} // namespace nurvo::options
