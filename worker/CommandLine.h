#pragma once

#include "worker/Engine1Provider.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nurvo
{

struct WorkerOptions
{
    std::filesystem::path input;
    std::filesystem::path output;
    std::filesystem::path stemModel;
    std::filesystem::path noteModel; // also Engine 1.0's model folder
    std::filesystem::path stemsDir;  // non-empty: export the stems there
    std::filesystem::path cancelFile;
    std::filesystem::path coremlCache;
    std::int32_t threads = 0;
    bool watchStdin = false;
    bool engine1 = false;
    bool single = false;
    Engine1Provider provider = Engine1Provider::directMl;
    bool providerGiven = false;
    std::int64_t parentId = 0;
};

struct CommandLine
{
    bool versionRequested = false; // "--version" was met; the options after it were not looked at
    WorkerOptions options;
};

// Parses the arguments after the program name. Throws std::invalid_argument or std::out_of_range with
// the message the worker prints after "error " (exit code 2).
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// Decimal integer parses in the manner of the standard library's stoi and stoll: leading blanks and a
// sign allowed, trailing characters ignored. The messages name the parse ("invalid stoi argument").
std::int32_t parseInt32(const std::string& text);
std::int64_t parseInt64(const std::string& text);

} // namespace nurvo
