#pragma once

#include <onnxruntime_cxx_api.h>

#include <filesystem>
#include <string>
#include <vector>

namespace nurvo::engine1
{

// The one process-wide environment of the head models.
Ort::Env& headEnvironment();

// A session of "<name>.onnx" in the folder, on the CPU with one intra-op and one inter-op thread.
Ort::Session openHead(const std::filesystem::path& folder, const std::string& name);

// runHead's run and checks on an open session.
std::vector<float> runHeadSession(Ort::Session& session, std::vector<float> features, int featureCount,
                                  int outputWidth);

// headProbability's ending: appends y and returns its logistic in single precision.
double scoredProbability(float y, std::vector<double>& scores);

} // namespace nurvo::engine1
