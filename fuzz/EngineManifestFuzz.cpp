// "engine.json" of an engine folder whose other files are in place, so the whole check runs.
#include "fuzz/FuzzInput.h"
#include "plugin/engine/EngineFiles.h"

#include <fstream>

namespace
{

// Builds one engine folder per process and, for each input, rewrites only its engine.json before
// readEngine() checks the folder.
std::filesystem::path engineFolder()
{
    // The static initializer runs once, so the placeholder files are written a single time.
    static const std::filesystem::path folder = []
    {
        const auto made = nurvo::fuzz::scratchFolder() / "engine";
        std::filesystem::create_directories(made / "note");
        for (const char* name : {"nurvo-worker", "stems.onnx", "note/frontend.onnx", "note/notes.onnx",
                                 "note/operating.json", "note/c11.onnx"})
            std::ofstream(made / name) << "x";
        return made;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // This must come before writeInput(), which creates no folders and aborts when it cannot open
    // the file.
    const auto folder = engineFolder();
    nurvo::fuzz::writeInput("engine/engine.json", data, size);
    nurvo::engine::readEngine(juce::File(folder.string()));
    return 0;
}
