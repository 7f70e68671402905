#pragma once

#include <string>
#include <vector>

namespace nurvo::ui
{

// One item of the lane context menu as plain data, so the menu can be built and checked without a window.
struct MenuEntry
{
    int id = 0; // 0 for an item that only opens its submenu
    std::string text;
    bool enabled = false;
    bool separatorBefore = false;
    bool ticked = false;
    std::vector<MenuEntry> submenu; // when not empty the item opens it and has no command of its own
};

// Command ids of the lane context menu; the editor appends its own items with ids outside these.
namespace menu_command
{
constexpr int cut = 1;
constexpr int copy = 2;
constexpr int paste = 3;
constexpr int duplicate = 4;
constexpr int remove = 5;
constexpr int toggleActive = 6;
constexpr int quantize = 7;
constexpr int chop = 8;
constexpr int join = 9;
constexpr int fitToRange = 10;
constexpr int moveToFirstLane = 11; // 11, 12, 13: move to lane id - 11
constexpr int selectAll = 14;
constexpr int resetLane = 15;
constexpr int undo = 100;
constexpr int redo = 101;
constexpr int addNote = 102;
constexpr int drawMode = 103;
constexpr int firstVelocity = 120; // 120..124: the velocity table below
constexpr int showAllLanes = 130;
constexpr int velocities[5] = {32, 64, 80, 100, 127};
} // namespace menu_command

} // namespace nurvo::ui
