/*
 * Reports an empty adapter list, so a caller walking it stops at index 0, and finds the running
 * program's folder through the kernel's link to its executable.
 */
#include "platform/GraphicsAdapters.h"

#include <unistd.h>

#include <vector>

namespace nurvo::platform
{
namespace
{

class NoGraphicsAdapters final : public GraphicsAdapters
{
public:
    bool exists(unsigned) const override { return false; }
    std::optional<GraphicsAdapterDescription> description(unsigned) const override { return std::nullopt; }
    std::optional<LocalVideoMemory> localVideoMemory(unsigned) const override { return std::nullopt; }
};

} // namespace

std::unique_ptr<GraphicsAdapters> openGraphicsAdapters() { return std::make_unique<NoGraphicsAdapters>(); }

std::optional<std::filesystem::path> runningProgramFolder()
{
    std::vector<char> buffer(32768);
    // readlink adds no terminating null, so the path is built from the returned length alone.
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // A path that fills the buffer may have been cut short.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size())
        return std::nullopt;
    return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length))).parent_path();
}

} // namespace nurvo::platform
