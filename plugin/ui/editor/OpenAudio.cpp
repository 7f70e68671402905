/*
 * Lets the user pick an audio file and loads it into the editor's session. Each request replaces
 * the chooser before it and passes on a callback; the answer comes later, takes the tree lock and
 * goes through openFiles, as dropped files do. If no file loads and a refusal was given, the
 * dialog shows it.
 */
#include "plugin/ui/editor/OpenAudio.h"

#include "plugin/ui/editor/EditorShell.h"
#include "plugin/ui/editor/NurvoEditor.h"
#include "plugin/ui/editor/PresetDialog.h"
#include "zvui/host/ScopedTreeLock.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace nurvo::ui
{

namespace
{

class SystemAudioChooser final : public AudioChooser
{
  public:
    explicit SystemAudioChooser(std::function<void(const juce::File&)> chosen)
        : chooser("Open audio", openAudioStartFolder(),
                  "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.m4a;*.ogg", true, false, nullptr)
    {
        chooser.launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                            [chosen = std::move(chosen)](const juce::FileChooser& answered)
                            { chosen(answered.getResult()); });
    }

  private:
    // Has to outlive the asynchronous launch: destroying it dismisses the dialog, so the editor
    // keeps this object until the next request or its own teardown.
    juce::FileChooser chooser;
};

} // namespace

juce::File openAudioStartFolder()
{
    const juce::File music = juce::File::getSpecialLocation(juce::File::userMusicDirectory);
    return music.isDirectory() ? music : juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

std::unique_ptr<AudioChooser> openSystemAudioChooser(std::function<void(const juce::File&)> chosen)
{
    return std::make_unique<SystemAudioChooser>(std::move(chosen));
}

void NurvoEditor::useAudioChooser(AudioChooserFactory factory)
{
    chooserFactory = std::move(factory);
}

void NurvoEditor::requestOpenAudio()
{
    if (closing)
        return;
    // Only the newest chooser's answer counts; one that comes after the editor went is dropped.
    const std::uint64_t serial = ++chooserSerial;
    // The old chooser goes before the new one is made, so two dialogs are not open together.
    audioChooser.reset();
    const juce::Component::SafePointer<NurvoEditor> self(this);
    auto chosen = [self, serial](const juce::File& file)
    {
        // The null test comes first because the others read through self. A cancelled dialog
        // answers with an empty File, which must not reach the loader.
        if (self == nullptr || self->closing || serial != self->chooserSerial || file == juce::File())
            return;
        zvui::jucehost::ScopedTreeLock lock(*self->hostShell);
        self->openFiles({file});
        self->refresh();
    };
    audioChooser = chooserFactory ? chooserFactory(std::move(chosen)) : openSystemAudioChooser(std::move(chosen));
}

bool NurvoEditor::openFiles(const std::vector<juce::File>& files)
{
    std::string refusal;
    juce::File refused;
    for (const juce::File& file : files)
    {
        if (processor.loadFile(file, true))
            return true;
        // Keeps the first refusal only: if a.wav fails without one and b.wav and c.wav are both
        // refused, the dialog names b.wav. Failures without a refusal text just return false.
        if (refusal.empty() && !processor.loadRefusal().empty())
        {
            refusal = processor.loadRefusal();
            refused = file;
        }
    }
    if (!refusal.empty())
        showOpenRefusal(refused, refusal, processor.session.file());
    return false;
}

void NurvoEditor::showOpenRefusal(const juce::File& refused, const std::string& sentence, const juce::File& kept)
{
    if (closing || view.presetDialog == nullptr)
        return;
    DialogRequest request;
    request.kind = 2;
    request.title = "Could not open " + refused.getFileName().toStdString();
    request.message = sentence + " Your work on " + kept.getFileName().toStdString() + " is kept.";
    request.confirmText = "OK";
    view.presetDialog->show(std::move(request));
}

} // namespace nurvo::ui
