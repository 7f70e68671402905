/*
 * Turns paths into Cairo path data and remembers the results, so that a path drawn again unchanged
 * is not converted again. The id picks a home slot and a short forward probe looks for it; a
 * matching generation returns the stored data, while a miss converts into the chosen slot and
 * replaces what it held. Volatile paths share one scratch result. All state is thread local, so no
 * lock is needed.
 */
#include "zvui/render/SkiaPathCache.h"

#include <memory>

namespace zvui
{

namespace
{

// Must stay a power of two, since slots are picked by masking with slotCount - 1.
constexpr std::size_t slotCount = 8192;
constexpr std::size_t probeLimit = 32;

struct PathSlot
{
    uint64_t id = 0;
    uint64_t generation = 0;
    ConvertedPath path;
    bool used = false;
};

thread_local std::unique_ptr<std::vector<PathSlot>> threadSlots;
thread_local ConvertedPath threadScratch;
thread_local uint64_t threadConversions = 0;

void addElement(std::vector<cairo_path_data_t>& data, cairo_path_data_type_t type,
                std::initializer_list<Point> points)
{
    cairo_path_data_t header;
    header.header.type = type;
    // The length counts the header itself: a curve with three points has 4, a close has 1. Readers
    // step through the data by it.
    header.header.length = static_cast<int>(points.size()) + 1;
    data.push_back(header);
    for (Point p : points)
    {
        cairo_path_data_t point;
        point.point.x = p.x;
        point.point.y = p.y;
        data.push_back(point);
    }
}

void convertInto(const Path& path, ConvertedPath& out)
{
    ++threadConversions;
    // Clearing keeps the vector's capacity, so a reused slot or scratch can often convert without
    // allocating.
    out.data.clear();
    out.fillRule = path.fillRule() == 1 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
    Point current;
    Point subpathStart;
    for (const PathVerb& verb : path.verbs())
    {
        switch (static_cast<PathVerbKind>(verb.kind))
        {
        case PathVerbKind::Move:
            addElement(out.data, CAIRO_PATH_MOVE_TO, {verb.points[0]});
            current = subpathStart = verb.points[0];
            break;
        case PathVerbKind::Line:
            addElement(out.data, CAIRO_PATH_LINE_TO, {verb.points[0]});
            current = verb.points[0];
            break;
        case PathVerbKind::Quad:
        {
            // The exact cubic has its controls two thirds of the way from each end to the
            // quadratic's control. For start 0, control 6 and end 12 they are 4 and 8.
            const Point control = verb.points[0];
            const Point end = verb.points[1];
            const Point c1{current.x + 2.0f / 3.0f * (control.x - current.x),
                           current.y + 2.0f / 3.0f * (control.y - current.y)};
            const Point c2{end.x + 2.0f / 3.0f * (control.x - end.x),
                           end.y + 2.0f / 3.0f * (control.y - end.y)};
            addElement(out.data, CAIRO_PATH_CURVE_TO, {c1, c2, end});
            current = end;
            break;
        }
        case PathVerbKind::Cubic:
            addElement(out.data, CAIRO_PATH_CURVE_TO, {verb.points[0], verb.points[1], verb.points[2]});
            current = verb.points[2];
            break;
        case PathVerbKind::Close:
            addElement(out.data, CAIRO_PATH_CLOSE_PATH, {});
            // Closing moves the pen back to the subpath's start, from where a following quad is
            // raised.
            current = subpathStart;
            break;
        }
    }
}

} // namespace

const ConvertedPath& convertPathCached(const Path& path)
{
    if (path.isVolatile())
    {
        convertInto(path, threadScratch);
        return threadScratch;
    }
    if (!threadSlots)
        threadSlots = std::make_unique<std::vector<PathSlot>>(slotCount);
    std::vector<PathSlot>& slots = *threadSlots;
    const uint64_t id = path.id();
    const std::size_t home = static_cast<std::size_t>((id ^ (id >> 32)) & (slotCount - 1));
    // Stands if all 32 probed slots hold other ids: the home slot is then overwritten.
    PathSlot* target = &slots[home];
    for (std::size_t step = 0; step < probeLimit; ++step)
    {
        PathSlot& slot = slots[(home + step) & (slotCount - 1)];
        // Slots are never freed, so the first unused one proves that the id is not stored further
        // on.
        if (!slot.used)
        {
            target = &slot;
            break;
        }
        if (slot.id == id)
        {
            if (slot.generation == path.generation())
                return slot.path;
            // The same path in an older generation is converted again in place, so an id does not
            // fill a second slot.
            target = &slot;
            break;
        }
    }
    target->id = id;
    target->generation = path.generation();
    target->used = true;
    convertInto(path, target->path);
    return target->path;
}

uint64_t pathConversionsOnThisThread()
{
    return threadConversions;
}

} // namespace zvui
