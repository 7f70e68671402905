#pragma once

#include "plugin/ui/lanes/EditInput.h"
#include "plugin/ui/lanes/FaceView.h"
#include "zvui/core/Path.h"

#include <vector>

namespace nurvo::ui
{

// The waveform of the loaded file under the bar ruler, labelled "AUDIO".
class AudioStrip : public FaceView
{
  public:
    AudioStrip();

    // Rebuilds only when the envelopes or the window differ from the stored ones.
    void setWaveform(std::vector<float> lower, std::vector<float> upper, const TimeWindow& window);
    void setAudible(bool audible);
    void setPlayhead(const Playhead& playhead);
    void rebuild() override;
    void paint(zvui::PaintContext& context) override;

    zvui::EventResponse dispatchPointerDown(const zvui::PointerEvent& event) override;
    bool dispatchPointerDrag(const zvui::PointerEvent& event) override;
    bool dispatchPointerUp(const zvui::PointerEvent& event) override;

    const zvui::Path& wave() const { return wavePath; }

    EditInput* input = nullptr; // not owned; outlives the strip
    Playhead playhead;
    // One value per peak; 0 is the centre line and positive values lie above it.
    std::vector<float> lower;
    std::vector<float> upper;
    TimeWindow window;
    bool audible = true;

  private:
    bool forward(PointerPhase phase, const zvui::PointerEvent& event);

    void buildWave();
    void stampWave();

    zvui::Path wavePath{0};
    uint64_t waveGeneration = 1; // a hash of the wave layer's content: shape, size and audible look
};

} // namespace nurvo::ui
