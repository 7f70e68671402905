#include "zvui/host/EditorPeerWatcher.h"

namespace zvui::jucehost
{

void EditorPeerWatcher::componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized)
{
    // The framework only reports moves that change the position on screen; a resize of an ancestor can
    // change what part of the editor is visible without moving it.
    juce::ComponentMovementWatcher::componentMovedOrResized(component, wasMoved, wasResized);
    if (moved)
        moved();
}

void EditorPeerWatcher::componentMovedOrResized(bool, bool)
{
    if (moved)
        moved();
}

void EditorPeerWatcher::componentPeerChanged()
{
    if (peerChanged)
        peerChanged();
}

void EditorPeerWatcher::componentVisibilityChanged()
{
    if (visibilityChanged)
        visibilityChanged();
}

} // namespace zvui::jucehost
