#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zvui::jucehost
{

class CoveredRepaintGate;

// Shared by an editor and the gate it installed, so that either may go first. The editor clears `covered`
// when it starts its destruction; from then on every repaint goes through.
struct CoveredRepaintGateLink
{
    // Whether the editor's surface covers the target entirely right now.
    std::function<bool(juce::Component&)> covered;
    // Asks the editor, asynchronously, to look at the gate again.
    std::function<void()> reconcile;
    CoveredRepaintGate* gate = nullptr;
    // A repaint was swallowed since the last one let through.
    bool suppressed = false;
};

// Installed as the cached image of the top-level component while a GPU surface covers it: the framework
// would repaint pixels nobody sees, so those repaints are dropped. The first repaint once it no longer covers
// goes through and makes the editor reconsider the gate.
class CoveredRepaintGate final : public juce::CachedComponentImage
{
  public:
    CoveredRepaintGate(juce::Component& target, std::shared_ptr<CoveredRepaintGateLink> link);
    ~CoveredRepaintGate() override;

    void paint(juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate(const juce::Rectangle<int>& area) override;
    void releaseResources() override {}

  private:
    bool shouldRepaint();

    juce::Component& target;
    std::shared_ptr<CoveredRepaintGateLink> link;
};

} // namespace zvui::jucehost
