#pragma once

#include "worker/Engine1Flow.h"

#include <string>
#include <vector>

namespace nurvo
{

// The program's arguments as UTF-8 strings, argv[0] included. This system hands them over as bytes
// already, so they are taken as they are.
std::vector<std::string> utf8Arguments(int argc, char** argv);

// One whole worker run: parse, watchers, input, flow, publish, report. Never returns: every end of the
// process goes through flushAndExit with the protocol's exit code. Engine 1.0 runs take `engine1` for their
// two runs on the engine.
[[noreturn]] void runWorker(const std::vector<std::string>& arguments,
                            const Engine1Runs& engine1 = engine1Runs());

} // namespace nurvo
