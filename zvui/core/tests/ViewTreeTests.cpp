/*
 * Exercises a tree of views from outside: adding and removing children, snapping, hit testing,
 * repaint requests, pointer dispatch and painting. Painting is checked in two ways. A
 * RecordingPaintContext keeps the calls so that a test can read their arguments, and a
 * FingerprintPaintContext folds them into one hash so that a test can compare whole paints. A
 * parent owns its children, so a reference to a child is good until the child is removed and the
 * returned pointer is dropped.
 */
#include "zvui/core/FingerprintPaintContext.h"
#include "zvui/core/View.h"
#include "zvui/core/tests/support/RecordingPaintContext.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zvui
{
namespace
{

using testing::RecordingPaintContext;

// Draws one rect over its whole local area, so a test can tell views apart by fill colour in the
// recorded calls and can count how often the bounds really changed.
struct CountingView : View
{
    int boundsChanges = 0;
    int downs = 0;
    Colour fill{0xff0000ffu};
    void boundsChanged(const Rect& old) override
    {
        ++boundsChanges;
        View::boundsChanged(old);
    }
    void paint(PaintContext& context) override { context.fillRect(localBounds(), fill); }
    void onPointerDown(const PointerEvent&) override { ++downs; }
};

// A root view that collects the rects it is asked to repaint. The bounds are set before the
// handler, so sizing the root is not collected. The handler captures this, so a Root must not be
// copied or moved.
struct Root
{
    View view;
    std::vector<Rect> invalidated;
    Root()
    {
        view.setBounds({0, 0, 100, 100});
        view.setRepaintHandler([this](Rect rect) { invalidated.push_back(rect); });
    }
};

TEST(ViewTree, AddChildRefusesNullSelfAndSecondParents)
{
    View parent;
    // Compares the text of the exception as well as its presence. ADD_FAILURE does not throw, so a
    // call that wrongly succeeds is reported once and the test goes on.
    auto expectMessage = [](auto&& action, const char* message)
    {
        try
        {
            action();
            ADD_FAILURE() << "no exception";
        }
        catch (const std::exception& error)
        {
            EXPECT_STREQ(error.what(), message);
        }
    };
    EXPECT_THROW(parent.addChild(nullptr), std::invalid_argument);
    expectMessage([&] { parent.addChild(nullptr); }, "cannot add a null View child");

    View& child = parent.addChild(std::make_unique<View>());
    EXPECT_EQ(child.parent(), &parent);
    // The reference child stays usable here because owned keeps the same object alive. Removal
    // clears the parent, which is what lets the view be added a second time.
    auto owned = parent.removeChild(child);
    ASSERT_TRUE(owned);
    View& again = parent.addChild(std::move(owned));
    EXPECT_THROW(again.addChild(nullptr), std::invalid_argument);

    // A view already in a tree, and a view added to itself.
    std::unique_ptr<View> self = std::make_unique<View>();
    View* raw = self.get();
    // The call moves self away, so the target is reached through the raw pointer taken beforehand.
    // Adding a view to itself is expected to give the same message as adding one that has a
    // parent.
    expectMessage([&] { raw->addChild(std::move(self)); }, "View child already has a parent");

    // The root of a tree added below one of its own descendants would own itself.
    auto top = std::make_unique<View>();
    View& below = top->addChild(std::make_unique<View>());
    EXPECT_THROW(below.addChild(std::move(top)), std::logic_error);
}

TEST(ViewTree, ChildrenAreSnappedToTheParentsScaleButTheRootIsNot)
{
    View root;
    root.setSnapScale(2.0f);
    root.setBounds({0.3f, 0.3f, 10.2f, 10.2f});
    EXPECT_EQ(root.bounds(), (Rect{0.3f, 0.3f, 10.2f, 10.2f}));

    auto child = std::make_unique<CountingView>();
    // The child is sized while it has no parent, so the snapped bounds checked below come from
    // adding it.
    child->setBounds({0.3f, 0.3f, 10.2f, 10.2f});
    CountingView& added = static_cast<CountingView&>(root.addChild(std::move(child)));
    // At scale 2 the grid is half a unit: 0.3 * 2 = 0.6 rounds to 1, which is 0.5, and 10.2 * 2 =
    // 20.4 rounds to 20, which is 10.
    EXPECT_EQ(added.bounds(), (Rect{0.5f, 0.5f, 10.0f, 10.0f}));
    EXPECT_EQ(added.snapScale(), 2.0f);

    const int before = added.boundsChanges;
    // The result says that the rect was accepted, not that it changed anything. 0.4 and 10.1 snap
    // to 0.5 and 10 again, so boundsChanged must not run.
    EXPECT_TRUE(added.setBounds({0.4f, 0.4f, 10.1f, 10.1f})); // snaps to the same rect
    EXPECT_TRUE(added.setBounds({0.4f, 0.4f, 10.1f, 10.1f}));
    EXPECT_EQ(added.boundsChanges, before);
    EXPECT_TRUE(added.setBounds({1, 1, 5, 5}));
    EXPECT_TRUE(added.setBounds({1, 1, 5, 5}));
    EXPECT_EQ(added.boundsChanges, before + 1);
    // A negative width is refused and the previous bounds stay in place.
    EXPECT_FALSE(added.setBounds({0, 0, -1, 5}));
    EXPECT_EQ(added.bounds(), (Rect{1, 1, 5, 5}));

    root.setSnapScale(-1.0f);
    EXPECT_EQ(root.snapScale(), 2.0f);
}

TEST(ViewTree, HitTestingPrefersLaterSiblingsAndStaysInsideParents)
{
    View root;
    root.setBounds({0, 0, 100, 100});
    View& first = root.emplaceChild<View>();
    first.setBounds({0, 0, 50, 50});
    View& second = root.emplaceChild<View>();
    second.setBounds({25, 25, 50, 50});
    View& small = root.emplaceChild<View>();
    small.setBounds({80, 80, 10, 10});
    View& overflowing = small.emplaceChild<View>();
    // Child bounds are relative to the parent: 80 - 70 = 10, so this view covers 10 to 30 in root
    // coordinates, well outside its parent's 80 to 90.
    overflowing.setBounds({-70, -70, 20, 20});

    // Both siblings cover this point, first with 0 to 50 and second with 25 to 75. The one added
    // later wins.
    EXPECT_EQ(root.findViewAt({30, 30}), &second);
    EXPECT_EQ(root.findViewAt({10, 10}), &first);
    // Inside the child's bounds but outside its parent's: nothing of that subtree is hit.
    EXPECT_NE(root.findViewAt({15, 15}), &overflowing);
    EXPECT_EQ(root.findViewAt({85, 85}), &small);

    // A view that is not interactive lets the hit fall through to the sibling behind it.
    second.setInteractive(false);
    EXPECT_EQ(root.findViewAt({30, 30}), &first);
    second.setVisible(false);
    EXPECT_EQ(root.findViewAt({60, 60}), &root);
    // The right edge is exclusive: with x = 0 and width 100, the last hit lies just below 100.
    // Outside the root the answer is null.
    EXPECT_EQ(root.findViewAt({100, 50}), nullptr);

    View empty;
    EXPECT_EQ(empty.findViewAt({0, 0}), nullptr);
}

TEST(ViewTree, InvalidationsArriveInRootCoordinatesAndBumpGenerations)
{
    Root root;
    View& panel = root.view.emplaceChild<View>();
    panel.setBounds({10, 20, 50, 50});
    View& leaf = panel.emplaceChild<View>();
    leaf.setBounds({5, 5, 10, 10});
    // Building the tree has already asked for repaints, so they are dropped before counting
    // starts.
    root.invalidated.clear();

    const uint64_t rootGeneration = root.view.generation();
    // The request is first clipped to the leaf's 10 by 10 area, then moved by the leaf's and the
    // panel's positions: 5 + 10 = 15 and 5 + 20 = 25.
    leaf.repaintArea({0, 0, 100, 100});
    ASSERT_EQ(root.invalidated.size(), 1u);
    EXPECT_EQ(root.invalidated[0], (Rect{15, 25, 10, 10}));
    EXPECT_GT(root.view.generation(), rootGeneration);

    // A clipped rect with no area bumps nothing.
    const uint64_t leafGeneration = leaf.generation();
    leaf.repaintArea({20, 20, 5, 5});
    EXPECT_EQ(leaf.generation(), leafGeneration);
    EXPECT_EQ(root.invalidated.size(), 1u);

    root.invalidated.clear();
    leaf.setVisible(false);
    // Repeating the current state must not ask for another repaint, so the count stays at one.
    leaf.setVisible(false);
    EXPECT_EQ(root.invalidated.size(), 1u);
    leaf.setVisible(true);
    EXPECT_EQ(root.invalidated.size(), 2u);

    root.invalidated.clear();
    // The area the leaf used to cover has to be redrawn, so removal reports it in root
    // coordinates, as it was before the parent link was cut.
    auto removed = panel.removeChild(leaf);
    ASSERT_EQ(root.invalidated.size(), 1u);
    EXPECT_EQ(root.invalidated[0], (Rect{15, 25, 10, 10}));
    EXPECT_EQ(removed->parent(), nullptr);
    // Asking a view to remove something that is not its child gives null and leaves the argument
    // alone.
    EXPECT_EQ(panel.removeChild(*removed), nullptr);

    // The position of a parentless view does not count in absolute coordinates. The leaf still has
    // bounds starting at 5, 5 but now reports 0, 0.
    EXPECT_EQ(leaf.absoluteBounds(), (Rect{0, 0, 10, 10}));
    EXPECT_EQ(panel.absoluteBounds(), (Rect{10, 20, 50, 50}));
    EXPECT_EQ(panel.toLocal({15, 25}), (Point{5, 5}));
}

TEST(ViewTree, BringToFrontAndRemoveAllChildren)
{
    Root root;
    View& a = root.view.emplaceChild<View>();
    View& b = root.view.emplaceChild<View>();
    // The front is the end of the child list, so a moves from index 0 to 1 and b drops to 0.
    a.bringToFront();
    EXPECT_EQ(root.view.childAt(0), &b);
    EXPECT_EQ(root.view.childAt(1), &a);
    EXPECT_EQ(root.view.childAt(2), nullptr);
    EXPECT_TRUE(a.isDescendantOf(root.view));
    EXPECT_FALSE(root.view.isDescendantOf(root.view));
    WeakViewRef weak = a.weakRef();
    // This destroys both children, so a and b dangle from here on. The weak reference is the one
    // handle that can still be asked.
    root.view.removeAllChildren();
    EXPECT_EQ(root.view.childCount(), 0u);
    EXPECT_EQ(weak.lock(), nullptr);
}

TEST(ViewTree, DefaultPointerDispatch)
{
    View root;
    root.setBounds({0, 0, 10, 10});
    // A root with no children ignores the press, while a child with the same default handlers
    // captures it.
    EXPECT_EQ(root.dispatchPointerDown({}), EventResponse::Ignored);
    EXPECT_FALSE(root.dispatchPointerUp({}));
    View& child = root.emplaceChild<View>();
    EXPECT_EQ(child.dispatchPointerDown({}), EventResponse::Capture);
    EXPECT_TRUE(child.dispatchPointerDrag({}));
    // removeChild hands ownership back; dropping it destroys the view inside its own handler.
    struct Dropper : View
    {
        // The view is destroyed when gone leaves scope, before the handler returns. The dispatcher
        // must therefore not touch the view afterwards, and it answers Handled because there is
        // nothing left to capture.
        void onPointerDown(const PointerEvent&) override { auto gone = parent()->removeChild(*this); }
    };
    View& doomed = root.emplaceChild<Dropper>();
    EXPECT_EQ(doomed.dispatchPointerDown({}), EventResponse::Handled);
    EXPECT_EQ(root.childCount(), 1u);
}

TEST(ViewTree, OpacityFadesOnlyTheViewsOwnDrawing)
{
    View root;
    root.setBounds({0, 0, 100, 100});
    CountingView& faded = root.emplaceChild<CountingView>();
    faded.setBounds({10, 10, 50, 50});
    faded.setOpacity(0.5f);
    CountingView& inner = faded.emplaceChild<CountingView>();
    inner.setBounds({5, 5, 10, 10});
    // The two fills need different colours, because the loop below tells them apart by colour
    // alone.
    inner.fill = Colour(0xff00ff00u);

    RecordingPaintContext context;
    root.paintTree(context);
    // The faded view's fill sits inside save/applyOpacity(0.5)/restore; the child's inside its own opacity 1.
    int depthAtOpacity = -1;
    int depth = 0;
    // Starting at -1 makes a fill that never happened fail the checks at the end.
    float opacityOfFill[2] = {-1, -1};
    std::vector<float> opacityStack{1.0f};
    for (const auto& record : context.records)
    {
        if (record.operation == "save")
        {
            ++depth;
            opacityStack.push_back(opacityStack.back());
        }
        else if (record.operation == "restore")
        {
            --depth;
            opacityStack.pop_back();
        }
        else if (record.operation == "applyOpacity")
        {
            opacityStack.back() = record.numbers[0];
            depthAtOpacity = depth;
        }
        else if (record.operation == "fillRect")
        {
            const float product = [&]
            {
                float value = 1;
                for (float entry : opacityStack)
                    value *= entry;
                return value;
            }();
            opacityOfFill[record.colour == inner.fill ? 1 : 0] = product;
            if (record.colour == inner.fill)
            {
                // The child sits at 5, 5 inside a parent at 10, 10, so its fill is drawn with a
                // translation of 15, 15.
                EXPECT_EQ(record.origin, (Point{15, 15}));
            }
        }
    }
    EXPECT_GE(depthAtOpacity, 0);
    EXPECT_FLOAT_EQ(opacityOfFill[0], 0.5f);
    EXPECT_FLOAT_EQ(opacityOfFill[1], 1.0f);
}

TEST(ViewTree, CachedLayersAreKeyedByIdAndGeneration)
{
    View root;
    root.setBounds({0, 0, 100, 100});
    CountingView& cached = root.emplaceChild<CountingView>();
    cached.setBounds({0, 0, 20, 20});
    cached.setCacheMode(2);

    RecordingPaintContext context;
    root.paintTree(context);
    const auto layers = context.all("paintCached");
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0]->cacheId, cached.viewId());
    EXPECT_EQ(layers[0]->generation, cached.generation());
    EXPECT_TRUE(layers[0]->opaque);
    EXPECT_EQ(layers[0]->rect, (Rect{0, 0, 20, 20}));
    // The recording context runs the painter of a cached layer, so the fill inside it appears once
    // as well.
    EXPECT_EQ(context.count("fillRect"), 1u);
}

