#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace nurvo::ui
{

// An open-audio chooser while it is open; destroying it takes its window down.
class AudioChooser
{
  public:
    virtual ~AudioChooser() = default;
};

// Opens a chooser that calls back once with the chosen file, or with an empty file when dismissed.
using AudioChooserFactory =
    std::function<std::unique_ptr<AudioChooser>(std::function<void(const juce::File&)> chosen)>;

// The system's chooser, titled "Open audio", starting in the user's music folder, offering the audio files the
// processor reads, for one file; launched asynchronously with no parent window.
std::unique_ptr<AudioChooser> openSystemAudioChooser(std::function<void(const juce::File&)> chosen);

// Where the chooser starts: the music folder, or the home folder where there is none (the framework's chooser
// would otherwise open the music folder's parent with "Music" typed in as the file name).
juce::File openAudioStartFolder();

} // namespace nurvo::ui
