// Full CPU frames of the whole editor with 5,000 notes in three lanes (2,000, 2,000 and 1,000 over 800 beats),
// at 1000x620 and 2000x1240, with the whole file in view (how an analysis opens) and with 32 beats in view.
// A warm frame repaints an unchanged tree; a cold frame follows a change of the view, so the lanes build their
// geometry and layers again (the tick that hands the change over is measured alone and taken off). A playhead
// step is what one tick of playback marks dirty (the preview plays a tick's worth of audio, the tick moves the
// playhead), drawn alone; an idle tick must mark nothing at all. Each is reported against a copy of the
// frame's pixels measured in the same run. Best of several runs each.
#include "bench/common/BenchTimer.h"
#include "plugin/engine/tests/support/ScriptedRunner.h"
#include "plugin/processor/NurvoProcessor.h"
#include "plugin/ui/editor/EditorShell.h"
#include "plugin/ui/editor/NurvoEditor.h"
#include "plugin/ui/editor/tools/HarnessLanes.h"
#include "testing/ScratchFolder.h"
#include "testing/WavFiles.h"
#include "zvui/host/RendererController.h"
#include "zvui/host/ScopedTreeLock.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

namespace
{

using nurvo::testing::ScriptedRunner;

constexpr int repeats = 12;
constexpr double totalBeats = 800.0;
constexpr double sampleRate = 44100.0;
constexpr int blockSamples = 1470; // one editor tick of audio

juce::File writeQuietNoise(const juce::File& folder, double seconds)
{
    constexpr double rate = 8000.0;
    juce::AudioBuffer<float> buffer(1, static_cast<int>(seconds * rate));
    std::mt19937 random(20261230);
    std::uniform_real_distribution<float> level(-0.3f, 0.3f);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample(0, i, level(random) * (0.5f + 0.5f * std::sin(static_cast<float>(i) * 0.0005f)));
    const juce::File file = folder.getChildFile("Bench Noise.wav");
    nurvo::testing::writeWavFile(file, buffer, rate, 16);
    return file;
}

double copySeconds(int width, int height)
{
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
    return nurvo::bench::bestSeconds(repeats * 4,
                                     [&]
                                     {
                                         std::memcpy(to.data(), from.data(), bytes);
                                         asm volatile("" : : "r"(to.data()) : "memory");
                                     });
}

void measure(nurvo::NurvoProcessor& processor, int width)
{
    // What the tree marks dirty, as the host's frame scheduler would receive it (the bench has no window);
    // it outlives the editor, whose teardown marks the tree once more.
    std::vector<zvui::Rect> dirty;
    nurvo::ui::NurvoEditor editor(processor);
    // As a host sizes its window: no screen to fit into.
    editor.setSize(width, width * 620 / 1000);
    editor.tick();
    const int height = editor.getHeight();
    auto controller = zvui::makeRendererController({}, zvui::RenderPreference::RasterOnly);
    controller->resize({static_cast<float>(width), static_cast<float>(height)}, 1.0f, 0);
    zvui::View& root = editor.shell().rootView();
    const zvui::Rect all{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
    {
        zvui::jucehost::ScopedTreeLock lock(editor.shell());
        root.setRepaintHandler([&dirty](zvui::Rect rect) { dirty.push_back(rect); });
    }
    const auto dirtyFrame = [&]
    {
        zvui::jucehost::ScopedTreeLock lock(editor.shell());
        const std::vector<zvui::Rect> rects = std::move(dirty);
        dirty.clear();
        if (!rects.empty() && controller->renderFrame(root, rects, 0).error != zvui::RendererError::None)
            std::printf("frame failed\n");
    };
    const auto frame = [&]
    {
        zvui::jucehost::ScopedTreeLock lock(editor.shell());
        if (controller->renderFrame(root, std::span<const zvui::Rect>(&all, 1), 0).error != zvui::RendererError::None)
            std::printf("frame failed\n");
    };
    const double copy = copySeconds(width, height);
    auto& edits = processor.editSession;

    for (const double viewLength : {edits.viewLength, 32.0})
    {
        edits.setView(0.0, viewLength);
        editor.tick();
        frame();
        const double warm = nurvo::bench::bestSeconds(repeats, frame);
        // A view that moves by a hair: every lane builds its notes again.
        double start = 0.0;
        const auto nudge = [&]
        {
            start = start > 0.0 ? 0.0 : 1e-3;
            edits.setView(start, viewLength);
            editor.tick();
        };
        const double tickOnly = nurvo::bench::bestSeconds(repeats, nudge);
        const double cold = nurvo::bench::bestSeconds(repeats,
                                                      [&]
                                                      {
                                                          nudge();
                                                          frame();
                                                      });
        char name[96];
        std::snprintf(name, sizeof name, "%dx%d %s, warm full frame", width, height,
                      viewLength > 32.0 ? "whole file" : "32 beats");
        nurvo::bench::report(name, warm, "frame pixel copy", copy);
        std::snprintf(name, sizeof name, "%dx%d %s, cold full frame", width, height,
                      viewLength > 32.0 ? "whole file" : "32 beats");
        nurvo::bench::report(name, std::max(cold - tickOnly, 0.0), "frame pixel copy", copy);
        std::snprintf(name, sizeof name, "%dx%d %s, tick after a view change", width, height,
                      viewLength > 32.0 ? "whole file" : "32 beats");
        nurvo::bench::report(name, tickOnly, "frame pixel copy", copy);

        // Playback: each step plays one tick of audio, then the tick hands the playhead over.
        edits.setView(0.0, viewLength);
        editor.tick();
        frame();
        dirty.clear();
        processor.setPreviewPosition(0.0, false);
        if (!processor.startPreview(0.0, 0.0))
            std::printf("the preview did not start\n");
        juce::AudioBuffer<float> block(2, blockSamples);
        juce::MidiBuffer midi;
        const auto playOneTick = [&]
        {
            processor.processBlock(block, midi);
            editor.tick();
        };
        for (int step = 0; step < 4; ++step)
        {
            playOneTick();
            dirtyFrame();
        }
        double step = 1e300;
        double tick = 1e300;
        std::size_t rectsPerStep = 0;
        for (int repeat = 0; repeat < repeats * 4; ++repeat)
        {
            processor.processBlock(block, midi);
            const auto t0 = std::chrono::steady_clock::now();
            editor.tick();
            const auto t1 = std::chrono::steady_clock::now();
            rectsPerStep = dirty.size();
            dirtyFrame();
            const auto t2 = std::chrono::steady_clock::now();
            tick = std::min(tick, std::chrono::duration<double>(t1 - t0).count());
            step = std::min(step, std::chrono::duration<double>(t2 - t1).count());
        }
        processor.stopPreview();
        editor.tick();
        dirtyFrame();
        std::snprintf(name, sizeof name, "%dx%d %s, playhead step (%zu areas)", width, height,
                      viewLength > 32.0 ? "whole file" : "32 beats", rectsPerStep);
        nurvo::bench::report(name, step, "frame pixel copy", copy);
        std::snprintf(name, sizeof name, "%dx%d %s, tick while playing", width, height,
                      viewLength > 32.0 ? "whole file" : "32 beats");
        nurvo::bench::report(name, tick, "frame pixel copy", copy);

        for (int idle = 0; idle < 10; ++idle)
            editor.tick();
        std::printf("%dx%d %s, areas marked by 10 idle ticks: %zu\n", width, height,
                    viewLength > 32.0 ? "whole file" : "32 beats", dirty.size());
        dirty.clear();
    }
    edits.setView(0.0, edits.totalBeats);
    editor.tick();
}

} // namespace

int main()
{
    const juce::File folder(nurvo::testing::createScratchFolder("nurvo-editor-bench-").string());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    {
        const juce::File child = folder.getChildFile(name);
        child.createDirectory();
        setenv(name, child.getFullPathName().toRawUTF8(), 1);
    }
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        nurvo::NurvoProcessor processor;
        auto runner = std::make_shared<ScriptedRunner::Shared>();
        processor.session.setRunner(std::make_unique<ScriptedRunner>(runner));
        processor.setSplitMode(0);
        processor.loadFile(writeQuietNoise(folder, totalBeats / 2.0), true);
        ScriptedRunner::waitForStarts(*runner, 1);
        ScriptedRunner::finish(*runner, nurvo::tools::cannedLanes(nurvo::tools::lanesOfTotal(5000), totalBeats), "");
        processor.session.waitUntilIdle();
        processor.prepareToPlay(sampleRate, blockSamples);
        std::printf("5,000 notes over %.0f beats in three lanes\n", totalBeats);
        measure(processor, 1000);
        measure(processor, 2000);
    }
    folder.deleteRecursively(false);
    return 0;
}
