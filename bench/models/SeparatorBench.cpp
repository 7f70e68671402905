// Separator::separate on 30 s of stereo audio with the development stem model, against the bare model runs
// of the same number of chunks (same session options, prepared buffers): what the STFT, the masking, the
// inverse transform and the overlap-add cost beyond the model.
#include "bench/common/BenchTimer.h"
#include "stems/Separator.h"

#include <onnxruntime_cxx_api.h>

#include <array>
#include <cmath>
#include <filesystem>

int main()
{
    const std::filesystem::path model = std::filesystem::path(NURVO_DEV_ENGINE_DIR) / "stems.onnx";
    const std::size_t count = 30 * 44100;
    std::vector<float> left(count), right(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const double t = static_cast<double>(i) / 44100.0;
        // Both channels share the 98 Hz tone but have different upper tones, so left and right are
        // not copies of each other.
        left[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 98 * t) + 0.2 * std::sin(2 * M_PI * 880 * t));
        right[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 98 * t) + 0.1 * std::sin(2 * M_PI * 7040 * t));
    }
    const std::size_t padded = count + 352800;
    // Division rounded up: 1,323,000 samples plus 352,800 make 1,675,800, which is 9.5 steps of
    // 176,400, so the model runs 10 times. This has to follow the chunking of the separator, or
    // the two times would cover different amounts of work.
    const std::size_t chunks = (padded + 176399) / 176400;

    for (const int threads : {1, 8})
    {
        // Built outside the timed call, so loading the model is not part of the total.
        zv::stems::Separator separator(zv::stems::Options{model, threads});
        const double total = nurvo::bench::bestSeconds(2, [&] {
            separator.separate(left.data(), right.data(), count, [](float) {}, [] { return false; });
        });

        Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "bench");
        Ort::SessionOptions options;
        options.SetIntraOpNumThreads(threads);
        options.SetInterOpNumThreads(1);
        options.SetExecutionMode(ORT_SEQUENTIAL);
        options.DisableCpuMemArena();
        options.DisableMemPattern();
        options.SetGraphOptimizationLevel(ORT_ENABLE_ALL);
        Ort::Session session(env, model.c_str(), options);
        Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
        // Allocated once and reused for every chunk. The masks take four times the input, about
        // 11.4 million floats, and both sizes must equal the product of the shapes below.
        std::vector<float> input(4 * 2048 * 348, 0.01f), masks(4 * 4 * 2048 * 348);
        const std::array<std::int64_t, 4> inputShape{1, 4, 2048, 348};
        const std::array<std::int64_t, 5> maskShape{1, 4, 4, 2048, 348};
        const char* in = "spec";
        const char* out = "masks";
        const double modelOnly = nurvo::bench::bestSeconds(2, [&] {
            for (std::size_t c = 0; c < chunks; ++c)
            {
                Ort::Value x = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), inputShape.data(), 4);
                // The output tensor wraps the prepared buffer too, so the model writes its masks
                // there, and each chunk overwrites those of the one before.
                Ort::Value y = Ort::Value::CreateTensor<float>(memory, masks.data(), masks.size(), maskShape.data(), 5);
                session.Run(Ort::RunOptions{nullptr}, &in, &x, 1, &out, &y, 1);
            }
        });
        const std::string name = "separate 30 s, " + std::to_string(threads) + " thread(s)";
        nurvo::bench::report(name.c_str(), total, "model runs alone", modelOnly);
        // With a total of 12 s and 10 s for the model alone, this prints 2000 ms and 0.2 x.
        std::printf("%-40s %10.3f ms   overhead beyond the model: %.1f x the model time\n", "  STFT, masks, ISTFT, overlap-add",
                    (total - modelOnly) * 1e3, (total - modelOnly) / modelOnly);
    }
    return 0;
}
