/*
 * Composes the message once, at construction, so that what() can return it without allocating; a
 * failed rename reads like "rename: No such file or directory [a.part] [a]".
 */
#include "worker/FileSystemError.h"

namespace nurvo
{

FileSystemError::FileSystemError(const std::string& operation, const std::filesystem::path& first,
                                 const std::filesystem::path& second, std::error_code error)
    : std::filesystem::filesystem_error(operation, first, second, error),
      message(operation + ": " + error.message() + " [" + first.string() + "] [" + second.string() + "]")
{
}

// The base class still gets path and code, so handlers can query them; path2() is empty.
FileSystemError::FileSystemError(const std::string& operation, const std::filesystem::path& path,
                                 std::error_code error)
    : std::filesystem::filesystem_error(operation, path, error),
      message(operation + ": " + error.message() + " [" + path.string() + "]")
{
}

} // namespace nurvo
