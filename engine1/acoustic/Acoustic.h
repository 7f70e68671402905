#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace nurvo::engine1
{

inline constexpr int cpuProvider = 0;
inline constexpr int directMlProvider = 1;

// The handle through which Engine 1.0 runs its acoustic models from one model folder ("<name>.onnx" each),
// on the CPU or, in part, on the GPU through DirectML. Sessions are opened on first use and kept.
class Acoustic
{
public:
    struct Impl;

    // Throws ModelError for a Core ML cache folder (none here; with DirectML "cannot combine DirectML and
    // Core ML", otherwise "Core ML requires Apple silicon"), and the runtime's exception when it fails.
    Acoustic(const std::filesystem::path& modelFolder, int threads, const std::filesystem::path& coremlCache,
             int provider);
    ~Acoustic();
    Acoustic(Acoustic&&) noexcept;
    Acoustic& operator=(Acoustic&&) noexcept;
    Acoustic(const Acoustic&) = delete;
    Acoustic& operator=(const Acoustic&) = delete;

    // Starts afresh on the CPU: every session, the GPU device and queue are dropped once the new CPU engine
    // has been built; if building it throws, the engine stays as it was.
    void useCpu();

    int provider() const;

    // Whether a waveform of this many 22,050 Hz samples may use the hybrid GPU mode.
    bool supportsHybrid(std::size_t sampleCount) const;

    Impl& impl() { return *implementation; }
    const Impl& impl() const { return *implementation; }

private:
    std::unique_ptr<Impl> implementation;
};

// The models that run on the GPU under DirectML even without the extended mode.
bool isGpuModel(std::string_view modelName);

} // namespace nurvo::engine1
