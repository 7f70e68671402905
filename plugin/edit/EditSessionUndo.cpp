/*
 * Records lane edits and parameter changes as steps and moves them between an undo and a redo
 * stack. A lane edit runs beginStep, rememberLane, the change itself and then commitStep, which
 * keeps the step if something differs. A lane step stores whole lanes, which undo and redo swap
 * with the current ones; a parameter step stores the values before and after. Recording a new step
 * empties the redo stack.
 */
#include "plugin/edit/EditSession.h"

#include <algorithm>

namespace nurvo::edit
{

void EditSession::closeOpenStep()
{
    // An open step is committed whether or not it is held, so that a gesture interrupted by a key command,
    // an undo or an adoption stays undoable and marks its lane edited.
    if (held || stepOpen)
    {
        held = false;
        gestureLane = -1;
        gestureOrigin.clear();
    }
    commitStep();
}

void EditSession::beginStep()
{
    // A step that is still open has to be committed first, because pending is overwritten below.
    closeOpenStep();
    pending = Step{};
    pending.lane = activeLane;
    laneReset = {};
    stepOpen = true;
}

void EditSession::rememberLane(int lane)
{
    const auto index = static_cast<std::size_t>(std::clamp(lane, 0, 2));
    // Must run before the lane changes. The first copy made in a step stays, so several changes to
    // a lane undo together.
    if (stepOpen && !pending.lanes[index])
        pending.lanes[index] = lanes[index];
}

void EditSession::commitStep()
{
    if (!stepOpen)
        return;
    stepOpen = false;
    bool changed = false;
    for (std::size_t k = 0; k < 3; ++k)
    {
        if (!pending.lanes[k])
            continue;
        const Lane& before = *pending.lanes[k];
        // Equal notes with a different edited flag still count as a change: resetting an edited
        // lane whose notes already match the model can be undone. A lane equal in both is dropped
        // from the step.
        if (!sameContent(before.notes, lanes[k].notes))
        {
            if (!laneReset[k])
                lanes[k].edited = true;
            changed = true;
        }
        else if (lanes[k].edited == before.edited)
        {
            pending.lanes[k].reset();
        }
        else
        {
            changed = true;
        }
    }
    if (changed)
    {
        pushUndo(std::move(pending));
        redoStack.clear();
        publishSaved();
    }
    pending = Step{};
    ++revision;
}

void EditSession::pushUndo(Step step)
{
    undoStack.push_back(std::move(step));
    if (undoStack.size() > undoLimit)
        undoStack.erase(undoStack.begin());
}

void EditSession::applyEdit(const std::string& label, const std::function<void(Notes&)>& change)
{
    if (activeLane < 0 || !hasSession)
        return;
    beginStep();
    pending.label = label;
    rememberLane(activeLane);
    change(lanes[static_cast<std::size_t>(activeLane)].notes);
    commitStep();
}

bool EditSession::undo()
{
    return travelHistory(HistoryDirection::backward);
}

bool EditSession::redo()
{
    return travelHistory(HistoryDirection::forward);
}

bool EditSession::travelHistory(HistoryDirection direction)
{
    const bool backward = direction == HistoryDirection::backward;
    std::vector<Step>& source = backward ? undoStack : redoStack;
    std::vector<Step>& target = backward ? redoStack : undoStack;
    // Comes before the empty test, since closing can push a step and clear the redo stack. An undo
    // in the middle of a gesture thus takes back that gesture.
    closeOpenStep();
    if (source.empty())
        return false;
    Step step = std::move(source.back());
    source.pop_back();

    if (step.params.empty())
    {
        Step inverse;
        inverse.lane = activeLane;
        inverse.label = step.label;
        for (std::size_t k = 0; k < 3; ++k)
        {
            if (!step.lanes[k])
                continue;
            // The current lane is saved before the stored one replaces it, so the opposite move
            // can swap them back, edited flag included.
            inverse.lanes[k] = std::move(lanes[k]);
            lanes[k] = std::move(*step.lanes[k]);
        }
        if (step.lane >= 0)
            activeLane = step.lane;
        target.push_back(std::move(inverse));
        publishSaved();
        ++revision;
        return true;
    }

    // Parameter steps hold both values, so the same step serves in both directions. Order matters
    // if a parameter occurs twice: for 1 to 2 and then 2 to 3, undoing newest first ends at 1,
    // while the recorded order would end at 2.
    const std::vector<ParamChange> changes = step.params;
    target.push_back(std::move(step));
    ++revision;
    if (!applyParameter)
        return true;
    // Undo restores the earlier values newest change first; redo sets the later values in recorded order.
    if (backward)
        for (auto change = changes.rbegin(); change != changes.rend(); ++change)
            applyParameter(change->paramId, change->before);
    else
        for (const ParamChange& change : changes)
            applyParameter(change.paramId, change.after);
    return true;
}

void EditSession::recordParameterStep(std::string label, std::vector<ParamChange> changes)
{
    // Unchanged values are dropped; if nothing remains, no step is made and the redo stack
    // survives.
    std::erase_if(changes, [](const ParamChange& change) { return change.before == change.after; });
    if (changes.empty())
        return;
    Step step;
    step.label = std::move(label);
    step.params = std::move(changes);
    pushUndo(std::move(step));
    redoStack.clear();
    ++revision;
}

void EditSession::resetLane(int lane)
{
    if (!hasSession)
        return;
    const auto index = static_cast<std::size_t>(std::clamp(lane, 0, 2));
    beginStep();
    pending.label = "Reset Lane";
    rememberLane(static_cast<int>(index));
    Lane& target = lanes[index];
    target.notes = target.model;
    for (Note& note : target.notes)
        note.selected = false;
    target.edited = false;
    // Set after beginStep, which clears these flags. Without it commitStep would mark a lane whose
    // notes changed as edited again.
    laneReset[index] = true;
    commitStep();
}

} // namespace nurvo::edit
