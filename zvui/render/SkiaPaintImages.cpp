// Images and meshes of the paint context.
#include "zvui/render/SkiaPaintContext.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zvui
{

namespace
{

// Runs before either mesh draw touches Cairo, because meshPattern reads vertices through the
// indices with no bounds check of its own. It walks every vertex and every index, so its cost
// grows with the mesh on each draw, cached or not.
bool meshIsValid(const Mesh& mesh)
{
    const std::size_t count = mesh.vertices.size();
    // Indices are 16 bits wide, so 65536 vertices (0 to 65535) is the most they can address. The
    // index count must be a multiple of three: 6 indices make two triangles, 7 are refused.
    if (count < 3 || count > 65536 || mesh.indices.size() <= 2 || mesh.indices.size() % 3 != 0 ||
        mesh.indices.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        return false;
    for (const MeshVertex& vertex : mesh.vertices)
        if (!vertex.position.isFinite())
            return false;
    for (uint16_t index : mesh.indices)
        if (index >= count)
            return false;
    return true;
}

// Builds one patch for each index triple. The caller owns the returned pattern and must destroy
// it. A failure inside Cairo does not give a null pointer but sticks to the pattern's status, so
// callers test that status before use.
cairo_pattern_t* meshPattern(const Mesh& mesh)
{
    cairo_pattern_t* pattern = cairo_pattern_create_mesh();
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
    {
        cairo_mesh_pattern_begin_patch(pattern);
        for (int corner = 0; corner < 3; ++corner)
        {
            // Only two sides are drawn here. Ending the patch closes it with a straight line back
            // to the first point, and the fourth side shrinks to nothing at that point.
            const Point p = mesh.vertices[mesh.indices[i + corner]].position;
            if (corner == 0)
                cairo_mesh_pattern_move_to(pattern, p.x, p.y);
            else
                cairo_mesh_pattern_line_to(pattern, p.x, p.y);
        }
        // A Cairo patch has four corners but a triangle has three. The fourth falls on the first
        // vertex, so it takes that vertex's colour: triple (4, 7, 9) colours the corners from 4,
        // 7, 9 and 4. Another colour there would distort the blend around vertex 4.
        for (int corner = 0; corner < 4; ++corner)
        {
            const Colour c = mesh.vertices[mesh.indices[i + (corner == 3 ? 0 : corner)]].colour;
            cairo_mesh_pattern_set_corner_color_rgba(pattern, static_cast<unsigned>(corner), c.red() / 255.0,
                                                     c.green() / 255.0, c.blue() / 255.0, c.alpha() / 255.0);
        }
        cairo_mesh_pattern_end_patch(pattern);
    }
    return pattern;
}

} // namespace

// The context keeps ownership of the returned pattern. A pattern with a cache id lives until its
// entry is rebuilt or erased; one without lasts until the next mesh with id 0 replaces it.
cairo_pattern_t* SkiaPaintContext::obtainMeshPattern(const Mesh& mesh)
{
    const auto build = [&]() -> std::unique_ptr<cairo_pattern_t, PatternDeleter>
    {
        // Counted before the outcome is known, so a build that Cairo refuses is counted too.
        ++meshBuilds;
        std::unique_ptr<cairo_pattern_t, PatternDeleter> pattern(meshPattern(mesh));
        if (cairo_pattern_status(pattern.get()) != CAIRO_STATUS_SUCCESS)
            return nullptr;
        return pattern;
    };
    if (mesh.cacheId == 0)
    {
        uncachedMesh = build();
        return uncachedMesh.get();
    }
    // Looking up a new id inserts an empty entry, whose null pattern forces the build below.
    CachedMesh& cached = meshCache[mesh.cacheId];
    // Spans are compared by address and length, not by content. Vertices changed in place under
    // the same id therefore keep the old pattern; a caller that edits a mesh has to give it a new
    // id or new storage.
    if (!cached.pattern || cached.vertices != mesh.vertices.data() ||
        cached.vertexCount != mesh.vertices.size() || cached.indices != mesh.indices.data() ||
        cached.indexCount != mesh.indices.size())
    {
        cached = {mesh.vertices.data(), mesh.vertices.size(), mesh.indices.data(), mesh.indices.size(), build()};
    }
    return cached.pattern.get();
}

// Paints the whole clip with the mesh as source. Nothing shows outside the triangles, since a mesh
// pattern is transparent there, so no path is needed.
void SkiaPaintContext::drawMesh(const Mesh& mesh)
{
    if (!check(meshIsValid(mesh)))
        return;
    cairo_pattern_t* pattern = obtainMeshPattern(mesh);
    if (pattern == nullptr)
    {
        // The failed build left an entry with no pattern in the cache. Removing it keeps refused
        // meshes from piling up there; for id 0 there is no entry and the erase does nothing.
        meshCache.erase(mesh.cacheId);
        fail(PaintError::InvalidArgument);
        return;
    }
    cairo_set_source(canvas, pattern);
    cairo_paint(canvas);
    // Replacing the source makes the canvas give up its reference to the mesh pattern, which
    // leaves the cache as the holder that decides how long it lives.
    cairo_set_source_rgba(canvas, 0, 0, 0, 1);
}

void SkiaPaintContext::drawMeshLinear(const Mesh& mesh, Point start, Point end,
                                      std::span<const GradientStop> stops)
{
    // Takes 2 to 8 stops with positions inside 0 to 1 and strictly rising: 0, 0.5, 1 passes, while
    // 0, 0.5, 0.5 fails at the third stop. The loop condition ends the walk at the first bad stop.
    bool stopsValid = stops.size() >= 2 && stops.size() <= 8;
    for (std::size_t i = 0; stopsValid && i < stops.size(); ++i)
        stopsValid = std::isfinite(stops[i].position) && stops[i].position >= 0.0f &&
                     stops[i].position <= 1.0f && (i == 0 || stops[i].position > stops[i - 1].position);
    // Equal end points are refused because they give the gradient no direction.
    if (!check(meshIsValid(mesh) && start.isFinite() && end.isFinite() &&
               (start.x != end.x || start.y != end.y) && stopsValid))
        return;
    cairo_pattern_t* gradient = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    cairo_pattern_set_extend(gradient, CAIRO_EXTEND_PAD);
    for (const GradientStop& stop : stops)
        cairo_pattern_add_color_stop_rgba(gradient, stop.position, stop.colour.red() / 255.0,
                                          stop.colour.green() / 255.0, stop.colour.blue() / 255.0,
                                          stop.colour.alpha() / 255.0);
    // The gradient stays owned here and is released whatever the result. The result can be dropped
    // because drawMeshInto records its own failures.
    drawMeshInto(mesh, gradient);
    cairo_pattern_destroy(gradient);
}

// Vertex colours multiply the gradient (premultiplied, every channel), composed offscreen over the mesh's
// device extent within the clip.
bool SkiaPaintContext::drawMeshInto(const Mesh& mesh, cairo_pattern_t* gradient)
{
    // Straight-sided triangles never reach beyond their vertices, so the transformed vertices
    // alone bound the mesh, even under rotation.
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (const MeshVertex& vertex : mesh.vertices)
    {
        double x = vertex.position.x, y = vertex.position.y;
        cairo_user_to_device(canvas, &x, &y);
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
        bottom = std::max(bottom, y);
    }
    cairo_save(canvas);
    // Clip extents are reported in user space. With the identity matrix in place they come out in
    // device pixels and can be compared with the vertex bounds; the restore brings the real matrix
    // back for the later steps.
    cairo_identity_matrix(canvas);
    double clipLeft, clipTop, clipRight, clipBottom;
    cairo_clip_extents(canvas, &clipLeft, &clipTop, &clipRight, &clipBottom);
    cairo_restore(canvas);
    // Rounding outwards gives whole pixels that cover the visible part: 3.4 to 9.2 becomes 3 to
    // 10, a surface 7 pixels wide.
    left = std::floor(std::max(left, clipLeft)), top = std::floor(std::max(top, clipTop));
    right = std::ceil(std::min(right, clipRight)), bottom = std::ceil(std::min(bottom, clipBottom));
    // Written as negated comparisons so that a NaN bound also ends here. An extent that is empty
    // or over 16384 pixels draws nothing and counts as success.
    if (!(right > left) || !(bottom > top) || right - left > 16384 || bottom - top > 16384)
        return true;
    const int32_t width = static_cast<int32_t>(right - left), height = static_cast<int32_t>(bottom - top);
    SurfaceHandle colours = makeArgbSurface(width, height);
    SurfaceHandle shaded = makeArgbSurface(width, height);
    cairo_pattern_t* pattern = meshPattern(mesh);
    if (!colours || !shaded || cairo_pattern_status(pattern) != CAIRO_STATUS_SUCCESS)
    {
        cairo_pattern_destroy(pattern);
        fail(PaintError::InvalidArgument);
        return false;
    }
    cairo_matrix_t matrix;
    cairo_get_matrix(canvas, &matrix);
    // Paints the mesh and the gradient onto separate surfaces of equal size under the canvas's own
    // matrix, shifted so that device pixel (left, top) becomes pixel (0, 0). With left at 40,
    // device column 45 lands in column 5 of both, which is what lets the bytes be multiplied pair
    // by pair.
    for (auto [surface, source] : {std::pair{colours.get(), pattern}, std::pair{shaded.get(), gradient}})
    {
        ContextHandle offscreen(cairo_create(surface));
        cairo_translate(offscreen.get(), -left, -top);
        cairo_transform(offscreen.get(), &matrix);
        cairo_set_source(offscreen.get(), source);
        cairo_paint(offscreen.get());
    }
    cairo_pattern_destroy(pattern);
    ArgbPixels meshPixels = readArgbPixels(colours.get());
    ArgbPixels result = readArgbPixels(shaded.get());
    // Adding 127 rounds to the nearest value: 128 times 128 gives 16511 / 255 = 64. Where no
    // triangle covers a pixel the mesh bytes are 0, so the product also cuts the gradient to the
    // mesh's shape.
    for (std::size_t i = 0; i < result.bytes.size(); ++i)
        result.bytes[i] = static_cast<uint8_t>((result.bytes[i] * meshPixels.bytes[i] + 127) / 255);
    SurfaceHandle composed = surfaceFromPixels(result);
    if (!composed)
    {
        fail(PaintError::InvalidArgument);
        return false;
    }
    // The product is already in device pixels, so it is placed under the identity matrix; the
    // canvas's matrix would transform it a second time.
    cairo_save(canvas);
    cairo_identity_matrix(canvas);
    cairo_set_source_surface(canvas, composed.get(), left, top);
    cairo_paint(canvas);
    cairo_restore(canvas);
    return true;
}

void SkiaPaintContext::drawImage(const Rect& destination, const Image& image)
{
    if (!check(destination.isValid() && image.isValid()))
        return;
    ImageLookup lookup = collection.obtainImage(image);
    if (!lookup.surface)
        return fail(lookup.error);
    const Rect dest = snapRect(destination, scaleOfBacking);
    // Snapping can shrink a thin destination to nothing. Leaving here also keeps a zero scale,
    // which Cairo cannot invert, away from the matrix.
    if (!(dest.width > 0.0f) || !(dest.height > 0.0f))
        return;
    cairo_save(canvas);
    cairo_new_path(canvas);
    // The rectangle is added before the matrix changes. Cairo stores path points already
    // transformed, so the scaling below affects only the image: one 200 pixels wide in a 50 unit
    // destination is scaled by 0.25.
    cairo_rectangle(canvas, dest.x, dest.y, dest.width, dest.height);
    cairo_translate(canvas, dest.x, dest.y);
    cairo_scale(canvas, dest.width / image.width, dest.height / image.height);
    cairo_set_source_surface(canvas, lookup.surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(canvas), CAIRO_FILTER_BILINEAR);
    // Padding repeats the border pixels outwards, so bilinear filtering at the edges does not
    // blend with transparency.
    cairo_pattern_set_extend(cairo_get_source(canvas), CAIRO_EXTEND_PAD);
    cairo_fill(canvas);
    cairo_restore(canvas);
}

void SkiaPaintContext::drawImageRect(const Rect& destination, const Image& image, const Rect& source,
                                     uint8_t sampling, float alpha)
{
    if (!check(image.isValid() && source.isValid() && !source.isEmpty() && source.x >= 0.0f &&
               source.y >= 0.0f && source.right() <= static_cast<float>(image.width) &&
               source.bottom() <= static_cast<float>(image.height) && destination.isValid() &&
               std::isfinite(alpha) && alpha >= 0.0f && alpha <= 1.0f && sampling <= 2))
        return;
    // Comes after the checks, so bad arguments are still recorded at zero alpha, and before the
    // lookup, so an invisible image is not fetched.
    if (alpha == 0.0f)
        return;
    ImageLookup lookup = collection.obtainImage(image);
    if (!lookup.surface)
        return fail(lookup.error);
    const Rect dest = snapRect(destination, scaleOfBacking);
    if (!(dest.width > 0.0f) || !(dest.height > 0.0f))
        return;

    // Strict source: only pixels inside the source rectangle are sampled (edges clamp, never bleed).
    const double sx = std::floor(source.x), sy = std::floor(source.y);
    // The region grows to whole pixels: a source from 2.5 to 5.2 starts at 2 and is 4 wide. The
    // fraction cut off at the start, 0.5 here, is put back later as an offset.
    SurfaceHandle region = adoptSurface(cairo_surface_create_for_rectangle(
        lookup.surface.get(), sx, sy, std::ceil(source.right()) - sx, std::ceil(source.bottom()) - sy));
    if (!region)
        return fail(PaintError::InvalidArgument);

    double scaleX = 0, scaleY = 0;
    if (sampling == 2 && axisAligned(scaleX, scaleY))
    {
        // Cubic resampling is done here: the destination's device pixels are computed once, then blitted.
        const Point origin = deviceOrigin(dest);
        // Sizes are in device pixels: a destination 10.3 units wide at scale 2 gives 21 columns.
        const int32_t width = static_cast<int32_t>(std::lround(dest.width * scaleX));
        const int32_t height = static_cast<int32_t>(std::lround(dest.height * scaleY));
        if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
            return;
        ArgbPixels all = readArgbPixels(lookup.surface.get());
        // Copying only the region out of the image applies the strict source rule to the cubic
        // filter too, whose wider reach would otherwise take in neighbouring pixels.
        ArgbPixels sub(static_cast<int32_t>(std::ceil(source.right()) - sx),
                       static_cast<int32_t>(std::ceil(source.bottom()) - sy));
        for (int32_t y = 0; y < sub.height; ++y)
            std::copy_n(all.pixel(static_cast<int32_t>(sx), static_cast<int32_t>(sy) + y), sub.stride(),
                        sub.pixel(0, y));
        // The mapping runs from region pixels to destination pixels. With source.x at 2.5, a
        // source width of 4 and 8 destination columns, mapX is 2 and the offset is -1, so source
        // position 2.5 lands on column 0.
        const float mapX = static_cast<float>(width) / source.width;
        const float mapY = static_cast<float>(height) / source.height;
        AxisScale mapping{mapX, mapY, -static_cast<float>(source.x - sx) * mapX,
                          -static_cast<float>(source.y - sy) * mapY};
        ArgbPixels result = resample(sub, width, height, mapping, ResampleFilter::Cubic);
        SurfaceHandle resampled = surfaceFromPixels(result);
        if (!resampled)
            return fail(PaintError::InvalidArgument);
        cairo_save(canvas);
        cairo_identity_matrix(canvas);
        cairo_set_source_surface(canvas, resampled.get(), std::round(origin.x), std::round(origin.y));
        cairo_paint_with_alpha(canvas, alpha);
        cairo_restore(canvas);
        return;
    }
    // Reached for the other sampling modes, and for mode 2 when the canvas is rotated, skewed or
    // flipped; Cairo's best filter then stands in for the cubic one.
    cairo_save(canvas);
    cairo_new_path(canvas);
    cairo_rectangle(canvas, dest.x, dest.y, dest.width, dest.height);
    cairo_clip(canvas);
    cairo_translate(canvas, dest.x, dest.y);
    cairo_scale(canvas, dest.width / source.width, dest.height / source.height);
    // Calls made later act first on the image's coordinates, so this shift is in source pixels and
    // moves the fraction of source.x and source.y out of view before scaling.
    cairo_translate(canvas, -(source.x - sx), -(source.y - sy));
    cairo_set_source_surface(canvas, region.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(canvas),
                             sampling == 0 ? CAIRO_FILTER_NEAREST
                                           : (sampling == 1 ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_BEST));
    cairo_pattern_set_extend(cairo_get_source(canvas), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(canvas, alpha);
    cairo_restore(canvas);
}

void SkiaPaintContext::fillTiledImage(const Rect& rect, const Image& tile, float tileSize)
{
    if (!check(rect.isValid() && tile.isValid() && std::isfinite(tileSize) && tileSize > 0.0f))
        return;
    ImageLookup lookup = collection.obtainImage(tile);
    if (!lookup.surface)
        return fail(lookup.error);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(lookup.surface.get());
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_matrix_t local;
    // A pattern matrix maps from user space to image pixels, the inverse of a drawing scale. A 64
    // pixel tile at tileSize 32 gets a factor of 2, so one copy spans 32 units. Both axes use
    // tileSize, so a tile that is not square is stretched into a square cell, and the copies are
    // counted from the user space origin, not from the rectangle.
    cairo_matrix_init_scale(&local, tile.width / tileSize, tile.height / tileSize);
    cairo_pattern_set_matrix(pattern, &local);
    cairo_new_path(canvas);
    appendRect(snapRect(rect, scaleOfBacking));
    fillWithPattern(pattern);
    cairo_pattern_destroy(pattern);
}

// Requires positive scales and almost no skew, so flips and quarter turns are refused. The two
// scales are written even when the answer is false, so callers must test the result first.
bool SkiaPaintContext::axisAligned(double& scaleX, double& scaleY) const
{
    cairo_matrix_t m;
    cairo_get_matrix(canvas, &m);
    // (1, 0) maps to (xx, yx); (0, 1) to (xy, yy).
    const bool aligned = std::isfinite(m.xx) && std::isfinite(m.yy) && m.xx > 0 && m.yy > 0 &&
                         std::fabs(m.yx) <= 0.001 && std::fabs(m.xy) <= 0.001;
    scaleX = m.xx;
    scaleY = m.yy;
    return aligned;
}

// Gives the device position of the rectangle's top left corner, not yet rounded; the cubic path
// above rounds it.
Point SkiaPaintContext::deviceOrigin(const Rect& rect) const
{
    double x = rect.x, y = rect.y;
    cairo_user_to_device(canvas, &x, &y);
    return {static_cast<float>(x), static_cast<float>(y)};
}

void SkiaPaintContext::drawSurfaceAtWholePixel(cairo_surface_t* image, double deviceX, double deviceY,
                                               cairo_operator_t op)
{
    const double x = std::floor(deviceX), y = std::floor(deviceY);
    cairo_save(canvas);
    cairo_identity_matrix(canvas);
    cairo_new_path(canvas);
    // A rectangle rather than a paint, so that the source operator replaces only the image's own pixels.
    cairo_rectangle(canvas, x, y, cairo_image_surface_get_width(image),
                    cairo_image_surface_get_height(image));
    cairo_set_source_surface(canvas, image, x, y);
    cairo_pattern_set_filter(cairo_get_source(canvas), CAIRO_FILTER_NEAREST);
    cairo_set_operator(canvas, op);
    // All edges already lie on whole pixels, and without antialiasing the operator applies to a
    // pixel fully or not at all.
    cairo_set_antialias(canvas, CAIRO_ANTIALIAS_NONE);
    cairo_fill(canvas);
    cairo_restore(canvas);
}

} // namespace zvui
