#pragma once

#include "plugin/edit/Grid.h"
#include "plugin/edit/Note.h"

#include <array>
#include <cstdint>
#include <string>

namespace nurvo::edit
{

// One lane of the editing model, copied whole.
struct Lane
{
    Notes notes;         // current notes, in note order
    Notes model;         // the notes the last adopted analysis gave, none selected; the target of Reset Lane
    bool edited = false; // the notes differ from the model through a user edit
    bool silent = false; // the analysis found the part silent
};

using EditLanes = std::array<Lane, 3>;

// The persistent edit state. Once published it is never changed and travels as a shared pointer to const.
struct Saved
{
    bool valid = false; // a session existed when the record was made; otherwise the lanes are empty
    EditLanes lanes{};  // every note's selected flag is false
    GridSettings grid{};
    std::string fileName;
    double seconds = 0.0;
    double bpm = 120.0;
    double leadBeats = 0.0;
    // The processor fills these three when it writes its state.
    bool hasTiming = false;
    double detectedBpm = 0.0;
    double downbeatSeconds = 0.0;
    bool showAllLanes = false;
    bool single = false;
};

// The pitch rows of one lane.
struct RowView
{
    std::int32_t mode = 0;     // 0 all keys, 1 fold to the pitches used, 2 fold to the key's scale
    std::int32_t firstRow = 0; // index into the lane's row list of the topmost visible row
    std::int32_t rowCount = 0;
};

// One parameter change inside an undo step; values are normalised 0..1.
struct ParamChange
{
    std::string paramId;
    float before = 0.0f;
    float after = 0.0f;
};

} // namespace nurvo::edit
