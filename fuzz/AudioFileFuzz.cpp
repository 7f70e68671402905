// The user's audio file as the session decodes it. One target per format the product opens, named
// fuzz-audio-<extension>: each writes its input under that extension and grows its own corpus from its
// own seeds, though the decoder is chosen by the content.
#include "fuzz/FuzzInput.h"
#include "plugin/engine/AudioDecoding.h"

#include <atomic>
#include <filesystem>
#include <string>

namespace
{

std::string inputName = "input.wav";

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (*argc > 0)
    {
        const auto program = std::filesystem::path((*argv)[0]).filename().string();
        inputName = "input." + program.substr(program.rfind('-') + 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::atomic<bool> notCancelled{false};
    const auto path = nurvo::fuzz::writeInput(inputName, data, size);
    nurvo::decodeAudioFileHere(juce::File(path.string()), notCancelled);
    return 0;
}
