/*
 * Defines how a view describes itself to accessibility and how a request comes back to it. A
 * SemanticDescriptor states the role, texts, numbers and supported actions; a
 * SemanticActionRequest names one action with its optional payload.
 */
#pragma once

#include "zvui/core/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zvui
{

// SemanticDescriptor::isComplete uses StaticText as the upper bound, so a role added after it is
// refused until that check is moved.
enum class SemanticRole : uint8_t
{
    None = 0,
    Group = 1,
    Button = 2,
    Toggle = 3,
    Slider = 4,
    ComboBox = 5,
    List = 6,
    ListItem = 7,
    Menu = 8,
    MenuItem = 9,
    TextField = 10,
    StaticText = 11,
};

// SemanticsRegistry::perform uses ShowMenu as the upper bound in the same way.
enum class SemanticAction : uint8_t
{
    Press = 0,
    Increment = 1,
    Decrement = 2,
    SetValue = 3,
    SetText = 4,
    SetSelection = 5,
    Focus = 6,
    ShowMenu = 7,
};

// Byte offsets into the UTF-8 value text.
struct TextRange
{
    uint64_t start = 0;
    uint64_t length = 0;

    bool operator==(const TextRange&) const = default;
};

struct SemanticDescriptor
{
    // Holds a SemanticRole as a raw byte and may be out of range; the default, None, does not pass
    // isComplete.
    uint8_t role = 0;
    std::string label;
    std::string description;
    std::string valueText;
    std::optional<double> value;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> step;
    bool disabled = false;
    bool selected = false;
    bool toggled = false;
    bool expanded = false;
    bool readOnly = false;
    std::optional<TextRange> selection;
    std::vector<SemanticAction> actions;

    bool isComplete() const;
    bool supports(SemanticAction action) const;
    bool operator==(const SemanticDescriptor&) const = default;
};

struct SemanticActionRequest
{
    // A SemanticAction as a raw byte, to be range-checked before it is cast.
    uint8_t action = 0;
    std::optional<double> value;
    std::optional<std::string> text;
    std::optional<TextRange> selection;
};

// Whether a range lies within a text of the given length, computed without overflow.
inline bool rangeFits(const TextRange& range, uint64_t textLength)
{
    // The subtraction runs only once start is known to fit. In a text of 5 bytes, start 3 allows a
    // length of up to 2, and an empty range at 5 fits.
    return range.start <= textLength && range.length <= textLength - range.start;
}

} // namespace zvui
