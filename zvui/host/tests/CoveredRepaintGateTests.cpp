/*
 * Exercises the gate that decides whether a component's repaints go through, by way of the link it
 * shares with its owner. The link's callbacks say whether the component is covered and run the
 * catch-up, and its flag remembers that a repaint was dropped.
 */
#include "zvui/host/CoveredRepaintGate.h"

#include <gtest/gtest.h>

namespace zvui::jucehost
{
namespace
{

TEST(CoveredRepaintGate, RepaintsAreDroppedWhileCoveredAndTheFirstOneAfterwardsReconciles)
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::Component target;
    auto link = std::make_shared<CoveredRepaintGateLink>();
    bool covered = true;
    int reconciles = 0;
    // The test flips the answer through the captured variable; the gate must ask about its own
    // target.
    link->covered = [&](juce::Component& asked)
    {
        EXPECT_EQ(&asked, &target);
        return covered;
    };
    link->reconcile = [&] { ++reconciles; };
    auto gate = std::make_unique<CoveredRepaintGate>(target, link);
    // The link's pointer to the gate is set by hand; the gate clears it when destroyed.
    link->gate = gate.get();

    EXPECT_FALSE(gate->invalidateAll());
    EXPECT_FALSE(gate->invalidate({0, 0, 10, 10}));
    EXPECT_TRUE(link->suppressed);
    EXPECT_EQ(reconciles, 0);

    covered = false;
    EXPECT_TRUE(gate->invalidate({0, 0, 10, 10}));
    EXPECT_FALSE(link->suppressed);
    EXPECT_EQ(reconciles, 1);
    EXPECT_TRUE(gate->invalidateAll());
    EXPECT_EQ(reconciles, 1); // nothing was swallowed since

    // A host that has started its destruction lets everything through.
    covered = true;
    // Without the callback the gate cannot ask, so the variable's true no longer counts.
    link->covered = nullptr;
    EXPECT_TRUE(gate->invalidateAll());

    covered = true;
    link->covered = [&](juce::Component&) { return covered; };
    // Leaves a dropped repaint pending, so the last check shows that destroying the gate clears
    // the flag.
    EXPECT_FALSE(gate->invalidateAll());
    gate.reset();
    EXPECT_EQ(link->gate, nullptr);
    EXPECT_FALSE(link->suppressed);
}

TEST(CoveredRepaintGate, InstalledAsTheCachedImageItPaintsTheComponentAsUsual)
{
    juce::ScopedJuceInitialiser_GUI framework;
    struct Filled : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF112233u)); }
    } target;
    target.setSize(8, 8);
    auto link = std::make_shared<CoveredRepaintGateLink>();
    // A raw pointer, because the component takes ownership when the gate is installed.
    auto* gate = new CoveredRepaintGate(target, link);
    link->gate = gate;
    target.setCachedComponentImage(gate);

    juce::Image image(juce::Image::ARGB, 8, 8, true);
    {
        juce::Graphics g(image);
        gate->paint(g);
    }
    EXPECT_EQ(image.getPixelAt(4, 4).getARGB(), 0xFF112233u);
    // Deletes the gate, so it must not be used afterwards.
    target.setCachedComponentImage(nullptr);
    EXPECT_EQ(link->gate, nullptr);
}

} // namespace
} // namespace zvui::jucehost
