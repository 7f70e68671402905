#pragma once

#include "plugin/ui/lanes/FaceView.h"

#include <string>

namespace nurvo::ui
{

// The progress card shown while the session works: the engine download or the split, then the note finding,
// each with a bar and a percentage, and a line of detail below.
class WorkingCard : public FaceView
{
  public:
    // Split and notes are clamped to 0..1; a download below 0 means none runs (-1), else it is at most 1.
    // Values that are not numbers count as 0, and as no download.
    void setProgress(float split, float notes, float download, std::string detail);
    // The text size in effect: every text box grows with it (the bars give up the width the labels and
    // percentages take), so the texts grow too. A value not above 1 (or not finite) becomes 1.
    void setTextScale(float textScale);
    void paint(zvui::PaintContext& context) override;

    float textScale = 1.0f;
    float splitProgress = 0.0f;
    float notesProgress = 0.0f;
    float downloadProgress = -1.0f;
    std::string detail;

  private:
    // Draws one row at y and moves y to the next.
    void paintRow(zvui::PaintContext& context, float& y, const char* label, float fraction,
                  bool highlighted) const;
};

} // namespace nurvo::ui
