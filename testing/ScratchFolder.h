#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace nurvo::testing
{

// A new folder under the temporary folder named prefix + six random characters. mkdtemp makes it, so no
// other test, process or checkout running at the same time can be handed the same folder. The caller
// removes it.
inline std::filesystem::path createScratchFolder(const std::string& prefix = "nurvo-test-")
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a scratch folder for " + prefix);
    return pattern;
}

// A scratch folder for one test, removed with everything in it.
class ScratchFolder
{
public:
    explicit ScratchFolder(const std::string& prefix = "nurvo-test-") : folder(createScratchFolder(prefix)) {}

    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }
    std::filesystem::path operator/(const std::string& name) const { return folder / name; }

private:
    std::filesystem::path folder;
};

} // namespace nurvo::testing
