/*
 * Decides whether a semantic descriptor is consistent and offers what its role needs. isComplete
 * first applies the rules common to all roles, then uses supports to look for the actions that the
 * particular role requires.
 */
#include "zvui/core/Semantics.h"

#include <algorithm>
#include <cmath>

namespace zvui
{

namespace
{
bool finiteValue(const std::optional<double>& value)
{
    return value.has_value() && std::isfinite(*value);
}
} // namespace

bool SemanticDescriptor::supports(SemanticAction action) const
{
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

bool SemanticDescriptor::isComplete() const
{
    // The role is a raw byte, so its range is checked before the cast in the switch.
    if (role == static_cast<uint8_t>(SemanticRole::None) ||
        role > static_cast<uint8_t>(SemanticRole::StaticText))
        return false;
    // Compares each action with those after it, so a list that names an action twice is refused.
    for (std::size_t index = 0; index < actions.size(); ++index)
        if (std::find(actions.begin() + static_cast<std::ptrdiff_t>(index) + 1, actions.end(),
                      actions[index]) != actions.end())
            return false;
    if (selection && !rangeFits(*selection, valueText.size()))
        return false;
    if (label.empty())
        return false;

    switch (static_cast<SemanticRole>(role))
    {
    case SemanticRole::Button:
    case SemanticRole::Toggle:
    case SemanticRole::ListItem:
    case SemanticRole::MenuItem:
        return supports(SemanticAction::Press);
    case SemanticRole::Slider:
        // The four numbers must be present and finite before the comparisons below dereference
        // them.
        if (!finiteValue(value) || !finiteValue(min) || !finiteValue(max) || !finiteValue(step))
            return false;
        if (!(*min <= *value && *value <= *max && *min < *max))
            return false;
        // A step may equal the whole range but not exceed it: for 0 to 10, a step of 10 passes and
        // 11 fails.
        if (!(0.0 < *step && *step <= *max - *min))
            return false;
        return supports(SemanticAction::Increment) && supports(SemanticAction::Decrement) &&
               supports(SemanticAction::SetValue);
    case SemanticRole::ComboBox:
        return supports(SemanticAction::Press) && supports(SemanticAction::ShowMenu);
    case SemanticRole::TextField:
        // A read-only field may leave out SetText, but it must still accept focus.
        return supports(SemanticAction::Focus) && (readOnly || supports(SemanticAction::SetText));
    default:
        return true;
    }
}

} // namespace zvui
