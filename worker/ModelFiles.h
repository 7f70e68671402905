#pragma once

#include <filesystem>

namespace nurvo
{

// Whether path names an existing regular file (links followed). A status query that fails for a reason
// other than "not found" throws std::filesystem::filesystem_error naming the operation "status".
bool isRegularModelFile(const std::filesystem::path& path);

// Throws ModelError "nurvo: missing model file " + path unless isRegularModelFile(path).
void requireModelFile(const std::filesystem::path& path);

} // namespace nurvo
