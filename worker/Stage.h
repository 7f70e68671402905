#pragma once

#include <cstdint>

namespace nurvo
{

// The two progress stages of the classic flow, as their numbers travel in the protocol.
enum class Stage : std::int32_t
{
    splitting = 0,
    findingNotes = 1,
};

inline const char* stageName(Stage stage)
{
    return static_cast<std::int32_t>(stage) == 0 ? "splitting" : "findingNotes";
}

} // namespace nurvo
