#pragma once

namespace nurvo::engine::sentences
{

// The user-facing sentences an analysis job ends with; the session shows them as they stand.
inline constexpr const char* tooLong = "This file is longer than 20 minutes. Please use a shorter part.";
inline constexpr const char* engineMissing = "Nurvo's engine files are missing. Please install Nurvo again.";
inline constexpr const char* modelsUnloadable = "The engine could not load its model files. Please install Nurvo again.";
inline constexpr const char* unreadableFile = "This file could not be read.";
inline constexpr const char* engineStopped = "The engine stopped unexpectedly. Please try again.";

} // namespace nurvo::engine::sentences
