/*
 * Checks that a model file is present, keeping a file that is absent apart from a status query
 * that fails.
 */
#include "worker/ModelFiles.h"

#include "engine/analysis/Errors.h"

#include <system_error>

namespace nurvo
{

bool isRegularModelFile(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // Both codes mean absent and end in false; a refused permission, for example, throws instead.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        throw std::filesystem::filesystem_error("status", path, error);
    return std::filesystem::is_regular_file(status);
}

void requireModelFile(const std::filesystem::path& path)
{
    if (!isRegularModelFile(path))
        throw ModelError("nurvo: missing model file " + path.string());
}

} // namespace nurvo
