#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nurvo::engine
{

// One model file named by the engine manifest.
struct ModelFile
{
    std::string path; // relative to the engine folder, "/" separated, as written in the manifest
    std::string name; // the part of path after its last "/"
    std::int64_t size = 0;
    std::string sha256; // lower case
};

// The checked engine manifest. A plain value.
struct EngineFiles
{
    juce::File folder;
    juce::File worker;
    juce::File stemsModel;
    juce::File noteFolder;
    std::string version;
    std::string stemsHash;
    std::string frontendHash;
    std::string notesHash;
    std::string c11Hash;
    bool hasC11 = false;
    std::vector<ModelFile> files; // what the model download may fetch: stems, then C11 when present
    std::string singleSet;        // the Engine 1.0 set identity; empty when there is none
    std::vector<ModelFile> singleModels;
};

// The worker program's file name inside the engine folder.
inline constexpr const char* workerProgramName = "nurvo-worker";
// The identity that stands for the front end when the C11 model carries its own.
inline constexpr const char* c11FrontendIdentity = "nurvo-core-c11-front-1";

// 64 lower-case hexadecimal digits: a SHA-256 digest as manifests carry it and model folders are named.
bool isLowerHexDigest(const std::string& text);

// The candidate engine folders, in the order they are tried: beside the module, then in each machine data
// folder.
std::vector<juce::File> engineFolders();

// The module that holds the running code: the plug-in's library inside a host, else the program file.
juce::File moduleFile();

// The first candidate folder for a given module file: inside a bundle's "Contents", else beside the module.
juce::File engineFolderBeside(const juce::File& module);

// The share folder of the prefix an install put the module into, P/share for P/lib/nurvo/nurvo-app or the
// bundle's P/lib/vst3/Nurvo.vst3/Contents/<architecture>/Nurvo.so; empty for a module laid out otherwise.
// A system install into another prefix than /usr or /usr/local keeps its models there.
juce::File installShareBeside(const juce::File& module);

// The folder's manifest, when the folder and every file it needs pass their checks. Never throws.
std::optional<EngineFiles> readEngine(const juce::File& folder);

// readEngine of the first candidate folder that passes.
std::optional<EngineFiles> findEngine();

// One manifest file entry; `path` is its already-read "path" text.
ModelFile readModelFile(const juce::var& entry, const std::string& path);

} // namespace nurvo::engine
