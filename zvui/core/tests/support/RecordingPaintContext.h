/*
 * Provides a paint context that draws nothing and turns the calls it receives into a list of
 * records. The private helpers fill in what the records share, namely the operation name, the text
 * legibility and the translation at that moment, and the overrides then add their own arguments. A
 * stack of offsets, pushed by save and popped by restore, supplies the translation. Painters of
 * cached layers and backdrops run on the same context, so their calls follow the record of the
 * layer in the same list.
 */
#pragma once

#include "zvui/core/PaintContext.h"

#include <optional>
#include <string>
#include <vector>

namespace zvui::testing
{

// One call on the paint interface, with the arguments the tests look at.
struct PaintRecord
{
    std::string operation;
    Rect rect;
    Colour colour;
    Colour secondColour;
    // Holds whichever point the operation has: the start of a line or gradient, the centre of an
    // arc or radial fill, the offset of translate or the factors of scale.
    Point start;
    Point end;
    // The meaning and order depend on the operation. An arc stores radius, start angle and sweep,
    // a gradient stores its kind and radius, and a frosted layer stores corner radius and outset.
    std::vector<float> numbers;
    std::string text;
    std::string fontFamily;
    Font font;
    TextOptions options;
    TextLegibility legibility;
    // Empty for operations that take no path, which keeps them distinct from a call made with an
    // empty path.
    std::optional<Path> path;
    std::vector<GradientStop> stops;
    StrokeStyle stroke;
    // The two ids and the flag below keep their defaults outside layer calls. A frosted layer sets
    // the ids but leaves opaque false.
    uint64_t cacheId = 0;
    uint64_t generation = 0;
    bool opaque = false;
    // The translation in force when the call was made.
    Point origin;
};

// Keeps every call in order and tracks the translation, so tests can check what was drawn where. Cached
// layers and frosted backdrops run their painters by default, as a renderer without a cache would.
class RecordingPaintContext : public PaintContext
{
  public:
    std::vector<PaintRecord> records;
    bool runCachedPainters = true;
    bool runFrostedPainters = true;

    // The pointers lead into records, so they are good until another call is recorded or the list
    // is changed. Finish painting before asking.
    std::vector<const PaintRecord*> all(const std::string& operation) const
    {
        std::vector<const PaintRecord*> found;
        for (const PaintRecord& record : records)
            if (record.operation == operation)
                found.push_back(&record);
        return found;
    }
    std::size_t count(const std::string& operation) const { return all(operation).size(); }
    // The rect of a record moved into the coordinates of the context's origin by the translations in force.
    Point origin() const { return offsets.back(); }

