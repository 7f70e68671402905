/*
 * Builds the right-click menu of a lane as plain data and carries out the item chosen from it.
 * contextMenu reads the session to decide which items are enabled, ticked or left out;
 * runMenuCommand later gets the lane and the item's id back and maps it to a session call. Because
 * the answer can come after the state has changed, the permission to edit and the anchor for a new
 * note are tested again at that time. Both halves rely on the ids in menu_command.
 */
#include "plugin/edit/Clipboard.h"
#include "plugin/edit/NoteCommands.h"
#include "plugin/ui/lanes/LaneEditing.h"

#include <cassert>
#include <cmath>

namespace nurvo::ui
{

namespace
{

// Indexed by lane number, so the order must match that of the session's lanes.
constexpr const char* laneNames[3] = {"Vocals", "Music", "Bass"};
constexpr int lowestPitch = 21;
constexpr int highestPitch = 108;

MenuEntry entry(int id, std::string text, bool enabled, bool separatorBefore = false, bool ticked = false)
{
    MenuEntry item;
    item.id = id;
    item.text = std::move(text);
    item.enabled = enabled;
    item.separatorBefore = separatorBefore;
    item.ticked = ticked;
    return item;
}

} // namespace

std::string LaneEditing::menuLabel(const char* name, const std::string& stepLabel)
{
    std::string text = name;
    if (!stepLabel.empty())
        text += " " + stepLabel;
    return text;
}

// True only when the menu was opened on this lane at a pitch from 21 to 108, both included. A
// pitch of -1 therefore offers no new note.
bool LaneEditing::menuAnchorAddsNote(int lane) const
{
    return menuLane == lane && menuPitch >= lowestPitch && menuPitch <= highestPitch;
}

std::vector<MenuEntry> LaneEditing::contextMenu(int lane) const
{
    namespace command = menu_command;
    // Stops a debug build on a bad lane; where asserts are compiled out, the test below returns an
    // empty menu instead.
    assert(lane >= 0 && lane <= 2);
    if (lane < 0 || lane > 2)
        return {};
    const nurvo::edit::Lane& laneData = session->lanes[static_cast<std::size_t>(lane)];
    // Selection and time range belong to the active lane, so for another lane the items that
    // depend on them are disabled.
    const bool active = session->activeLane == lane;
    const bool sel = active && session->hasSelection();
    const bool range = active && session->rangeEnd > session->rangeStart;
    const bool notes = !laneData.notes.empty();
    const bool selOrRange = sel || range;

    std::vector<MenuEntry> menu;
    // The label of the latest step is added to the word, and an empty stack gives the bare word,
    // disabled.
    menu.push_back(entry(command::undo,
                         menuLabel("Undo", session->undoStack.empty() ? "" : session->undoStack.back().label),
                         !session->undoStack.empty()));
    menu.push_back(entry(command::redo,
                         menuLabel("Redo", session->redoStack.empty() ? "" : session->redoStack.back().label),
                         !session->redoStack.empty()));
    const bool addNote = menuAnchorAddsNote(lane);
    if (addNote)
        menu.push_back(entry(command::addNote, "Add Note", true, true));
    // Add Note carries the separator when it is present; otherwise Cut takes it over, so the group
    // has exactly one.
    menu.push_back(entry(command::cut, "Cut", selOrRange, !addNote));
    menu.push_back(entry(command::copy, "Copy", selOrRange));
    menu.push_back(entry(command::paste, "Paste", !nurvo::edit::clipboardEmpty()));
    menu.push_back(entry(command::duplicate, "Duplicate", selOrRange));
    menu.push_back(entry(command::remove, "Delete", selOrRange));
    // Offers Activate only if the whole selection is inactive; a mixed selection gets Deactivate.
    const bool activates = sel && nurvo::edit::cmd::allSelectedInactive(laneData.notes);
    menu.push_back(entry(command::toggleActive, activates ? "Activate" : "Deactivate", sel, true));

    // Id 0 marks an item that only opens its submenu; runMenuCommand ignores such an id.
    MenuEntry velocity = entry(0, "Velocity", sel);
    for (int i = 0; i < 5; ++i)
        velocity.submenu.push_back(
            entry(command::firstVelocity + i, std::to_string(command::velocities[i]), sel));
    menu.push_back(std::move(velocity));

    menu.push_back(entry(command::quantize, "Quantize", notes));
    menu.push_back(entry(command::chop, "Chop on Grid", sel));
    menu.push_back(entry(command::join, "Join", sel));
    menu.push_back(entry(command::fitToRange, "Fit to Time Range", range && (sel || notes)));
    // Only the first of the two move items gets a separator, whichever lane that is.
    bool firstMove = true;
    for (int other = 0; other < 3; ++other)
    {
        if (other == lane)
            continue;
        // The id holds the target lane: 11 + 2 = 13 moves the notes to Bass.
        menu.push_back(entry(command::moveToFirstLane + other, std::string("Move to ") + laneNames[other],
                             sel, firstMove));
        firstMove = false;
    }
    menu.push_back(entry(command::drawMode, "Draw Mode", true, true, session->drawMode));
    menu.push_back(entry(command::selectAll, "Select All", notes));
    menu.push_back(entry(command::resetLane, "Reset Lane", laneData.edited));
    // Also present while all lanes are shown, so that the ticked item can be chosen again to turn
    // it off.
    if (session->showAllLanes || session->hasHiddenLanes())
        menu.push_back(entry(command::showAllLanes, "Show All Lanes", true, false, session->showAllLanes));
    return menu;
}

// Ids that are not known here still make the lane active and report a change, but run no command.
void LaneEditing::runMenuCommand(int lane, int id)
{
    namespace command = menu_command;
    if (id <= 0 || lane < 0 || lane > 2 || !editingAllowed())
        return;
    // Handled before the lane is made active, since history steps are not tied to the lane that
    // was clicked.
    if (id == command::undo || id == command::redo)
    {
        clearDigits();
        if (id == command::undo)
            session->undo();
        else
            session->redo();
        changed();
        return;
    }
    // Cut, join and most other calls below name no lane, so the clicked one has to be active
    // first.
    session->setActiveLane(lane);
    switch (id)
    {
    case command::cut:
        session->cut();
        break;
    case command::copy:
        session->copy();
        break;
    case command::paste:
        session->paste();
        break;
    case command::duplicate:
        session->duplicate();
        break;
    case command::remove:
        session->removeSelection();
        break;
    case command::toggleActive:
        session->toggleActive();
        break;
    case command::quantize:
    {
        double grid = host.quantizeGrid ? host.quantizeGrid() : 0.0;
        // A missing callback gives 0.0, and that, like a negative or non-finite grid, falls back
        // to the session's own step.
        if (!(std::isfinite(grid) && grid > 0.0))
            grid = session->gridStep();
        session->quantize(grid);
        break;
    }
    case command::chop:
        session->chop();
        // Chosen from a menu there is no held key to adjust the parts with, so the chop is finished at once.
        if (session->held)
            session->endGesture();
        break;
    case command::join:
        session->join();
        break;
    case command::fitToRange:
        session->fitToRange();
        break;
    case command::moveToFirstLane:
    case command::moveToFirstLane + 1:
    case command::moveToFirstLane + 2:
        // Turns the id back into a lane number: 12 - 11 = 1.
        session->moveToLane(id - command::moveToFirstLane);
        break;
    case command::selectAll:
        session->selectAll();
        break;
    case command::resetLane:
        session->resetLane(lane);
        break;
    case command::addNote:
        // The anchor may be stale by the time the popup answers; it is checked again.
        if (menuAnchorAddsNote(lane))
        {
            session->addNote(lane, menuBeat, menuPitch);
            auditionNote(lane, menuPitch, 100);
        }
        break;
    case command::drawMode:
        session->setDrawMode(!session->drawMode);
        break;
    case command::showAllLanes:
        session->setShowAllLanes(!session->showAllLanes);
        break;
    default:
        // Velocity ids index the table: 121 picks entry 1, which is 64.
        if (id >= command::firstVelocity && id < command::firstVelocity + 5)
            session->setVelocity(command::velocities[id - command::firstVelocity]);
        break;
    }
    changed();
}

} // namespace nurvo::ui