TEST(ViewTree, LegibilityOverrideAppliesToTheSubtreeOnly)
{
    struct TextView : View
    {
        void paint(PaintContext& context) override
        {
            context.drawText("a", localBounds(), Font{}, Colour{}, {});
        }
    };
    View root;
    root.setBounds({0, 0, 100, 100});
    TextView& text = root.emplaceChild<TextView>();
    text.setBounds({0, 0, 10, 10});
    text.setTextLegibility({9.0f, 2.0f, false});
    RecordingPaintContext context;
    root.paintTree(context);
    ASSERT_EQ(context.count("drawText"), 1u);
    EXPECT_EQ(context.all("drawText")[0]->legibility, (TextLegibility{9.0f, 2.0f, false}));
    // The override must be undone once the subtree is painted, or later siblings would inherit it.
    EXPECT_EQ(context.textLegibility(), TextLegibility{});
}

TEST(Fingerprint, UnchangedTreesHashAlikeAndChangesShow)
{
    View root;
    root.setBounds({0, 0, 100, 100});
    CountingView& a = root.emplaceChild<CountingView>();
    a.setBounds({0, 0, 10, 10});
    CountingView& b = root.emplaceChild<CountingView>();
    b.setBounds({20, 0, 10, 10});
    b.fill = Colour(0xff00ff00u);

    // Each run paints into a fresh context, so two results differ through the seed or the tree and
    // not through leftover state.
    auto print = [&](uint64_t seed)
    {
        FingerprintPaintContext context(seed, nullptr);
        root.paintTree(context);
        return std::pair(context.hash(), context.callCount());
    };
    const auto first = print(1);
    EXPECT_EQ(print(1), first);
    EXPECT_NE(print(2).first, first.first);

    a.setBounds({1, 0, 10, 10});
    const auto moved = print(1);
    EXPECT_NE(moved.first, first.first);

    b.bringToFront(); // already last: nothing changes
    EXPECT_EQ(print(1).first, moved.first);
    // The rects, 1 to 11 and 20 to 30, do not overlap, so the picture is the same. The hash still
    // changes because it follows the order of calls.
    a.bringToFront(); // the two fills are now drawn in the other order
    EXPECT_NE(print(1).first, moved.first);
}

