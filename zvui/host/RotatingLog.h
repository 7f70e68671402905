#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zvui
{

// A text log of UTC-stamped lines, capped in size, with numbered backups (log.txt.1 is the newest). Every
// failure drops the one message; nothing throws and nothing is remembered, so the next append tries again.
// No lock: each append writes its whole line at once.
class RotatingLog
{
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    RotatingLog(std::wstring path, uint64_t maxBytes, int32_t keep);
    // For tests: the clock that stamps each line.
    RotatingLog(std::wstring path, uint64_t maxBytes, int32_t keep, Clock clock);

    void append(std::string_view message);

    // "YYYY-MM-DDThh:mm:ssZ", or empty when the time cannot be broken down.
    static std::string utcStamp(std::chrono::system_clock::time_point time);
    std::filesystem::path backupPath(int32_t number) const;

  private:
    bool rotate();
    bool writeLine(const std::string& line);

    std::filesystem::path path;
    uint64_t maxBytes;
    int32_t keep;
    Clock clock;
};

} // namespace zvui
