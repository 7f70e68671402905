// The fingerprint pass that runs before every frame, over a tree of 2,000 views that each fill a rect and
// draw a label. Printed beside a walk of the same tree into a paint context that does nothing, measured in
// this run, and once more with the 40 panels as cached layers, whose contents the fingerprint skips.
#include "bench/common/BenchTimer.h"
#include "zvui/core/FingerprintPaintContext.h"
#include "zvui/core/View.h"

#include <cstdio>
#include <memory>
#include <string>

namespace
{

using namespace zvui;

constexpr int repeats = 50;
constexpr int panels = 40;
constexpr int viewsPerPanel = 50;

class NullPaintContext : public PaintContext
{
  public:
    void save() override {}
    void restore() override {}
    void translate(Point) override {}
    void scale(Point) override {}
    void rotate(float) override {}
    void applyOpacity(float) override {}
    void clipRect(const Rect&) override {}
    void clipPath(const Path&) override {}
    bool quickReject(const Rect&) override { return false; }
    void fillRect(const Rect&, Colour) override {}
    void strokeRect(const Rect&, Colour, const StrokeStyle&) override {}
    void fillRoundedRect(const Rect&, float, Colour) override {}
    void strokeRoundedRect(const Rect&, float, Colour, const StrokeStyle&) override {}
    void fillEllipse(const Rect&, Colour) override {}
    void fillBlurredEllipse(const Rect&, Colour, float) override {}
    void strokeEllipse(const Rect&, Colour, const StrokeStyle&) override {}
    void drawLine(Point, Point, Colour, const StrokeStyle&) override {}
    void fillPath(const Path&, Colour) override {}
    void fillBlurredPath(const Path&, Colour, float) override {}
    void fillPathLinear(const Path&, Point, Point, Colour, Colour) override {}
    void fillPathLinearStops(const Path&, Point, Point, std::span<const GradientStop>) override {}
    void fillPathRadial(const Path&, Point, float, Colour, Colour) override {}
    void strokePathLinear(const Path&, Point, Point, Colour, Colour, const StrokeStyle&) override {}
    void fillPathGradient(const Path&, const Gradient&) override {}
    void fillPathLinearColours(const Path&, Point, Point, std::span<const Colour>, std::span<const float>,
                               uint8_t) override
    {
    }
    void strokePath(const Path&, Colour, const StrokeStyle&) override {}
    void strokeArc(Point, float, float, float, Colour, const StrokeStyle&) override {}
    void drawMesh(const Mesh&) override {}
    void drawMeshLinear(const Mesh&, Point, Point, std::span<const GradientStop>) override {}
    void drawImage(const Rect&, const Image&) override {}
    void drawImageRect(const Rect&, const Image&, const Rect&, uint8_t, float) override {}
    void fillTiledImage(const Rect&, const Image&, float) override {}
    void fillTexturedPanel(const Rect&, float, Colour, Colour, const Image&, float) override {}
    void paintCached(uint64_t, uint64_t, const Rect&, bool, const Painter& painter) override
    {
        painter(*this);
    }
    void paintFrosted(uint64_t, uint64_t, const Rect&, float, const BackdropEffect&, const Painter&,
                      float) override
    {
    }
    uint64_t beginBackdropLayer(const Rect&, float, const BackdropEffect&) override { return 0; }
    void endLayer() override {}
    void drawText(std::string_view, const Rect&, const Font&, Colour, const TextOptions&) override {}
};

class Cell : public View
{
  public:
    explicit Cell(int index) : label("Cell " + std::to_string(index)) {}
    void paint(PaintContext& context) override
    {
        context.fillRoundedRect(localBounds(), 3.0f, Colour(0xff202020u));
        Font font;
        font.size = 10.0f;
        context.drawText(label, localBounds(), font, Colour(0xffe0e0e0u), TextOptions{});
    }

  private:
    std::string label;
};

std::unique_ptr<View> makeTree()
{
    auto root = std::make_unique<View>();
    root->setBounds({0, 0, 1000, 620});
    for (int panelIndex = 0; panelIndex < panels; ++panelIndex)
    {
        View& panel = root->emplaceChild<View>();
        panel.setBounds({static_cast<float>(panelIndex % 8) * 125.0f,
                         static_cast<float>(panelIndex / 8) * 124.0f, 125, 124});
        for (int cellIndex = 0; cellIndex < viewsPerPanel; ++cellIndex)
        {
            View& cell = panel.emplaceChild<Cell>(cellIndex);
            cell.setBounds({static_cast<float>(cellIndex % 5) * 25.0f,
                            static_cast<float>(cellIndex / 5) * 12.0f, 25, 12});
        }
    }
    return root;
}

} // namespace

int main()
{
    auto tree = makeTree();
    uint64_t sink = 0;
    const double baseline = nurvo::bench::bestSeconds(repeats,
                                                      [&]
                                                      {
                                                          NullPaintContext context;
                                                          tree->paintTree(context);
                                                      });
    const double fingerprint = nurvo::bench::bestSeconds(repeats,
                                                         [&]
                                                         {
                                                             FingerprintPaintContext context(1, nullptr);
                                                             tree->paintTree(context);
                                                             sink += context.hash();
                                                         });
    nurvo::bench::report("fingerprint of 2,000 inline views", fingerprint, "walk into a null context",
                         baseline);

    for (std::size_t index = 0; index < tree->childCount(); ++index)
        tree->childAt(index)->setCacheMode(1);
    const double cached = nurvo::bench::bestSeconds(repeats,
                                                    [&]
                                                    {
                                                        FingerprintPaintContext context(1, nullptr);
                                                        tree->paintTree(context);
                                                        sink += context.hash();
                                                    });
    nurvo::bench::report("fingerprint with 40 cached panels", cached, "walk into a null context", baseline);
    std::printf("(hash sink %llx)\n", static_cast<unsigned long long>(sink));
    return 0;
}