TEST(Fingerprint, CachedLayerHashFollowsTheGenerationWithoutRunningThePainter)
{
    View root;
    root.setBounds({0, 0, 100, 100});
    CountingView& cached = root.emplaceChild<CountingView>();
    cached.setBounds({0, 0, 20, 20});
    cached.setCacheMode(1);
    FingerprintPaintContext before(7, nullptr);
    root.paintTree(before);
    // Nothing about the drawing changes here. A new generation alone must alter the hash, while
    // the number of calls stays equal.
    cached.repaint();
    FingerprintPaintContext after(7, nullptr);
    root.paintTree(after);
    EXPECT_NE(before.hash(), after.hash());
    EXPECT_EQ(before.callCount(), after.callCount());
}

TEST(Fingerprint, FoldingRules)
{
    // Reordered calls differ; rotateDegrees folds as rotate; quickReject folds nothing.
    FingerprintPaintContext a(0, nullptr), b(0, nullptr);
    a.fillRect({0, 0, 1, 1}, Colour(1));
    a.fillRect({0, 0, 2, 2}, Colour(1));
    b.fillRect({0, 0, 2, 2}, Colour(1));
    b.fillRect({0, 0, 1, 1}, Colour(1));
    EXPECT_NE(a.hash(), b.hash());

    FingerprintPaintContext degrees(0, nullptr), radians(0, nullptr);
    degrees.rotateDegrees(180);
    // The factor is pi / 180. It has to produce the same float as rotateDegrees does, since the
    // hashes are compared for equality.
    radians.rotate(180 * 0.017453292f);
    EXPECT_EQ(degrees.hash(), radians.hash());
    const uint64_t hash = degrees.hash();
    EXPECT_FALSE(degrees.quickReject({0, 0, 1, 1}));
    EXPECT_EQ(degrees.hash(), hash);
    EXPECT_EQ(degrees.callCount(), 1u);

    // Eight bytes fold the length, one chunk and a final 0.
    FingerprintPaintContext bytes(0, nullptr), manual(0, nullptr);
    bytes.mixBytes("abcdefgh", 8);
    FingerprintPaintContext reference(0, nullptr);
    reference.mixBytes("abcdefgh", 8);
    EXPECT_EQ(bytes.hash(), reference.hash());
    // A shorter prefix of the same bytes must not collide with the full string.
    manual.mixBytes("abcdefg", 7);
    EXPECT_NE(manual.hash(), bytes.hash());

    // The seed: mix64(seed ^ "zvuifpr1").
    FingerprintPaintContext seeded(5, nullptr);
    EXPECT_EQ(seeded.hash(), FingerprintPaintContext::mix64(5 ^ 0x7a76756966707231ull));
    EXPECT_EQ(seeded.callCount(), 0u);

    // Text folds the provider's mode.
    uint64_t mode = 1;
    FingerprintPaintContext modeOne(0, [&] { return mode; });
    modeOne.drawText("x", {0, 0, 1, 1}, Font{}, Colour{}, {});
    // The first context has already drawn, so this change reaches the second one alone although
    // both lambdas capture the same variable.
    mode = 2;
    FingerprintPaintContext modeTwo(0, [&] { return mode; });
    modeTwo.drawText("x", {0, 0, 1, 1}, Font{}, Colour{}, {});
    EXPECT_NE(modeOne.hash(), modeTwo.hash());
}

TEST(Fingerprint, ImagesHashTheirCacheIdOrTheirPixels)
{
    std::vector<uint8_t> pixels(16, 0);
    // Two rows of 8 bytes fill the 16-byte buffer exactly. The image points at the vector's
    // storage, so later writes to pixels are seen without rebuilding it.
    Image image{pixels.data(), pixels.size(), 2, 2, 8, 0, 0};
    auto hashOf = [](const Image& picture)
    {
        FingerprintPaintContext context(0, nullptr);
        context.drawImage({0, 0, 2, 2}, picture);
        return context.hash();
    };
    const uint64_t plain = hashOf(image);
    pixels[3] = 255;
    EXPECT_NE(hashOf(image), plain);
    image.cacheId = 9;
    image.generation = 1;
    // Once the image has a cache id, its pixels no longer affect the hash. Whoever changes the
    // pixels of such an image has to change its generation too.
    const uint64_t identified = hashOf(image);
    pixels[5] = 255;
    EXPECT_EQ(hashOf(image), identified);
    EXPECT_TRUE(image.isValid());
    image.rowStride = 4;
    EXPECT_FALSE(image.isValid());
}

} // namespace
} // namespace zvui
