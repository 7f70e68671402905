/*
 * Translates key events on the lanes into session edits and keeps the state that outlives one
 * event: typed velocity digits, the held E and B keys, and the lane that has the keyboard. laneKey
 * offers a press to pending digits first, then to an open gesture, then to the command table,
 * whose action number selects a case in runKeyCommand. Held keys end through a key-up event or
 * through the polling in tick, whichever comes first. Focus changes and hidden lanes go through
 * the later functions, which drop this state or move it to another lane.
 */
#include "plugin/ui/lanes/LaneEditing.h"

#include "plugin/ui/lanes/LaneView.h"

#include <algorithm>
#include <cmath>

namespace nurvo::ui
{

namespace
{

// A typed "0" could be the start of a longer entry, so tick waits this long before treating it as
// the toggle of the notes' active state.
constexpr double loneZeroTimeout = 600.0; // milliseconds
// B held longer than this acts as a temporary switch; a shorter press leaves draw mode changed
// (see releaseB).
constexpr double momentaryHold = 500.0;   // milliseconds
constexpr int fewestChopParts = 2;
constexpr int mostChopParts = 64;
// Three digits keep the typed value at 999 or less, so std::stoi cannot overflow.
constexpr std::size_t mostDigits = 3;

// Shift is not tested here, so a caller that cares about it has to check it as well.
bool plain(const KeyStroke& stroke)
{
    return !stroke.ctrl && !stroke.alt && !stroke.command;
}

bool insideLaneBand(zvui::Point p)
{
    return p.y >= LaneEditing::laneBandTop && p.y < LaneEditing::laneBandBottom;
}

// Gives the smallest power of two above parts: 5 gives 8 and 8 gives 16. From 64 it gives 128,
// which stepChopParts clamps back.
int morePowerOfTwoParts(int parts)
{
    if (parts < 2)
        return 2;
    int next = 4;
    while (next <= parts)
        next *= 2;
    return next;
}

// Gives the largest power of two below parts, but at least 2: halving from 64 takes 8 to 4, 5 to 4
// and 2 to 2.
int fewerPowerOfTwoParts(int parts)
{
    if (parts > mostChopParts)
        return mostChopParts;
    int next = mostChopParts;
    while (next >= parts && next > fewestChopParts)
        next /= 2;
    return next;
}

} // namespace

const std::vector<KeyCommand>& LaneEditing::keyCommands()
{
    return keyCommandTable();
}

KeyCommandMatch LaneEditing::matchKeyCommand(const KeyStroke& stroke, bool primaryIsCtrlLayout, bool hasSelection)
{
    // The qualified name reaches the free function; the bare name would find this member and
    // recurse.
    return nurvo::ui::matchKeyCommand(stroke, primaryIsCtrlLayout, hasSelection);
}

// Returns whether the key was used. The order of the steps matters: pending digits and an open
// gesture must be settled before a new command changes the notes.
bool LaneEditing::laneKey(int lane, const zvui::KeyEvent& event, bool down)
{
    // A view outside the three lanes would make the model's active lane invalid.
    if (!editingAllowed() || lane < 0 || lane > 2)
        return false;
    const KeyStroke stroke = translateKey(event);
    if (!down)
    {
        // The release counts as used even if the hold has already ended, for example through tick.
        if (stroke.kind == KeyKind::Letter && (stroke.character == 'E' || stroke.character == 'B'))
        {
            holdKeyReleased(stroke.character);
            return true;
        }
        return false;
    }
    // Space belongs to the host's transport.
    if (stroke.kind == KeyKind::Space)
        return false;
    if (session->activeLane < 0)
        session->setActiveLane(lane);
    // A key that does not belong to the digits has closed the entry by the time digitEntry
    // returns, and then goes on below as an ordinary command.
    if (!digits.empty())
    {
        bool consumed = false;
        const bool result = digitEntry(stroke, consumed);
        if (consumed)
            return result;
    }
    if (session->held)
    {
        if (holdE && (stroke.kind == KeyKind::Up || stroke.kind == KeyKind::Down))
        {
            stepChopParts(stroke);
            return true;
        }
        // Any other key commits the open gesture first, so its own edit does not join that undo
        // step. E is left out because auto-repeat of Ctrl+E arrives here while the chop is still
        // open.
        if (!(stroke.kind == KeyKind::Letter && stroke.character == 'E'))
            session->endGesture();
    }
    const KeyCommandMatch match = matchKeyCommand(stroke, primaryIsCtrl, session->hasSelection());
    if (match.action == 0)
        return false;
    const bool result = runKeyCommand(lane, match, stroke);
    changed();
    return result;
}

// Plain Up and Down change the count by one, with Shift to the next power of two: from 6, Shift+Up
// gives 8 and Shift+Down gives 4. The session then chops again into the new count within the same
// open gesture.
void LaneEditing::stepChopParts(const KeyStroke& stroke)
{
    int parts = chopPartCount;
    const bool up = stroke.kind == KeyKind::Up;
    if (!stroke.shift)
        parts += up ? 1 : -1;
    else
        parts = up ? morePowerOfTwoParts(parts) : fewerPowerOfTwoParts(parts);
    chopPartCount = std::clamp(parts, fewestChopParts, mostChopParts);
    session->chopParts(chopPartCount);
    changed();
}

// Commands apply to the session's active lane, not to the lane whose view received the key, hence
// the unnamed parameter. Returning false reports the key as unused.
bool LaneEditing::runKeyCommand(int, const KeyCommandMatch& match, const KeyStroke&)
{
    const int lane = std::max(static_cast<int>(session->activeLane), 0);
    const int argument = match.argument;
    switch (match.action)
    {
    case 1: session->cut(); break;
    case 2: session->copy(); break;
    case 3: session->paste(); break;
    case 4: session->duplicate(); break;
    case 5: session->removeSelection(); break;
    case 6: session->undo(); break;
    case 7: session->redo(); break;
    case 8: session->selectAll(); break;
    // Passes on escape's own result, so Escape stays unused when keyboard editing is off.
    case 9: return escape();
    case 10: session->invertSelection(); break;
    case 11: session->moveInsertMarker(argument); break;
    case 12: session->moveInsertMarkerToNoteEdge(argument); break;
    case 13: session->insertMarkerToStart(); break;
    case 14: session->insertMarkerToEnd(); break;
    case 15: session->extendRangeStep(argument); break;
    case 16: session->extendRangePixels(argument); break;
    case 17: session->extendRangeToNoteEdge(argument); break;
    case 18: session->toggleRangeSelection(); break;
    case 19: session->selectNext(argument, false); break;
    case 20: session->selectNextSamePitch(argument); break;
    case 21: session->selectNext(argument, true); break;
    case 22:
    case 23:
    {
        const int before = firstSelectedPitch();
        session->transpose(match.action == 22 ? argument : argument * 12);
        const int after = firstSelectedPitch();
        // Plays a note if the transposition really changed the first selected pitch. A pitch of 0
        // or more also proves that a selected note exists, so the search below cannot end at
        // notes.end().
        if (after != before && after >= 0)
        {
            const auto& notes = session->lanes[static_cast<std::size_t>(session->activeLane)].notes;
            const auto first = std::find_if(notes.begin(), notes.end(), [](const auto& n) { return n.selected; });
            auditionNote(session->activeLane, first->pitch, first->velocity);
        }
        break;
    }
    case 24: session->moveStep(argument); break;
    case 25: session->nudgePixel(argument); break;
    case 26: session->lengthStep(argument); break;
    case 27: session->lengthPixel(argument); break;
    case 28:
        // Auto-repeat of a held Ctrl+E would commit the chop and chop its parts again.
        if (holdE && session->held)
            break;
        session->chop();
        if (session->held)
        {
            holdE = true;
            // The starting count for the arrow keys is the selection's length in grid steps: 4
            // beats on a 0.25 grid give 16. The lower bound on the step prevents a division by
            // zero, and a result that is not finite ends up as 2.
            const double parts = session->gestureSelectedLength() / std::max(session->gridStep(), 1e-6);
            // Clamped before rounding: a long selection on a fine grid must not overflow the count.
            chopPartCount = static_cast<int>(
                std::lround(std::clamp(std::isfinite(parts) ? parts : 0.0, 0.0, double(mostChopParts))));
            chopPartCount = std::clamp(chopPartCount, fewestChopParts, mostChopParts);
        }
        break;
    // This just arms the hold; the cutting happens when the pointer is pressed in the note area.
    case 29: holdE = true; break;
    case 30: session->join(); break;
    case 31: session->fitToRange(); break;
    case 32:
    {
        // A missing callback, or a grid that is zero, negative or not finite, falls back to the
        // current grid step.
        double grid = host.quantizeGrid ? host.quantizeGrid() : 0.0;
        if (!(std::isfinite(grid) && grid > 0.0))
            grid = session->gridStep();
        session->quantize(grid);
        break;
    }
    case 33:
        if (host.openQuantizeChoices)
            host.openQuantizeChoices();
        break;
    case 34:
        // Without a selection there is nothing to receive a velocity, so the digit is left unused
        // and no entry starts.
        if (!session->hasSelection())
            return false;
        digits = std::string(1, static_cast<char>('0' + argument));
        digitsSince = now();
        showDigitReadout();
        break;
    case 35: session->addVelocity(argument * 10); break;
    case 36: session->addVelocity(argument); break;
    case 37:
        // Auto-repeat must not get in here again: it would overwrite drawModeBeforeB with the
        // switched value and restart the hold time.
        if (!holdB)
        {
            holdB = true;
            holdBSince = now();
            drawModeBeforeB = session->drawMode;
            session->setDrawMode(!drawModeBeforeB);
        }
        break;
    case 38: session->stepGrid(true); break;
    case 39: session->stepGrid(false); break;
    case 40: session->toggleTriplet(); break;
    case 41: session->toggleSnap(); break;
    case 42: session->toggleGridMode(); break;
    case 43: session->zoomTime(argument); break;
    // The factors 1.25 and 0.8 are reciprocal, so one step in and one step out cancel. The last
    // argument is the vertical middle of the rows.
    case 44: session->zoomRows(lane, argument > 0 ? 1.25 : 0.8, (laneHeight(lane) - 1.0f) * 0.5f); break;
    case 45: session->zoomToSelection(); break;
    case 46: session->zoomBack(); break;
    case 47: session->fitWidth(); break;
    case 48: session->fitHeight(); break;
    case 49: session->scrollRows(lane, argument * 12); break;
    case 50: session->scrollRows(lane, argument); break;
    // An argument of 1 moves by three quarters of the view, so with 8 beats visible it scrolls 6
    // and keeps 2 in sight.
    case 51: session->scrollTime(argument * 0.75 * session->viewLength); break;
    case 52: session->toggleFoldToNotes(); break;
    case 53: session->toggleFoldToScale(); break;
    case 54: session->toggleHighlightScale(); break;
    default: return false;
    }
    return true;
}

// Handles a key while digits are pending. The return value counts only when consumed is true;
// otherwise the caller runs the key as a command.
bool LaneEditing::digitEntry(const KeyStroke& stroke, bool& consumed)
{
    consumed = true;
    if (stroke.kind == KeyKind::Digit && plain(stroke) && !stroke.shift)
    {
        // A fourth digit is swallowed without changing the text or the timer.
        if (digits.size() < mostDigits)
        {
            digits.push_back(stroke.character);
            digitsSince = now();
            showDigitReadout();
        }
        return true;
    }
    if (stroke.kind == KeyKind::Return && plain(stroke))
    {
        // The text is compared, not the number: "0" toggles the active state, while "00" sets
        // velocity 0.
        if (digits == "0")
            session->toggleActive();
        else
            session->setVelocity(std::stoi(digits));
        clearDigits();
        return true;
    }
    if (stroke.kind == KeyKind::Escape)
    {
        clearDigits();
        return true;
    }
    if (stroke.kind == KeyKind::Backspace && plain(stroke))
    {
        if (digits.size() > 1)
        {
            digits.pop_back();
            showDigitReadout();
        }
        else
        {
            clearDigits();
        }
        return true;
    }
    // Any other key ends the entry. A lone "0" still takes effect before that key's command runs,
    // whereas other digits are dropped without Return.
    if (digits == "0")
        session->toggleActive();
    clearDigits();
    consumed = false;
    return false;
}

// Places the readout beside the pointer if it was last seen in the active lane's note area, else
// above the first selected note, else at the start of the view.
void LaneEditing::showDigitReadout()
{
    const std::string text = "Vel " + digits;
    const float textWidth = host.textWidth ? host.textWidth(text) : 30.0f;
    const float width = (std::isfinite(textWidth) ? textWidth : 30.0f) + 12.0f;
    const int lane = std::max(static_cast<int>(session->activeLane), 0);
    float x = 0.0f;
    float y = 0.0f;
    if (lastPointerLane == lane && lastPointer.x >= noteAreaLeft && lastPointer.x < noteAreaRight)
    {
        x = lastPointer.x + 10.0f;
        y = lastPointer.y - 22.0f;
    }
    else
    {
        const auto& notes = session->lanes[static_cast<std::size_t>(lane)].notes;
        const auto first = std::find_if(notes.begin(), notes.end(), [](const auto& n) { return n.selected; });
        if (first != notes.end())
        {
            x = std::max(session->xAtBeat(first->start), 28.0f);
            const float rowY = session->yOfPitch(lane, first->pitch);
            y = (rowY >= 0.0f ? rowY + 1.0f : 8.0f) - 20.0f;
        }
        else
        {
            x = std::max(session->xAtBeat(session->viewStart), 28.0f);
            y = 8.0f - 20.0f;
        }
    }
    if (x + width > noteAreaRight)
        x = noteAreaRight - width - 2.0f;
    // With no room above, the box moves below: y = -12 becomes 30. The second bound keeps it above
    // the lane's lower edge, with 120 standing in until the lane has a height.
    if (y < 2.0f)
    {
        float height = laneBounds[static_cast<std::size_t>(lane)].height;
        if (!(height > 0.0f))
            height = 120.0f;
        y = std::min(y + 16.0f + 26.0f, height - 16.0f - 2.0f);
    }
    session->setReadout(text, lane, x, y, width);
    changed();
}

// Example with draw mode off before the press: releasing after 700 ms turns it off again,
// releasing after 200 ms leaves it on.
void LaneEditing::releaseB()
{
    holdB = false;
    if (now() - holdBSince > momentaryHold)
        session->setDrawMode(drawModeBeforeB);
}

void LaneEditing::holdKeyReleased(char key)
{
    if (key == 'E' && holdE)
    {
        holdE = false;
        if (session->held)
            session->endGesture();
        changed();
    }
    else if (key == 'B' && holdB)
    {
        releaseB();
        changed();
    }
}

// For moments when the keyboard goes away and the key-up may not arrive here. It commits any open
// gesture, whichever input began it.
void LaneEditing::releaseHoldKeys()
{
    if (session->held)
        session->endGesture();
    holdE = false;
    if (holdB)
        releaseB();
    changed();
}

int LaneEditing::firstSelectedPitch() const
{
    if (session->activeLane < 0 || session->activeLane > 2)
        return -1;
    for (const auto& note : session->lanes[static_cast<std::size_t>(session->activeLane)].notes)
        if (note.selected)
            return note.pitch;
    return -1;
}

// Has to be called regularly, because both the timeout of a lone "0" and the release of a key that
// sent no key-up event are noticed here.
void LaneEditing::tick()
{
    if (digits == "0" && now() - digitsSince >= loneZeroTimeout)
    {
        // If editing is not allowed the entry is still cleared, so the toggle cannot take effect
        // later.
        if (editingAllowed())
            session->toggleActive();
        clearDigits();
        changed();
    }
    if (!isKeyDown)
        return;
    if (holdE && !isKeyDown('E'))
    {
        holdE = false;
        if (session->held)
            session->endGesture();
        changed();
    }
    if (holdB && !isKeyDown('B'))
    {
        releaseB();
        changed();
    }
}

// Each press undoes one layer: first the pending digits, then an open gesture together with the
// selection. When there is no selection left to collapse, it gives up keyboard editing.
bool LaneEditing::escape()
{
    if (!keyboardMode)
        return false;
    if (!digits.empty())
    {
        clearDigits();
        return true;
    }
    if (session->held)
        session->endGesture();
    if (!session->collapseSelection())
        dropKeyboardFocus();
    changed();
    return true;
}

void LaneEditing::dropKeyboardFocus()
{
    const bool wasOn = keyboardMode;
    keyboardMode = false;
    releaseHoldKeys();
    clearDigits();
    for (int i = 0; i < 3; ++i)
        if (LaneView* view = host.laneView ? host.laneView(i) : nullptr)
        {
            view->releaseFocus();
            view->setFocusable(false);
        }
    // Reset after the loop, because a releaseFocus that reports straight back to laneFocusChanged
    // would set resumeLane again.
    resumeLane = -1;
    focusedLane = -1;
    if (wasOn && host.keyboardModeChanged)
        host.keyboardModeChanged(false);
}

// Reacts just to the loss of focus by the lane recorded in focusedLane; a late report from another
// lane must not end keyboard editing.
void LaneEditing::laneFocusChanged(int lane, bool focused)
{
    if (focused || lane < 0 || lane != focusedLane)
        return;
    // The editor lost the keyboard to another window or control: remember the lane to come back to.
    keyboardMode = false;
    resumeLane = lane;
    focusedLane = -1;
    releaseHoldKeys();
    clearDigits();
}

// A press elsewhere in the editor ends keyboard editing, except at places where the host says the
// lanes keep the focus.
void LaneEditing::pointerDownOutsideLanes(zvui::Point p)
{
    if (!keyboardMode || !p.isFinite() || insideLaneBand(p))
        return;
    if (host.keepsLaneFocus && host.keepsLaneFocus(p))
        return;
    dropKeyboardFocus();
}

void LaneEditing::pointerOutsideLanes(zvui::Point p)
{
    if (!p.isFinite())
        return;
    if (insideLaneBand(p) || (host.keepsLaneFocus && host.keepsLaneFocus(p)))
        resumeKeyboardMode();
}

// Tries the next lane before the previous one, so with lane 1 hidden and both others shown the
// result is 2. Returns -1 when no other lane is shown.
int LaneEditing::nearestShownLane(int lane) const
{
    for (const int offset : {1, -1, 2, -2})
    {
        const int candidate = lane + offset;
        if (candidate >= 0 && candidate <= 2 && laneShown[static_cast<std::size_t>(candidate)])
            return candidate;
    }
    return -1;
}

bool LaneEditing::setLanesShown(const bool shown[3])
{
    for (std::size_t i = 0; i < 3; ++i)
        laneShown[i] = shown[i];
    // An unset lane (-1) does not count as hidden, so the checks below need no test of their own
    // for it.
    const auto hidden = [this](int lane) { return lane >= 0 && lane <= 2 && !laneShown[std::size_t(lane)]; };
    // This local hides the drag state's member of the same name.
    bool moved = false;
    const int active = session->activeLane;
    if (hidden(active))
    {
        const int target = nearestShownLane(active);
        if (target >= 0)
        {
            // The digits were typed for the old lane's selection and must not be applied to the
            // new lane.
            clearDigits();
            session->setActiveLane(target);
            moved = true;
        }
    }
    // Checked apart from the active lane, since the two are stored separately and may differ. The
    // return value does not report a move of the focus.
    if (keyboardMode && hidden(focusedLane))
    {
        const int target = nearestShownLane(focusedLane);
        if (target >= 0)
            enterKeyboardMode(target);
        else
            dropKeyboardFocus();
    }
    else if (!keyboardMode && hidden(resumeLane))
    {
        resumeLane = nearestShownLane(resumeLane);
    }
    if (hidden(menuLane))
        menuLane = -1;
    if (hidden(lastPointerLane))
        lastPointerLane = -1;
    return moved;
}

} // namespace nurvo::ui
