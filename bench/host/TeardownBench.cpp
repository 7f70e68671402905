// How long closing an editor takes while its render thread runs (own and shared, with a GPU back end that
// answers at once and a frame rate of 15, so the thread mostly waits for a frame deadline), against closing
// the same editor that renders on the message thread. Needs an X display (for example Xvfb).
#include "bench/common/BenchTimer.h"
#include "zvui/host/RasterBackend.h"
#include "zvui/host/SkiaEditorComponent.h"
#include "zvui/host/tests/support/FakeBackends.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace
{

// Measures how long an editor takes to close in three modes: rendering on the message thread, on
// its own render thread and on a shared one. For each run closeSeconds builds a new editor with a
// fake GPU back end, lets the message loop run, then times the teardown, keeping the shortest
// time. Editor exists to make isRenderThreadRunning callable from there, so that a run can tell
// whether its thread started. The message-thread result is the baseline for both others.
class Editor : public zvui::jucehost::SkiaEditorComponent
{
  public:
    Editor(zvui::jucehost::EditorConfig config, std::unique_ptr<zvui::RendererController> controller)
        : SkiaEditorComponent(std::move(config), std::move(controller), {})
    {
    }
    using SkiaEditorComponent::isRenderThreadRunning;
};

double closeSeconds(juce::Component& window, bool renderThread, bool shared, int repeats)
{
    // Larger than any real time, so the first run replaces it.
    double best = 1e300;
    for (int run = 0; run < repeats; ++run)
    {
        zvui::jucehost::EditorConfig config;
        config.designWidth = 400;
        config.designHeight = 248;
        config.nativeSize = true;
        // One frame is due about every 67 ms.
        config.frameRate = 15;
        config.renderThread = renderThread;
        config.sharedRenderThread = shared;
        auto controller = std::make_unique<zvui::RendererController>(
            std::make_unique<zvui::testing::FakeGpuBackend>(),
            std::make_unique<zvui::RasterBackend>(std::make_unique<zvui::testing::PixelFillPainter>()),
            zvui::RenderPreference::Automatic);
        auto editor = std::make_unique<Editor>(config, std::move(controller));
        editor->rootView().emplaceChild<zvui::testing::SolidView>(zvui::Colour(0xFF0000FFu)).setBounds({0, 0, 50, 50});
        editor->setVisible(true);
        window.addAndMakeVisible(*editor);
        // Handles pending messages for 60 ms so the editor can start up before it is closed; this
        // has to run on the message thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(60);
        // Only reported: the run is still timed and counts towards the best.
        if (renderThread && !editor->isRenderThreadRunning())
            std::printf("the render thread did not start\n");
        const auto start = std::chrono::steady_clock::now();
        // All three steps are timed. The window is given a raw pointer, so the editor must leave
        // it before reset() destroys the object.
        editor->beginTeardown();
        window.removeChildComponent(editor.get());
        editor.reset();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main()
{
    const char* display = std::getenv("DISPLAY");
    // An unset and an empty DISPLAY are treated alike, and the exit code stays 0, so a machine
    // without X does not count as a failure.
    if (display == nullptr || *display == '\0')
    {
        std::printf("no DISPLAY: this benchmark needs an X server\n");
        return 0;
    }
    // Xlib's default handler ends the process on a protocol error; this one ignores the error.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // Declared before the window so that it is destroyed after it: JUCE must outlive its
    // components.
    juce::ScopedJuceInitialiser_GUI framework;
    juce::Component window;
    window.setSize(400, 248);
    window.setVisible(true);
    window.addToDesktop(0);
    const int repeats = 10;
    const double host = closeSeconds(window, false, false, repeats);
    const double own = closeSeconds(window, true, false, repeats);
    const double shared = closeSeconds(window, true, true, repeats);
    nurvo::bench::report("close with its own render thread", own, "rendering on the message thread", host);
    nurvo::bench::report("close on a shared render thread", shared, "rendering on the message thread", host);
    return 0;
}
