/*
 * Turns the zoom and grid settings into a cell size in beats, names that cell and snaps positions
 * to its multiples. gridCell chooses the cell; the step, the label and the switch to fixed mode
 * all start from it, so they agree. The snapping functions keep no state and take the cell from
 * their caller.
 */
#include "plugin/edit/Grid.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nurvo::edit
{
namespace
{

constexpr int levelCount = 10;
// Smallest on-screen width of a cell, in pixels, per adaptive density.
constexpr std::array<double, 5> adaptiveMinimumPixels{48.0, 24.0, 12.0, 8.0, 5.0};

double cellOfLevel(int level)
{
    return 32.0 / std::ldexp(1.0, level);
}

} // namespace

double fixedCell(int level)
{
    return cellOfLevel(std::clamp(level, 0, levelCount - 1));
}

// Adaptive mode tries the levels from finest to coarsest and takes the first cell that is wide
// enough. At 40 pixels per beat and density 2, level 7 gives 10 pixels, less than 12, so level 6
// wins with 20 pixels: half a beat.
double gridCell(const GridSettings& grid, double pixelsPerBeat)
{
    if (!grid.adaptive)
        return fixedCell(grid.fixedLevel);
    const double minPixels = adaptiveMinimumPixels[static_cast<std::size_t>(std::clamp(grid.adaptiveLevel, 0, 4))];
    for (int level = levelCount - 1; level >= 0; --level)
        if (cellOfLevel(level) * pixelsPerBeat >= minPixels - 1e-9)
            return cellOfLevel(level);
    return 32.0;
}

double gridStep(const GridSettings& grid, double pixelsPerBeat)
{
    const double cell = gridCell(grid, pixelsPerBeat);
    return grid.triplet ? cell * (2.0 / 3.0) : cell;
}

std::string gridLabel(const GridSettings& grid, double pixelsPerBeat)
{
    if (!grid.snap)
        return "Off";
    const double cell = gridCell(grid, pixelsPerBeat);
    std::string text;
    if (cell >= 3.999999999)
    {
        const long bars = std::lround(cell * 0.25);
        text = std::to_string(bars) + (bars == 1 ? " Bar" : " Bars");
    }
    else
    {
        text = "1/" + std::to_string(std::lround(4.0 / cell));
    }
    if (grid.triplet)
        text += "T";
    return text;
}

void GridSettings::stepLevel(bool narrow)
{
    const int delta = narrow ? 1 : -1;
    if (adaptive)
        adaptiveLevel = std::clamp(adaptiveLevel + delta, 0, 4);
    else
        fixedLevel = std::clamp(fixedLevel + delta, 0, levelCount - 1);
}

void GridSettings::toggleMode(double pixelsPerBeat)
{
    if (adaptive)
    {
        // Inverts 32 / 2^level: a cell of 0.5 gives log2(64), so level 6.
        const long level = std::lround(std::log2(32.0 / gridCell(*this, pixelsPerBeat)));
        fixedLevel = static_cast<std::int32_t>(std::clamp(level, 0L, static_cast<long>(levelCount - 1)));
    }
    adaptive = !adaptive;
}

double floorToGrid(double x, double cell)
{
    return std::floor(x / cell + 1e-9) * cell;
}

double roundToGrid(double x, double cell)
{
    return std::round(x / cell) * cell;
}

double nextGridLine(double x, double cell)
{
    return (std::floor(x / cell + 1e-9) + 1.0) * cell;
}

double previousGridLine(double x, double cell)
{
    // From a position on a line this goes back a whole cell: 2.0 with cell 1 gives 1.0, not 2.0.
    return (std::ceil(x / cell - 1e-9) - 1.0) * cell;
}

} // namespace nurvo::edit
