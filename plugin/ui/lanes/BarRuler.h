#pragma once

#include "plugin/ui/lanes/EditInput.h"
#include "plugin/ui/lanes/FaceView.h"

#include <string>
#include <vector>

namespace nurvo::ui
{

// The strip above the audio: bar numbers, beat ticks, the playhead and the grid step's name at the right end.
class BarRuler : public FaceView
{
  public:
    BarRuler();

    // Bars below 2 become 1; a text scale not above 1 becomes 1.
    void setTimeline(int bars, const TimeWindow& window, std::string gridLabel, float gridLabelWidth,
                     float textScale);
    void setPlayhead(const Playhead& playhead);
    void rebuild() override;
    void paint(zvui::PaintContext& context) override;

    zvui::EventResponse dispatchPointerDown(const zvui::PointerEvent& event) override;
    bool dispatchPointerDrag(const zvui::PointerEvent& event) override;
    bool dispatchPointerUp(const zvui::PointerEvent& event) override;
    zvui::CursorKind cursor(zvui::Point local) override;

    EditInput* input = nullptr; // not owned; outlives the ruler
    int bars = 8;
    TimeWindow window;
    std::string gridLabel;
    float gridLabelWidth = 0.0f; // design units
    float textScale = 1.0f;
    Playhead playhead;

    // Written by rebuild: the numbers shown and their boxes' left edges and widths in design units.
    const std::vector<std::string>& labels() const { return labelTexts; }
    const std::vector<float>& labelX() const { return labelLefts; }
    const std::vector<float>& labelWidth() const { return labelWidths; }

  private:
    bool forward(PointerPhase phase, const zvui::PointerEvent& event);

    std::vector<std::string> labelTexts;
    std::vector<float> labelLefts;
    std::vector<float> labelWidths;
};

} // namespace nurvo::ui
