#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace nurvo::ui
{

// The user manual shipped inside the program, an HTML document.
std::string_view manualText();

// Writes the manual as "Nurvo_User_Manual.html" into the folder (made when missing, readable by the user
// alone), replacing what was there. The file, or an empty file when it could not be written.
juce::File writeManual(const juce::File& folder);

// The manual written into the user's data folder ("Zorvane Sound/Nurvo/Manual"), else into the temporary
// folder's "Nurvo Manual"; an empty file when neither can be written.
juce::File manualFile();

} // namespace nurvo::ui
