#pragma once

#include "plugin/ui/lanes/TimeWindow.h"
#include "zvui/core/PaintContext.h"
#include "zvui/core/View.h"

#include <cstdint>
#include <string_view>

namespace nurvo::ui
{

// A cached filled rectangle in view-local units.
struct FillFace
{
    zvui::Rect rect;
    uint32_t colour = 0; // paint-interface colour word
};

// A cached note rectangle in view-local units; its outline width stays in design units.
struct NoteFace
{
    zvui::Rect rect;
    uint32_t fill = 0;
    uint32_t outline = 0;
    float outlineWidth = 0.0f;
    float corner = 1.6f; // design units
};

// An ARGB colour as the paint interface's colour word.
zvui::Colour argb(uint32_t colour);
// An ARGB colour with its alpha replaced by round(clamp(alpha, 0, 1) x 255).
zvui::Colour argbAtAlpha(uint32_t colour, float alpha);

// Maps beats to design x inside the note area, which runs from x 26 to x 826 of every strip.
struct BeatAxis
{
    double start = 0.0;
    double pixelsPerBeat = 800.0;

    // A length not above 0 counts as 1 beat.
    static BeatAxis of(double start, double length);
    double x(double beat) const { return 26.0 + pixelsPerBeat * (beat - start); }
};

// A strip of the editor's timeline. It is laid out in design units of a 1000-unit-wide editor and drawn at
// `scale` pixels per unit. Setters store data and call `rebuild`, which turns it into ready-made geometry;
// `paint` only replays that geometry and draws the labels, so unchanged data paints an identical frame.
class FaceView : public zvui::View
{
  public:
    FaceView();

    // A scale not greater than 0 (or not finite) becomes 1. Each edge is rounded to whole pixels on its own,
    // so strips that meet in design units share their pixel edge.
    void setPlacement(zvui::Rect designRect, float scale);
    virtual void rebuild();

    zvui::Rect designRect;
    float scale = 1.0f;

  protected:
    struct TextStyle
    {
        float size = 12.0f;
        int32_t weight = 400;
        float letterSpacing = 0.0f;
        zvui::Colour colour;
        uint8_t horizontalAlignment = 0;
        uint8_t fit = 0;
    };

    zvui::Rect toView(const zvui::Rect& design) const;
    zvui::Point toDesign(zvui::Point local) const;
    // Draws nothing for an empty text or a box without positive width and height.
    void drawText(zvui::PaintContext& context, std::string_view text, const zvui::Rect& designBox,
                  const TextStyle& style) const;
    // A one-unit-wide playhead line, drawn when it is set, visible and inside x 26 (included) to 826.
    void paintPlayhead(zvui::PaintContext& context, const Playhead& playhead, const BeatAxis& axis, float top,
                       float height) const;
    // Moves the playhead: only the columns of its old and new place are repainted, so a playing editor
    // redraws a few pixels per tick instead of whole strips. False when nothing changed.
    bool movePlayhead(Playhead& current, const Playhead& next, const BeatAxis& axis, float top, float height);
    // The id under which this view keeps a cached layer of its own (one per view and slot).
    uint64_t layerId(uint32_t slot) const;
    // Folds bytes into a running 64-bit hash: layers are stamped with a hash of what they show, so that a
    // rebuild of the same geometry keeps its layer (and its frame's fingerprint).
    static uint64_t foldBytes(uint64_t hash, const void* bytes, std::size_t size);
};

} // namespace nurvo::ui
