#pragma once

namespace juce
{
class Component;
}

namespace nurvo::ui
{

// Tells the system's drag source whether the window under the pointer takes the files it drags. The framework
// answers every position of an X drag with "accepted" before it asks the window's components, so a source
// would offer a file the editor then ignores; the editor answers each position once more, after the
// framework, and the source goes by the last answer. Does nothing where the window has no X drag running.
// Message thread.
void answerFileDrag(const juce::Component& window, bool accepted);

} // namespace nurvo::ui
