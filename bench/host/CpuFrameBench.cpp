// Cost of the CPU frame path of the editor host: a full frame of a typical tree, a frame with one small dirty
// rectangle, and the fingerprint pass that decides whether a frame can be skipped, each against the copy of a
// whole frame's pixels that the host makes to show it.
#include "bench/common/BenchTimer.h"
#include "zvui/core/FingerprintPaintContext.h"
#include "zvui/core/View.h"
#include "zvui/host/RendererController.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// Times raster-only rendering of a fixed grid of rounded cards and sets it against a plain memory
// copy of as many pixels. frameSeconds and main each build their own tree with buildTree;
// copySeconds gives the baseline, taken at the same scale as the frames it is compared with. The
// fingerprint pass paints the tree into a FingerprintPaintContext directly, without a renderer
// controller.
class Card : public zvui::View
{
  public:
    explicit Card(uint32_t colour) : fill(colour) {}
    void paint(zvui::PaintContext& context) override
    {
        context.fillRoundedRect(localBounds(), 6.0f, zvui::Colour(fill));
        context.strokeRoundedRect(localBounds().reduced(1, 1), 5.0f, zvui::Colour(0x40FFFFFFu), {});
    }

  private:
    uint32_t fill;
};

void buildTree(zvui::View& root)
{
    root.setBounds({0, 0, 1000, 620});
    // Cards sit 100 apart across and 77 down with gaps of 8, so the last one ends at 996 x 612,
    // inside the root. Row * 30 stays at or below 210 and column * 25 at or below 225, so neither
    // spills out of its colour byte.
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 10; ++column)
            root.emplaceChild<Card>(0xFF000000u | static_cast<uint32_t>(row * 30) << 8 |
                                    static_cast<uint32_t>(column * 25))
                .setBounds({column * 100.0f + 4, row * 77.0f + 4, 92, 69});
}

double frameSeconds(float scale, const zvui::Rect& dirty, int repeats)
{
    zvui::View root;
    buildTree(root);
    // The tree, the controller and the resize stay outside the timed call, so only renderFrame is
    // measured.
    auto controller = zvui::makeRendererController({}, zvui::RenderPreference::RasterOnly);
    controller->resize({1000, 620}, scale, 0);
    return nurvo::bench::bestSeconds(
        repeats, [&] { controller->renderFrame(root, std::span<const zvui::Rect>(&dirty, 1), 0); });
}

double copySeconds(float scale, int repeats)
{
    // Four bytes per pixel: 2,480,000 bytes at scale 1 and 9,920,000 at scale 2.
    const std::size_t bytes =
        static_cast<std::size_t>(1000 * scale) * static_cast<std::size_t>(620 * scale) * 4;
    std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
    return nurvo::bench::bestSeconds(repeats,
                                     [&]
                                     {
                                         std::memcpy(to.data(), from.data(), bytes);
                                         // Tells the compiler that the copied memory is read here;
                                         // without it the memcpy could be removed as having no
                                         // effect.
                                         asm volatile("" : : "r"(to.data()) : "memory");
                                     });
}

} // namespace

int main()
{
    const zvui::Rect everything{0, 0, 1000, 620};
    // Touches six of the 80 cards: columns 4 and 5 in rows 3 to 5.
    const zvui::Rect small{450, 300, 100, 100};
    for (const float scale : {1.0f, 2.0f})
    {
        const double copy = copySeconds(scale, 50);
        char name[64];
        std::snprintf(name, sizeof name, "full CPU frame @%.0fx", scale);
        nurvo::bench::report(name, frameSeconds(scale, everything, 20), "frame pixel copy", copy);
        std::snprintf(name, sizeof name, "100x100 dirty frame @%.0fx", scale);
        nurvo::bench::report(name, frameSeconds(scale, small, 50), "frame pixel copy", copy);
    }
    zvui::View root;
    buildTree(root);
    const double fingerprint =
        nurvo::bench::bestSeconds(50,
                                  [&]
                                  {
                                      // A new context for each run, so no state carries over from
                                      // the run before.
                                      zvui::FingerprintPaintContext context(1, nullptr);
                                      root.paintTree(context);
                                  });
    nurvo::bench::report("fingerprint pass", fingerprint, "frame pixel copy @1x", copySeconds(1.0f, 50));
    return 0;
}
