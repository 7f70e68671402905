// A preset file as the product reads it, and the written form of what it accepts read back again.
#include "presets/Document.h"
#include "presets/ProductPresets.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto document = nurvo::presets::readPreset(text);
    if (!document)
        return 0;
    const auto written = zv::preset::writeDocument(nurvo::presets::productSchema(), *document, {});
    if (!written || !nurvo::presets::readPreset(*written))
        std::abort(); // an accepted preset must survive its own save
    return 0;
}
