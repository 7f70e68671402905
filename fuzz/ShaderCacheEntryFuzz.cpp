// An entry file of the persistent shader cache, read back for the key that named it.
#include "zvui/render/ShaderCacheFormat.h"

#include <cstdlib>
#include <string_view>

namespace
{
// The seeds are written for this key.
constexpr std::string_view key = "fuzz-shader-key";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const auto entry = zvui::detail::decodeShaderCacheEntry(file, key);
    if (entry && (entry->data() < file.data() || entry->data() + entry->size() > file.data() + file.size()))
        std::abort(); // the data must lie inside the file
    return 0;
}
