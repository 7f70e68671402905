#pragma once

#include "zvui/core/InputEvents.h"

#include <cstdint>
#include <vector>

namespace nurvo::ui
{

// The key of a stroke or of a key-command row; plain ints so that records and tables hold them as such.
struct KeyKind
{
    enum : int
    {
        None = 0,
        Escape = 1,
        Return = 2,
        Space = 3,
        Tab = 4,
        Backspace = 5,
        Delete = 6,
        Left = 7,
        Right = 8,
        Up = 9,
        Down = 10,
        Home = 11,
        End = 12,
        PageUp = 13,
        PageDown = 14,
        Letter = 15,
        Digit = 16,
        Plus = 17,
        Minus = 18,
    };
};

struct SelectionCondition
{
    enum : int
    {
        Always = 0,
        Required = 1, // only when the active lane has a selected note
        Absent = 2,   // only when it has none
    };
};

// One key press in the form the command table compares.
struct KeyStroke
{
    int kind = KeyKind::None;
    char character = 0; // upper-case letter or digit character
    uint8_t shift = 0;
    uint8_t ctrl = 0;
    uint8_t alt = 0;
    uint8_t command = 0;
};

struct KeyLayoutFlags
{
    uint8_t available = 0;
    uint8_t shift = 0;
    uint8_t primary = 0;
    uint8_t alt = 0;
};

// One row of the key-command table.
struct KeyCommand
{
    const char* name = "";
    int key = KeyKind::None;
    char character = 0; // '*' stands for any digit
    KeyLayoutFlags mac;
    KeyLayoutFlags windows;
    int selection = SelectionCondition::Always;
    int action = 0;
    int argument = 0;
    uint8_t anyShift = 0;
};

struct KeyCommandMatch
{
    int action = 0;
    int argument = 0;
};

KeyStroke translateKey(const zvui::KeyEvent& event);

// Built once, on first use, and kept for the life of the process.
const std::vector<KeyCommand>& keyCommandTable();

KeyCommandMatch matchKeyCommand(const KeyStroke& stroke, bool primaryIsCtrl, bool hasSelection);

} // namespace nurvo::ui
