/*
 * Allocates the editor with new and leaves deleting it to the receiver.
 */
#include "plugin/ui/MakeEditor.h"

#include "plugin/ui/editor/NurvoEditor.h"

namespace nurvo::ui
{

juce::AudioProcessorEditor* makeEditor(NurvoProcessor& processor)
{
    return new NurvoEditor(processor);
}

} // namespace nurvo::ui
