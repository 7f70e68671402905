#pragma once

#include "zvui/core/Geometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zvui
{

enum class PathVerbKind : uint8_t
{
    Move = 0,
    Line = 1,
    Quad = 2,
    Cubic = 3,
    Close = 4,
};

struct PathVerb
{
    uint8_t kind = 0;
    std::array<Point, 3> points{};
    uint8_t pointCount = 0;
};

enum class FillRule : uint8_t
{
    NonZero = 0,
    EvenOdd = 1,
};

// A vector outline. The renderer caches converted paths by (id, generation), so every mutation bumps the
// generation; a volatile path is converted again on every draw instead.
class Path
{
  public:
    explicit Path(uint8_t fillRule = 0);
    // A copy draws like its source and keeps its cache key until it changes; the first change of a copy (or
    // of a path whose contents were moved away) takes a new id, so two paths never share a key with
    // different outlines.
    Path(const Path& other);
    Path(Path&& other) noexcept;
    Path& operator=(const Path& other);
    Path& operator=(Path&& other) noexcept;

    void moveTo(Point point);
    void lineTo(Point point);
    void quadTo(Point control, Point end);
    void cubicTo(Point control1, Point control2, Point end);
    void close();
    void clear();
    void setVolatile(bool isVolatile);
    void reserve(std::size_t count);

    std::span<const PathVerb> verbs() const { return pathVerbs; }
    bool isEmpty() const { return pathVerbs.empty(); }
    // The appenders do not validate; drawing operations refuse paths that fail this.
    bool isValid() const;

    uint8_t fillRule() const { return rule; }
    bool isVolatile() const { return volatileFlag != 0; }
    uint64_t id() const { return pathId; }
    uint64_t generation() const { return pathGeneration; }

  private:
    void append(PathVerbKind kind, std::initializer_list<Point> points);
    void bump();

    uint8_t rule = 0;
    uint8_t volatileFlag = 0;
    std::vector<PathVerb> pathVerbs;
    uint64_t pathId = 0;
    uint64_t pathGeneration = 1;
    bool idShared = false; // another path may hold the same id and generation
};

// Unique within the process and never 0. Each thread takes blocks of ids from one shared counter, so ids are
// unique across threads but not in creation order across threads.
uint64_t nextPathId();

// Adds 1; a value that would wrap becomes 1, so 0 never names a generation.
inline uint64_t nextGeneration(uint64_t generation)
{
    return generation == UINT64_MAX ? 1 : generation + 1;
}

} // namespace zvui
