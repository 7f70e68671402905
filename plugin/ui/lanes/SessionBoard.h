#pragma once

#include "plugin/ui/lanes/FaceView.h"

#include <string>

namespace nurvo::ui
{

// The board behind the timeline: the label column on the right, and above the strips either the file name
// with its summary or the lane legend headed "PLAYBACK".
class SessionBoard : public FaceView
{
  public:
    // `detailWidth` is the detail's measured width in design units.
    void setTexts(std::string title, std::string detail, float detailWidth);
    void paint(zvui::PaintContext& context) override;

    std::string title;
    std::string detail;
    float detailWidth = 0.0f;
    // Set directly by the editor's layout.
    bool showLaneLegend = false;
    bool singleLane = false;
    bool showDivider = false;
};

} // namespace nurvo::ui