    void save() override
    {
        // Recorded before the push. The new level starts as a copy of the current offset, so
        // translations made inside it vanish with the matching restore.
        add("save");
        offsets.push_back(offsets.back());
    }
    void restore() override
    {
        // The record carries the offset of the level being left, not the one returned to.
        add("restore");
        // The bottom entry is never popped, so back() stays valid even after more restores than
        // saves. The surplus restore is still recorded.
        if (offsets.size() > 1)
            offsets.pop_back();
    }
    void translate(Point offset) override
    {
        // The record is made first and so carries the offset before the move. From 10, 10 a
        // translate by 5, 5 is recorded with origin 10, 10, and the next call gets 15, 15.
        add("translate").start = offset;
        offsets.back().x += offset.x;
        offsets.back().y += offset.y;
    }
    // Scale and rotation are recorded but do not enter the offsets. After a scale by 2, a
    // translate by 5 still moves the origin by 5.
    void scale(Point factors) override { add("scale").start = factors; }
    void rotate(float radians) override { add("rotate").numbers = {radians}; }
    void applyOpacity(float alpha) override { add("applyOpacity").numbers = {alpha}; }
    void clipRect(const Rect& rect) override { addRect("clipRect", rect); }
    void clipPath(const Path& path) override { add("clipPath").path = path; }
    // Leaves no record and ignores the clip. A rect outside the clip is not rejected, so a view
    // that asks first still issues its drawing calls.
    bool quickReject(const Rect& rect) override { return rect.isEmpty(); }
    void fillRect(const Rect& rect, Colour colour) override { addRect("fillRect", rect).colour = colour; }
    void strokeRect(const Rect& rect, Colour colour, const StrokeStyle& stroke) override
    {
        auto& record = addRect("strokeRect", rect);
        record.colour = colour;
        record.stroke = stroke;
    }
    void fillRoundedRect(const Rect& rect, float radius, Colour colour) override
    {
        auto& record = addRect("fillRoundedRect", rect);
        record.colour = colour;
        record.numbers = {radius};
    }
    void strokeRoundedRect(const Rect& rect, float radius, Colour colour, const StrokeStyle& stroke) override
    {
        auto& record = addRect("strokeRoundedRect", rect);
        record.colour = colour;
        record.numbers = {radius};
        record.stroke = stroke;
    }
    void fillEllipse(const Rect& rect, Colour colour) override
    {
        addRect("fillEllipse", rect).colour = colour;
    }
    void fillBlurredEllipse(const Rect& rect, Colour colour, float sigma) override
    {
        auto& record = addRect("fillBlurredEllipse", rect);
        record.colour = colour;
        record.numbers = {sigma};
    }
    void strokeEllipse(const Rect& rect, Colour colour, const StrokeStyle& stroke) override
    {
        auto& record = addRect("strokeEllipse", rect);
        record.colour = colour;
        record.stroke = stroke;
    }
    void drawLine(Point from, Point to, Colour colour, const StrokeStyle& stroke) override
    {
        auto& record = add("drawLine");
        record.start = from;
        record.end = to;
        record.colour = colour;
        record.stroke = stroke;
    }
    void fillPath(const Path& path, Colour colour) override
    {
        auto& record = addPath("fillPath", path);
        record.colour = colour;
    }
    void fillBlurredPath(const Path& path, Colour colour, float sigma) override
    {
        auto& record = addPath("fillBlurredPath", path);
        record.colour = colour;
        record.numbers = {sigma};
    }
    void fillPathLinear(const Path& path, Point start, Point end, Colour startColour,
                        Colour endColour) override
    {
        auto& record = addPath("fillPathLinear", path);
        record.start = start;
        record.end = end;
        record.colour = startColour;
        record.secondColour = endColour;
    }
    void fillPathLinearStops(const Path& path, Point start, Point end,
                             std::span<const GradientStop> stops) override
    {
        auto& record = addPath("fillPathLinearStops", path);
        record.start = start;
        record.end = end;
        // The stops are copied because the span refers to the caller's memory, which need not
        // outlive the call.
        record.stops.assign(stops.begin(), stops.end());
    }
    void fillPathRadial(const Path& path, Point centre, float radius, Colour inner, Colour outer) override
    {
        auto& record = addPath("fillPathRadial", path);
        record.start = centre;
        record.numbers = {radius};
        record.colour = inner;
        record.secondColour = outer;
    }
    void strokePathLinear(const Path& path, Point start, Point end, Colour startColour, Colour endColour,
                          const StrokeStyle& stroke) override
    {
        auto& record = addPath("strokePathLinear", path);
        record.start = start;
        record.end = end;
        record.colour = startColour;
        record.secondColour = endColour;
        record.stroke = stroke;
    }
    void fillPathGradient(const Path& path, const Gradient& gradient) override
    {
        auto& record = addPath("fillPathGradient", path);
        record.start = gradient.start;
        record.end = gradient.end;
        // The kind is stored as a float to share the list, so compare it with the same cast.
        record.numbers = {static_cast<float>(gradient.kind), gradient.radius};
        record.stops.assign(gradient.stops.begin(), gradient.stops.end());
    }
    void fillPathLinearColours(const Path& path, Point start, Point end, std::span<const Colour> colours,
                               std::span<const float> positions, uint8_t) override
    {
        auto& record = addPath("fillPathLinearColours", path);
        record.start = start;
        record.end = end;
        record.numbers.assign(positions.begin(), positions.end());
        // An empty list has no front element, so the colour then keeps its default. Of a filled
        // list the first colour is kept and the rest are dropped.
        if (!colours.empty())
            record.colour = colours.front();
    }
    void strokePath(const Path& path, Colour colour, const StrokeStyle& stroke) override
    {
        auto& record = addPath("strokePath", path);
        record.colour = colour;
        record.stroke = stroke;
    }
    void strokeArc(Point centre, float radius, float startAngle, float sweepAngle, Colour colour,
                   const StrokeStyle& stroke) override
    {
        auto& record = add("strokeArc");
        record.start = centre;
        record.numbers = {radius, startAngle, sweepAngle};
        record.colour = colour;
        record.stroke = stroke;
    }
    // Mesh calls leave the operation name and the shared fields. The mesh itself is not kept.
    void drawMesh(const Mesh&) override { add("drawMesh"); }
    void drawMeshLinear(const Mesh&, Point, Point, std::span<const GradientStop>) override
    {
        add("drawMeshLinear");
    }
    void drawImage(const Rect& destination, const Image&) override { addRect("drawImage", destination); }
    void drawImageRect(const Rect& destination, const Image&, const Rect&, uint8_t, float) override
    {
        addRect("drawImageRect", destination);
    }
    void fillTiledImage(const Rect& rect, const Image&, float) override { addRect("fillTiledImage", rect); }
    void fillTexturedPanel(const Rect& rect, float, Colour, Colour, const Image&, float) override
    {
        addRect("fillTexturedPanel", rect);
    }
    void paintCached(uint64_t cacheId, uint64_t generation, const Rect& bounds, bool opaque,
                     const Painter& painter) override
    {
        auto& record = addRect("paintCached", bounds);
        // The fields must be filled in before the painter runs. The painter's own calls append to
        // records, which may move the storage and leave this reference dangling.
        record.cacheId = cacheId;
        record.generation = generation;
        record.opaque = opaque;
        if (runCachedPainters && painter)
            painter(*this);
    }
    void paintFrosted(uint64_t cacheId, uint64_t generation, const Rect& bounds, float cornerRadius,
                      const BackdropEffect&, const Painter& backdrop, float outset) override
    {
        auto& record = addRect("paintFrosted", bounds);
        record.cacheId = cacheId;
        record.generation = generation;
        record.numbers = {cornerRadius, outset};
        if (runFrostedPainters && backdrop)
            backdrop(*this);
    }
    uint64_t beginBackdropLayer(const Rect& bounds, float, const BackdropEffect&) override
    {
        addRect("beginBackdropLayer", bounds);
        // The id is always 0, so layers cannot be told apart by it.
        return 0;
    }
    void endLayer() override { add("endLayer"); }
    void drawText(std::string_view utf8, const Rect& box, const Font& font, Colour colour,
                  const TextOptions& options) override
    {
        auto& record = addRect("drawText", box);
        record.text = std::string(utf8);
        record.font = font;
        // Building a string from a null pointer is undefined, so a font without a family is stored
        // as an empty name.
        record.fontFamily = font.family != nullptr ? font.family : "";
        // The name was copied above. Clearing the pointer keeps the record from referring to
        // memory that the caller may free.
        record.font.family = nullptr;
        record.colour = colour;
        record.options = options;
    }

  private:
    // The returned reference is good until the next record is added, so callers fill in their
    // arguments at once.
    PaintRecord& add(const char* operation)
    {
        PaintRecord record;
        record.operation = operation;
        record.legibility = textLegibility();
        record.origin = offsets.back();
        records.push_back(std::move(record));
        return records.back();
    }
    PaintRecord& addRect(const char* operation, const Rect& rect)
    {
        auto& record = add(operation);
        record.rect = rect;
        return record;
    }
    PaintRecord& addPath(const char* operation, const Path& path)
    {
        auto& record = add(operation);
        record.path = path;
        return record;
    }

    // Starts with one zero offset, so that back() has something to return before the first save.
    std::vector<Point> offsets{Point{}};
};

} // namespace zvui::testing
