#pragma once

#include "zvui/core/InputEvents.h"

#include <cstdint>
#include <vector>

namespace nurvo::ui
{

// The key of a stroke or of a key-command row.
enum KeyKind : int
{
    KeyNone = 0,
    KeyEscape = 1,
    KeyReturn = 2,
    KeySpace = 3,
    KeyTab = 4,
    KeyBackspace = 5,
    KeyDelete = 6,
    KeyLeft = 7,
    KeyRight = 8,
    KeyUp = 9,
    KeyDown = 10,
    KeyHome = 11,
    KeyEnd = 12,
    KeyPageUp = 13,
    KeyPageDown = 14,
    KeyLetter = 15,
    KeyDigit = 16,
    KeyPlus = 17,
    KeyMinus = 18,
};

enum SelectionCondition : int
{
    SelectionAlways = 0,
    SelectionRequired = 1,
    SelectionAbsent = 2,
};

// One key press in the form the command table compares.
struct KeyStroke
{
    int kind = KeyNone;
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
    int key = KeyNone;
    char character = 0; // '*' stands for any digit
    KeyLayoutFlags mac;
    KeyLayoutFlags windows;
    int selection = SelectionAlways;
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
