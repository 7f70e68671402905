#pragma once

namespace zvui
{

// Logical units of the view tree. Helpers never throw: non-finite input gives the empty value.
struct Point
{
    float x = 0.0f;
    float y = 0.0f;

    bool isFinite() const;
    bool operator==(const Point&) const = default;
};

struct Size
{
    float width = 0.0f;
    float height = 0.0f;

    bool isValid() const;
    bool isEmpty() const;
    bool operator==(const Size&) const = default;
};

struct Rect
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    bool isValid() const;
    bool isEmpty() const;
    // Half open: the right and bottom edges are outside.
    bool contains(Point p) const;
    Rect reduced(float dx, float dy) const;
    // Rects that only touch along an edge do not overlap.
    Rect intersection(const Rect& other) const;
    bool intersects(const Rect& other) const;
    Rect translated(Point offset) const;

    float right() const { return x + width; }
    float bottom() const { return y + height; }
    bool operator==(const Rect&) const = default;
};

} // namespace zvui
