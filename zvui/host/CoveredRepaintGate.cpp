/*
 * Answers the framework's invalidation calls by asking the link whether the target is covered, and
 * notes there when a repaint was held back.
 */
#include "zvui/host/CoveredRepaintGate.h"

namespace zvui::jucehost
{

CoveredRepaintGate::CoveredRepaintGate(juce::Component& target, std::shared_ptr<CoveredRepaintGateLink> link)
    : target(target), link(std::move(link))
{
    jassert(this->link != nullptr);
}

CoveredRepaintGate::~CoveredRepaintGate()
{
    // The link may name another gate by now, whose entry must stay.
    if (link->gate == this)
        link->gate = nullptr;
    link->suppressed = false;
}

void CoveredRepaintGate::paint(juce::Graphics& g)
{
    target.paintEntireComponent(g, false);
}

bool CoveredRepaintGate::invalidateAll()
{
    return shouldRepaint();
}

bool CoveredRepaintGate::invalidate(const juce::Rectangle<int>&)
{
    return shouldRepaint();
}

bool CoveredRepaintGate::shouldRepaint()
{
    if (link->covered && link->covered(target))
    {
        link->suppressed = true;
        return false;
    }
    if (link->suppressed)
    {
        // Cleared before the callback, so a run of dropped repaints leads to one call.
        link->suppressed = false;
        if (link->reconcile)
            link->reconcile();
    }
    return true;
}

} // namespace zvui::jucehost
