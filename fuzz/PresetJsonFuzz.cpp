// The preset library's JSON reader with the product's limits, and the typed getters over what it reads.
#include "presets/Json.h"

#include <string>
#include <string_view>

namespace
{

// Parses the input under fixed limits and walks the resulting tree, calling the same getters on
// each value whatever its type, so mismatched types are exercised too. Results are ignored.
void walk(const zv::preset::json::Value& value)
{
    double number = 0.0;
    bool flag = false;
    std::string text;
    value.getNumber(number, -1e9, 1e9);
    value.getBool(flag);
    value.getString(text, 256, true);
    zv::preset::json::toNumber(value);
    value.checkKeys({"version", "name"}, {"values"});
    for (const auto& member : value.members)
        walk(*member.value);
    for (const auto& item : value.items)
        walk(*item);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const zv::preset::json::Limits limits{16384, 16, 1024, 32};
    zv::preset::Status status = zv::preset::Status::ok;
    if (const auto root = zv::preset::json::parse(text, limits, status))
        walk(*root);
    // Runs on the raw bytes whether or not they parsed, so malformed text reaches the UTF-8 check
    // as well.
    zv::preset::json::isValidUtf8(text);
    return 0;
}
