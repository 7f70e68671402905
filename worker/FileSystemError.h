#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace nurvo
{

// A file-system error whose message begins with the failed operation ("rename: ...") rather than the
// standard library's own prefix, so that the worker's error line names what failed first.
class FileSystemError : public std::filesystem::filesystem_error
{
public:
    FileSystemError(const std::string& operation, const std::filesystem::path& first,
                    const std::filesystem::path& second, std::error_code error);
    FileSystemError(const std::string& operation, const std::filesystem::path& path, std::error_code error);

    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

} // namespace nurvo
