// The update notices' state file.
#include "fuzz/FuzzInput.h"
#include "settings/NoticeState.h"

// Each input goes through a real file, since readStateFile() takes a file and not bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = nurvo::fuzz::writeInput("notices.json", data, size);
    zv::updatenotice::readStateFile(juce::File(path.string()), "nurvo");
    return 0;
}
