/*
 * Builds an outline as a list of verbs and keeps its cache key in step with the content. The
 * drawing verbs go through append, which stores the verb and then calls bump; clear and
 * setVolatile call bump themselves, and only when something changes. Copies and moves carry the
 * key along and mark one side as sharing it, which makes that side's next bump take a fresh id
 * from nextPathId.
 */
#include "zvui/core/Path.h"

#include <atomic>
#include <cmath>

namespace zvui
{

namespace
{
constexpr uint64_t idBlockSize = 4096;
// Starts at 1 so that the first block does not contain id 0.
std::atomic<uint64_t> sharedPathIdCounter{1};
} // namespace

uint64_t nextPathId()
{
    // Both start equal, so a thread's first call fetches a block. The first block holds 1 to 4096
    // and the second starts at 4097.
    thread_local uint64_t next = 0;
    thread_local uint64_t end = 0;
    if (next == end)
    {
        // Relaxed order is enough: fetch_add alone gives each block to a single thread, and no
        // other data is published through the counter.
        next = sharedPathIdCounter.fetch_add(idBlockSize, std::memory_order_relaxed);
        end = next + idBlockSize;
    }
    return next++;
}

Path::Path(uint8_t fillRule) : rule(fillRule), pathId(nextPathId()) {}

// Only the copy is marked. The source may go on raising its generation under the old id, because
// the copy leaves that id at its first change.
Path::Path(const Path& other)
    : rule(other.rule), volatileFlag(other.volatileFlag), pathVerbs(other.pathVerbs), pathId(other.pathId),
      pathGeneration(other.pathGeneration), idShared(true)
{
}

Path::Path(Path&& other) noexcept
    : rule(other.rule), volatileFlag(other.volatileFlag), pathVerbs(std::move(other.pathVerbs)),
      pathId(other.pathId), pathGeneration(other.pathGeneration), idShared(other.idShared)
{
    // The new path takes over the key together with the source's sharing state, so the source must
    // take a new id when it next changes.
    other.idShared = true;
}

Path& Path::operator=(const Path& other)
{
    if (this != &other)
    {
        rule = other.rule;
        volatileFlag = other.volatileFlag;
        pathVerbs = other.pathVerbs;
        pathId = other.pathId;
        pathGeneration = other.pathGeneration;
        idShared = true;
    }
    return *this;
}

Path& Path::operator=(Path&& other) noexcept
{
    if (this != &other)
    {
        rule = other.rule;
        volatileFlag = other.volatileFlag;
        pathVerbs = std::move(other.pathVerbs);
        pathId = other.pathId;
        pathGeneration = other.pathGeneration;
        idShared = other.idShared;
        other.idShared = true;
    }
    return *this;
}

void Path::bump()
{
    // The generation carries on under the new id: a copy with generation 3 becomes the new id with
    // generation 4.
    if (idShared)
    {
        pathId = nextPathId();
        idShared = false;
    }
    pathGeneration = nextGeneration(pathGeneration);
}

void Path::append(PathVerbKind kind, std::initializer_list<Point> points)
{
    PathVerb verb;
    verb.kind = static_cast<uint8_t>(kind);
    verb.pointCount = static_cast<uint8_t>(points.size());
    std::size_t index = 0;
    for (const Point& point : points)
        verb.points[index++] = point;
    pathVerbs.push_back(verb);
    bump();
}

void Path::moveTo(Point point)
{
    append(PathVerbKind::Move, {point});
}

void Path::lineTo(Point point)
{
    append(PathVerbKind::Line, {point});
}

void Path::quadTo(Point control, Point end)
{
    append(PathVerbKind::Quad, {control, end});
}

void Path::cubicTo(Point control1, Point control2, Point end)
{
    append(PathVerbKind::Cubic, {control1, control2, end});
}

void Path::close()
{
    append(PathVerbKind::Close, {});
}

void Path::clear()
{
    // Clearing an empty path changes nothing, so the key stays and cached conversions remain
    // usable.
    if (pathVerbs.empty())
        return;
    pathVerbs.clear();
    bump();
}

void Path::setVolatile(bool isVolatile)
{
    const uint8_t flag = isVolatile ? 1 : 0;
    if (flag == volatileFlag)
        return;
    volatileFlag = flag;
    bump();
}

void Path::reserve(std::size_t count)
{
    pathVerbs.reserve(count);
}

// An empty path passes. Otherwise the first verb must be a move and the points in use must be
// finite. The count is tested before the points are read, because a verb has room for three.
bool Path::isValid() const
{
    if (pathVerbs.empty())
        return true;
    if (pathVerbs.front().kind != static_cast<uint8_t>(PathVerbKind::Move))
        return false;
    for (const PathVerb& verb : pathVerbs)
    {
        if (verb.pointCount > 3)
            return false;
        for (uint8_t index = 0; index < verb.pointCount; ++index)
            if (!verb.points[index].isFinite())
                return false;
    }
    return true;
}

} // namespace zvui
