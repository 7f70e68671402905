/*
 * Picks the one-line hint for the pointer's place in a lane or on the ruler, and gives an empty
 * string while editing is barred or a drag runs. The tests go from the general to the particular:
 * key column, draw mode, note edge, note body, then empty space.
 */
#include "plugin/ui/lanes/LaneEditing.h"

namespace nurvo::ui
{

bool LaneEditing::dragRunning() const
{
    return mode != DragMode::None || rulerDragging || audioDragging;
}

std::string LaneEditing::hintAt(int lane, zvui::Point p) const
{
    if (!editingAllowed() || dragRunning() || lane < 0 || lane > 2 || !p.isFinite() || p.x >= noteAreaRight)
        return {};
    if (p.x < noteAreaLeft)
        return "Click a key to hear it and select its notes.";
    if (session->drawMode)
        return "Click or drag to draw notes. Click a note to delete it.";
    const int pitch = session->pitchAtY(lane, p.y - 1.0f);
    // A negative pitch means no row lies here, so the note lookup is skipped and the empty-space
    // hint follows.
    const int index = pitch >= 0 ? session->noteAt(lane, session->beatAtX(p.x), pitch) : -1;
    if (index >= 0)
    {
        const nurvo::edit::Note& note =
            session->lanes[static_cast<std::size_t>(lane)].notes[static_cast<std::size_t>(index)];
        // Uses the same edge test as laneCursor, so hint and resize cursor agree.
        if (edgeDragAt(note, p.x) != DragMode::None)
            return "Drag to change the length.";
        return primaryIsCtrl ? "Drag to move. Drag an edge to change the length. Alt-drag up or down for "
                               "velocity. Double-click to delete."
                             : "Drag to move. Drag an edge to change the length. Cmd-drag up or down for "
                               "velocity. Double-click to delete.";
    }
    return "Double-click to add a note. Drag to select. Right-click for more.";
}

std::string LaneEditing::rulerHint() const
{
    if (!editingAllowed() || dragRunning())
        return {};
    return "Drag to scroll and zoom. Double-click to fit.";
}

} // namespace nurvo::ui
