// NoteModel::run on 60 s of audio with the trained note model, against the bare runtime time of the
// same windows (both sessions run on prepared windows, nothing copied) in the same process.
#include "bench/common/BenchTimer.h"
#include "worker/NoteModel.h"

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

namespace
{

// Mono audio at 22,050 Hz: a new note every half second, going round the eight pitches.
std::vector<float> pianoLikeAudio(double seconds)
{
    const double rate = 22050.0;
    std::vector<float> audio(static_cast<size_t>(seconds * rate), 0.0f);
    const int pitches[] = {60, 64, 67, 72, 71, 67, 62, 65};
    for (int note = 0; note * 0.5 < seconds; ++note)
    {
        // Pitch 69 is 440 Hz and 12 steps double it, so pitch 60 gives 440 x 2^(-9/12), about
        // 261.6 Hz.
        const double frequency = 440.0 * std::pow(2.0, (pitches[note % 8] - 69) / 12.0);
        const auto start = static_cast<size_t>(note * 0.5 * rate);
        // A note sounds for 0.45 s, or 9,922 samples, which leaves a short gap before the next.
        // The second condition cuts off a note that would run past the end of the audio.
        for (size_t i = 0; i < static_cast<size_t>(0.45 * rate) && start + i < audio.size(); ++i)
        {
            const double t = static_cast<double>(i) / rate;
            double value = 0.0;
            // Six harmonics fading with the square of their number. The highest, six times the 523
            // Hz of pitch 72, is about 3,140 Hz, well below half the sample rate.
            for (int h = 1; h <= 6; ++h)
                value += std::sin(2.0 * M_PI * frequency * h * t) / (h * h);
            // The harmonics can add up to at most about 1.49, so a sample stays under 0.45 in
            // size. The decay brings a note to about a quarter of its level by its end.
            audio[start + i] += static_cast<float>(0.3 * std::exp(-3.0 * t) * value);
        }
    }
    return audio;
}

// The two sessions alone over the same windows, with the same options as NoteModel.
struct BareModel
{
    BareModel(const std::filesystem::path& folder, int threads, const std::vector<float>& audio);
    void run();
    // Declared before the sessions, so it is destroyed after them; a session must not outlive its
    // environment.
    Ort::Env env{ORT_LOGGING_LEVEL_WARNING, "bench"};
    Ort::SessionOptions options;
    Ort::Session frontend{nullptr};
    Ort::Session notes{nullptr};
    std::string frontendIn, frontendOut, notesIn;
    Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    std::vector<std::vector<float>> windows;
};

BareModel::BareModel(const std::filesystem::path& folder, int threads, const std::vector<float>& audio)
{
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(threads);
    options.SetInterOpNumThreads(1);
    options.SetGraphOptimizationLevel(ORT_ENABLE_ALL);
    frontend = Ort::Session(env, (folder / "frontend.onnx").c_str(), options);
    notes = Ort::Session(env, (folder / "notes.onnx").c_str(), options);
    Ort::AllocatorWithDefaultOptions allocator;
    // The runtime returns the name in a buffer that is freed at the end of the statement, so it is
    // copied into a string that run can point to.
    frontendIn = frontend.GetInputNameAllocated(0, allocator).get();
    frontendOut = frontend.GetOutputNameAllocated(0, allocator).get();
    notesIn = notes.GetInputNameAllocated(0, allocator).get();

    const auto count = static_cast<std::int64_t>(audio.size());
    // For 60 s, 1,323,000 / 36164 x 142 gives 5,194 frames. The loop below then makes 37 windows,
    // as 36 x 142 = 5,112 is still below that.
    const auto frames = static_cast<std::int64_t>(static_cast<double>(count) / 36164 * 142);
    for (std::int64_t q = 0; q * 142 < frames; ++q)
    {
        std::vector<float> window(43844, 0.0f);
        for (std::int64_t i = 0; i < 43844; ++i)
        {
            // Windows start 36,164 samples apart and are 43,844 long, so neighbours share 7,680.
            // The first begins 3,840 samples before the audio; positions outside the audio keep
            // the zeros the window was filled with.
            const std::int64_t s = q * 36164 + i - 3840;
            if (s >= 0 && s < count)
                window[static_cast<size_t>(i)] = audio[static_cast<size_t>(s)];
        }
        windows.push_back(std::move(window));
    }
}

void BareModel::run()
{
    const char* fi = frontendIn.c_str();
    const char* fo = frontendOut.c_str();
    const char* ni = notesIn.c_str();
    const std::array<const char*, 2> outs{"note", "onset"};
    const std::array<std::int64_t, 2> shape{1, 43844};
    for (std::vector<float>& window : windows)
    {
        // The tensor uses the window's memory directly, so the window must stay alive and
        // unresized during the call.
        Ort::Value input = Ort::Value::CreateTensor<float>(memory, window.data(), window.size(), shape.data(), 2);
        // The output tensor goes straight into the second session, so no time is spent copying
        // between the two.
        std::vector<Ort::Value> features = frontend.Run(Ort::RunOptions{nullptr}, &fi, &input, 1, &fo, 1);
        std::vector<Ort::Value> maps = notes.Run(Ort::RunOptions{nullptr}, &ni, &features[0], 1, outs.data(), 2);
    }
}

} // namespace

int main()
{
    const std::filesystem::path folder = std::filesystem::path(NURVO_SHARED_MODELS_DIR) / "basic-pitch";
    // A machine without the trained model ends here with a success code, so the missing file does
    // not count as a failure.
    if (!std::filesystem::exists(folder / "notes.onnx"))
    {
        std::printf("no trained note model in %s: nothing measured\n", folder.c_str());
        return 0;
    }
    const std::vector<float> audio = pianoLikeAudio(60.0);
    for (const int threads : {1, 8})
    {
        // Both models are loaded outside the timed calls, so only running them counts.
        nurvo::NoteModel model(folder, threads);
        BareModel bareModel(folder, threads, audio);
        // Alternated, so that load from elsewhere on the machine falls on both alike.
        double modelSeconds = 1e300;
        double bare = 1e300;
        for (int round = 0; round < 4; ++round)
        {
            // One run per round, keeping the smallest of four. Slow first runs drop out, and the
            // huge starting value gives way to the first measurement.
            modelSeconds = std::min(modelSeconds, nurvo::bench::bestSeconds(1, [&] {
                model.run(audio.data(), static_cast<std::int64_t>(audio.size()), [](float) {}, [] { return false; });
            }));
            bare = std::min(bare, nurvo::bench::bestSeconds(1, [&] { bareModel.run(); }));
        }
        const std::string name = "NoteModel::run 60 s, " + std::to_string(threads) + " thread(s)";
        nurvo::bench::report(name.c_str(), modelSeconds, "bare runtime, same windows", bare);
    }
    return 0;
}
