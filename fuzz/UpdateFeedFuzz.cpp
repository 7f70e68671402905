// The update feed body that the update check fetches.
#include "settings/NoticeState.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zv::updatenotice::parseFeed(std::string(reinterpret_cast<const char*>(data), size), "nurvo");
    return 0;
}
