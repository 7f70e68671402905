#pragma once

#include <cstdint>
#include <string>

// The note editor's grid: ten levels from 8 bars (level 0) to 1/64 (level 9), four beats to a bar.
namespace nurvo::edit
{

struct GridSettings
{
    bool adaptive = true;             // the level follows the zoom
    std::int32_t fixedLevel = 7;      // 0..9, used when not adaptive
    std::int32_t adaptiveLevel = 2;   // density 0..4 of the adaptive grid, 0 coarsest
    bool triplet = false;             // the step is two thirds of the cell
    bool snap = true;                 // edits snap to the grid; the label reads "Off" without it

    // One level finer (narrow) or coarser, of whichever level is in use.
    void stepLevel(bool narrow);
    // Switches between adaptive and fixed; leaving adaptive keeps the cell that it showed.
    void toggleMode(double pixelsPerBeat);
};

inline bool operator==(const GridSettings& a, const GridSettings& b)
{
    return a.adaptive == b.adaptive && a.fixedLevel == b.fixedLevel && a.adaptiveLevel == b.adaptiveLevel
        && a.triplet == b.triplet && a.snap == b.snap;
}

// 32 / 2^level beats, level kept within 0..9.
double fixedCell(int level);
double gridCell(const GridSettings& grid, double pixelsPerBeat);
// The cell, or two thirds of it for a triplet grid.
double gridStep(const GridSettings& grid, double pixelsPerBeat);
std::string gridLabel(const GridSettings& grid, double pixelsPerBeat);

// Snapping; cell must be greater than 0. A position within 1e-9 cell below a line counts as on it.
double floorToGrid(double x, double cell);
double roundToGrid(double x, double cell);
double nextGridLine(double x, double cell);
double previousGridLine(double x, double cell);

} // namespace nurvo::edit
