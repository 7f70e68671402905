/*
 * Appends time-stamped lines to a text file and moves that file aside once the next line would
 * push it over its size limit. append creates the folder, stamps the message, measures the file
 * and, if the line does not fit, calls rotate before writeLine opens, writes and closes. Neither a
 * file handle nor a size is kept between calls, so the file may be moved or deleted in between.
 */
#include "zvui/host/RotatingLog.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace zvui
{

namespace fs = std::filesystem;

namespace
{
// "/var/log/a.txt" gives "/var/log", "/a.txt" gives "/", and a bare "a.txt" gives an empty path,
// which append takes to mean that there is no folder to create.
fs::path parentFolder(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos)
        return {};
    std::wstring folder = path.substr(0, separator);
    while (!folder.empty() && (folder.back() == L'/' || folder.back() == L'\\'))
        folder.pop_back();
    if (folder.empty())
        return fs::path("/");
    return fs::path(folder);
}

// A file that was not there counts as success: fs::remove sets the error only when the removal
// fails.
bool removeIfPresent(const fs::path& file)
{
    std::error_code error;
    fs::remove(file, error);
    return !error;
}
} // namespace

RotatingLog::RotatingLog(std::wstring path, uint64_t maxBytes, int32_t keep)
    : RotatingLog(std::move(path), maxBytes, keep, [] { return std::chrono::system_clock::now(); })
{
}

RotatingLog::RotatingLog(std::wstring pathText, uint64_t maxBytesValue, int32_t keepValue, Clock clockValue)
    : path(pathText), maxBytes(maxBytesValue), keep(keepValue < 0 ? 0 : keepValue),
      clock(std::move(clockValue))
{
}

std::string RotatingLog::utcStamp(std::chrono::system_clock::time_point time)
{
    // floor keeps times before 1970 in the right second: half a second before the epoch becomes
    // -1, where a plain cast would give 0.
    const std::time_t seconds =
        static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count());
    std::tm broken{};
    if (gmtime_r(&seconds, &broken) == nullptr)
        return {};
    char text[32];
    const int length =
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", broken.tm_year + 1900,
                      broken.tm_mon + 1, broken.tm_mday, broken.tm_hour, broken.tm_min, broken.tm_sec);
    // A four-digit year gives exactly 20 characters. Year 10000 would give 21, and append then
    // drops the message.
    if (length != 20)
        return {};
    return std::string(text, static_cast<std::size_t>(length));
}

fs::path RotatingLog::backupPath(int32_t number) const
{
    std::string name = path.native();
    name += '.';
    name += std::to_string(number);
    return fs::path(std::move(name));
}

void RotatingLog::append(std::string_view message)
{
    try
    {
        const fs::path folder = parentFolder(path.wstring());
        if (!folder.empty())
        {
            std::error_code error;
            fs::create_directories(folder, error);
            if (error)
                return;
        }
        const std::string stamp = utcStamp(clock());
        if (stamp.empty())
            return;
        std::string line = stamp + " | ";
        line.append(message);
        line += '\n';

        std::error_code error;
        uint64_t currentSize = 0;
        const fs::file_status status = fs::status(path, error);
        // A missing file can set the error too, but it is the normal state before the first line
        // and counts as size 0.
        if (error && status.type() != fs::file_type::not_found)
            return;
        if (fs::exists(status))
        {
            currentSize = fs::file_size(path, error);
            if (error)
                return;
        }
        // The first comparison keeps the unsigned subtraction from wrapping. With a limit of 100
        // and 90 bytes in the file, a 10-byte line fits and an 11-byte line rotates. A line longer
        // than the whole limit is still written, after a rotation.
        const bool fits = maxBytes >= currentSize && maxBytes - currentSize >= line.size();
        if (!fits && !rotate())
            return;
        writeLine(line);
    }
    catch (...)
    {
        // A log must never take its caller down.
    }
}

bool RotatingLog::rotate()
{
    if (keep == 0)
        return removeIfPresent(path);
    if (!removeIfPresent(backupPath(keep)))
        return false;
    // Goes from the oldest backup down, so that each rename lands on a name already vacated. With
    // keep 2, .2 is deleted, .1 becomes .2 and the log becomes .1; a gap in the numbers is
    // skipped.
    for (int32_t number = keep - 1; number >= 1; --number)
    {
        std::error_code error;
        const fs::path from = backupPath(number);
        const fs::file_status status = fs::symlink_status(from, error);
        if (status.type() == fs::file_type::not_found)
            continue;
        if (error)
            return false;
        fs::rename(from, backupPath(number + 1), error);
        if (error)
            return false;
    }
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found)
        return true;
    if (error)
        return false;
    fs::rename(path, backupPath(1), error);
    return !error;
}

bool RotatingLog::writeLine(const std::string& line)
{
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file < 0)
        return false;
    // One write of the whole line, so that two logs on one file interleave whole lines.
    const ssize_t written = ::write(file, line.data(), line.size());
    ::close(file);
    return written == static_cast<ssize_t>(line.size());
}

} // namespace zvui
