#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nurvo::engine1
{

// Runs the head model "<name>.onnx" of the folder once on the CPU: input "x" [rows, featureCount] over the
// features (row-major, taken over), output "y" with rows x outputWidth values in the tensor's own order,
// whatever its shape. Every call opens its own session (one intra-op and one inter-op thread) in the one
// process-wide environment of the heads; nothing else outlives the call.
//
// Empty features return an empty result at once (no file is opened). Throws std::invalid_argument "invalid
// feature count" when the features are not a whole number of rows (before anything else happens),
// ModelError "wrong head shape" when the output is not rows x outputWidth floats, "bad head output"
// for an infinite or NaN value, and the runtime's own exception when it fails (missing or malformed model).
std::vector<float> runHead(const std::filesystem::path& folder, const std::string& name, std::vector<float> features,
                           int featureCount, int outputWidth);

// One row in, one logit y out: appends y to scores and returns 1 / (1 + exp(-y)), computed in single precision.
double headProbability(const std::filesystem::path& folder, const std::string& name, std::vector<float> features,
                       std::vector<double>& scores);

} // namespace nurvo::engine1
