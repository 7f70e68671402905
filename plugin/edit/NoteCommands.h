#pragma once

#include "plugin/edit/Note.h"

#include <cstddef>
#include <functional>
#include <vector>

// The note commands: free functions over one lane's note list. Each changing command keeps the list in note
// order and returns true when a note's start, length, pitch, velocity or active flag changed, or the count did;
// a change of selection alone reports false. Bad arguments give false and leave the list as it was.
namespace nurvo::edit::cmd
{

// Copies the list, runs change, stable-sorts into note order and reports whether the content differs.
bool mutate(Notes& notes, const std::function<void()>& change);

// Normalises the note (pitch, velocity, start, length) and inserts it after every note with the same start and
// pitch; returns its index. active and selected are kept as given.
std::size_t insertNote(Notes& notes, Note note);
bool eraseAt(Notes& notes, std::size_t index);
// Limits a shift so that the selected notes move as one group, start at 0 or later and stay within 21..108.
void clampShift(const Notes& notes, double& beats, int& semitones);

bool addVelocity(Notes& notes, int delta);
bool setVelocity(Notes& notes, int velocity);
bool transpose(Notes& notes, int semitones);
bool move(Notes& notes, double beats, int semitones);
bool copyMove(Notes& notes, double beats, int semitones);
bool resizeStart(Notes& notes, double delta);
bool resizeEnd(Notes& notes, double delta);
bool toggleActive(Notes& notes);
bool deleteSelected(Notes& notes);
bool deleteStartingIn(Notes& notes, double from, double to);
bool splitAt(Notes& notes, double at, bool selectedOnly);
bool splitNote(Notes& notes, std::size_t index, double at);
bool chopOnGrid(Notes& notes, double grid);
bool chopInParts(Notes& notes, int parts);
bool join(Notes& notes);
bool fitToRange(Notes& notes, double from, double to);
bool quantize(Notes& notes, double grid);
bool duplicate(Notes& notes, double offset);
// at not a number keeps the clip's own times; otherwise the clip's earliest note lands on at.
bool paste(Notes& notes, const Notes& clip, double at);

bool anySelected(const Notes& notes);
bool allSelectedInactive(const Notes& notes);
// Smallest start and largest end of the selected notes; false (start = max, end = -max) without a selection.
bool selectionExtent(const Notes& notes, double& start, double& end);
Notes copySelected(const Notes& notes);
void deselectAll(Notes& notes);
void selectAll(Notes& notes);
void invertSelection(Notes& notes);
void selectOnly(Notes& notes, std::size_t index);
void toggleSelected(Notes& notes, std::size_t index);
void selectPitch(Notes& notes, int pitch, bool toggle);
void selectStartingIn(Notes& notes, double from, double to);
// base, when given, keeps its set positions selected (the selection an additive marquee started from).
void selectInRect(Notes& notes, double beatA, double beatB, int pitchA, int pitchB, const std::vector<bool>* base);

} // namespace nurvo::edit::cmd
