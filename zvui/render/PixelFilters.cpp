/*
 * Filters 8-bit images and alpha planes in memory. The kernel functions supply weights that
 * convolve and convolveAlpha apply along rows and then columns; blurAlpha chooses between such a
 * kernel and three running-sum boxes, and resample scales with weights computed beforehand per
 * column and row. Colour is premultiplied and stored blue, green, red, alpha, so the colour
 * adjustments divide by alpha first, and filtered colours are capped at alpha. The blurs work in
 * place and copy each line aside before overwriting it.
 */
#include "zvui/render/PixelFilters.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace zvui
{

namespace
{

// Row (horizontal) or column `index` of an 8-bit plane, addressed along its length.
struct PlaneLine
{
    uint8_t* plane;
    std::size_t stride;
    int32_t index;
    bool horizontal;

    uint8_t& operator()(int32_t i) const
    {
        // With stride 16, index 2 and i 5, a row addresses byte 37 and a column byte 82.
        return horizontal ? plane[index * stride + static_cast<std::size_t>(i)]
                          : plane[i * stride + static_cast<std::size_t>(index)];
    }
};

uint8_t toByte(float value)
{
    // Rounds to nearest and clamps before narrowing, since a sum of 256 would otherwise wrap to 0.
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

void normalise(std::vector<float>& weights)
{
    float sum = 0.0f;
    for (float w : weights)
        sum += w;
    // Weights that add up to zero are left alone rather than divided by zero.
    if (sum > 0.0f)
        for (float& w : weights)
            w /= sum;
}

// One pass over rows (horizontal) or columns (vertical) of a 4-channel image.
void convolvePass(ArgbPixels& image, std::span<const float> kernel, bool horizontal, EdgeMode edges)
{
    // An empty or one-element kernel means no change; a single weight is not applied as a factor.
    if (kernel.size() <= 1)
        return;
    const int32_t reach = static_cast<int32_t>(kernel.size() / 2);
    const int32_t lineLength = horizontal ? image.width : image.height;
    const int32_t lineCount = horizontal ? image.height : image.width;
    std::vector<float> line(static_cast<std::size_t>(lineLength) * 4);
    for (int32_t l = 0; l < lineCount; ++l)
    {
        auto at = [&](int32_t i) { return horizontal ? image.pixel(i, l) : image.pixel(l, i); };
        // Each output needs its neighbours' original values, so the line is copied before the
        // first pixel is replaced.
        for (int32_t i = 0; i < lineLength; ++i)
            for (int c = 0; c < 4; ++c)
                line[static_cast<std::size_t>(i) * 4 + c] = at(i)[c];
        for (int32_t i = 0; i < lineLength; ++i)
        {
            float sum[4] = {0, 0, 0, 0};
            for (int32_t k = -reach; k <= reach; ++k)
            {
                int32_t j = i + k;
                if (j < 0 || j >= lineLength)
                {
                    // Skipped weights are not made up for, so the image fades at its border. With
                    // weights 0.25, 0.5, 0.25 on a line of 100s, the first pixel becomes 75 here,
                    // but 100 when the edge pixel is repeated.
                    if (edges == EdgeMode::Transparent)
                        continue;
                    j = std::clamp(j, 0, lineLength - 1);
                }
                const float w = kernel[static_cast<std::size_t>(k + reach)];
                for (int c = 0; c < 4; ++c)
                    sum[c] += w * line[static_cast<std::size_t>(j) * 4 + c];
            }
            uint8_t* out = at(i);
            const uint8_t alpha = toByte(sum[3]);
            for (int c = 0; c < 3; ++c)
                out[c] = std::min(toByte(sum[c]), alpha); // stays premultiplied despite rounding
            out[3] = alpha;
        }
    }
}

} // namespace

std::vector<float> gaussianKernel(float sigma)
{
    // Written as a negation so that NaN also ends up here, with a kernel that changes nothing.
    if (!(sigma > 0.0f) || !std::isfinite(sigma))
        return {1.0f};
    // The curve is cut at three sigma, where little weight remains: sigma 1.5 gives a reach of 5
    // and 11 weights. The weights are then scaled to sum to 1, which makes up for the cut.
    const int32_t reach = std::min(static_cast<int32_t>(std::ceil(3.0f * sigma)), 1024);
    std::vector<float> weights(static_cast<std::size_t>(reach) * 2 + 1);
    for (int32_t i = -reach; i <= reach; ++i)
        weights[static_cast<std::size_t>(i + reach)] =
            std::exp(-0.5f * static_cast<float>(i * i) / (sigma * sigma));
    normalise(weights);
    return weights;
}

// Weights rise and fall in equal steps: radius 2 gives 1, 2, 3, 2, 1 over 9. The steps always add
// up to (radius + 1) squared, so no normalising is needed.
std::vector<float> tentKernel(int32_t radius)
{
    radius = std::clamp(radius, 0, 128);
    std::vector<float> weights(static_cast<std::size_t>(radius) * 2 + 1);
    const float denominator = static_cast<float>((radius + 1) * (radius + 1));
    for (int32_t i = 0; i <= 2 * radius; ++i)
        weights[static_cast<std::size_t>(i)] =
            static_cast<float>(radius + 1 - std::abs(i - radius)) / denominator;
    return weights;
}

// Each weight is the part of its pixel's unit cell that the box covers, which allows fractional
// widths. Width 2 covers 0.5, 1 and 0.5 of three cells, normalised to 0.25, 0.5, 0.25. A width of
// at most 1, or NaN, gives an empty kernel, which the convolutions take as no change.
std::vector<float> boxKernel(float width)
{
    if (!(width > 1.0f))
        return {};
    width = std::min(width, 257.0f);
    const int32_t half = std::min(static_cast<int32_t>(std::ceil((width - 1.0f) / 2.0f)), 128);
    std::vector<float> weights(static_cast<std::size_t>(half) * 2 + 1);
    for (int32_t i = -half; i <= half; ++i)
    {
        const float low = std::max(static_cast<float>(i) - 0.5f, -width / 2.0f);
        const float high = std::min(static_cast<float>(i) + 0.5f, width / 2.0f);
        weights[static_cast<std::size_t>(i + half)] = std::max(high - low, 0.0f);
    }
    normalise(weights);
    return weights;
}

// The vertical pass runs on the horizontal result, which costs the sum of the two kernel lengths
// per pixel instead of their product. An empty kernel leaves its axis untouched.
void convolve(ArgbPixels& image, std::span<const float> horizontal, std::span<const float> vertical,
              EdgeMode edges)
{
    convolvePass(image, horizontal, true, edges);
    convolvePass(image, vertical, false, edges);
}

void convolveAlpha(uint8_t* plane, int32_t width, int32_t height, std::size_t stride,
                   std::span<const float> kernel)
{
    if (kernel.size() <= 1 || width <= 0 || height <= 0)
        return;
    const int32_t reach = static_cast<int32_t>(kernel.size() / 2);
    // Sized for the longer axis, so one buffer serves both passes.
    std::vector<float> line(static_cast<std::size_t>(std::max(width, height)));
    for (int pass = 0; pass < 2; ++pass)
    {
        const bool horizontal = pass == 0;
        const int32_t lineLength = horizontal ? width : height;
        const int32_t lineCount = horizontal ? height : width;
        for (int32_t l = 0; l < lineCount; ++l)
        {
            const PlaneLine at{plane, stride, l, horizontal};
            for (int32_t i = 0; i < lineLength; ++i)
                line[static_cast<std::size_t>(i)] = at(i);
            for (int32_t i = 0; i < lineLength; ++i)
            {
                float sum = 0.0f;
                // These limits keep i + k inside the line, so whatever lies outside counts as
                // zero. For i 1, reach 3 and length 10, k runs from -1 to 3.
                const int32_t from = std::max(-reach, -i);
                const int32_t to = std::min(reach, lineLength - 1 - i);
                for (int32_t k = from; k <= to; ++k)
                    sum +=
                        kernel[static_cast<std::size_t>(k + reach)] * line[static_cast<std::size_t>(i + k)];
                at(i) = toByte(sum);
            }
        }
    }
}

namespace
{

// One box pass of odd width 2r + 1 over rows (horizontal) or columns, zero outside, by running sums.
void boxPassAlpha(uint8_t* plane, int32_t width, int32_t height, std::size_t stride, int32_t radius,
                  bool horizontal)
{
    const int32_t lineLength = horizontal ? width : height;
    const int32_t lineCount = horizontal ? height : width;
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    std::vector<uint32_t> line(static_cast<std::size_t>(lineLength));
    for (int32_t l = 0; l < lineCount; ++l)
    {
        const PlaneLine at{plane, stride, l, horizontal};
        for (int32_t i = 0; i < lineLength; ++i)
            line[static_cast<std::size_t>(i)] = at(i);
        uint64_t sum = 0;
        // The window of the first pixel reaches only to the right, since cells before the line are
        // zero.
        for (int32_t i = 0; i <= std::min(radius, lineLength - 1); ++i)
            sum += line[static_cast<std::size_t>(i)];
        for (int32_t i = 0; i < lineLength; ++i)
        {
            at(i) = toByte(static_cast<float>(sum) * scale);
            // After pixel i is written, the window moves by one: a value enters on the right and
            // another leaves on the left, so the cost does not grow with the radius. For radius 1
            // and values 10, 20, 30 the sums are 30, 60, 50 and the results 10, 20, 17.
            const int32_t entering = i + radius + 1;
            const int32_t leaving = i - radius;
            if (entering < lineLength)
                sum += line[static_cast<std::size_t>(entering)];
            if (leaving >= 0)
                sum -= line[static_cast<std::size_t>(leaving)];
        }
    }
}

} // namespace

void blurAlpha(uint8_t* plane, int32_t width, int32_t height, std::size_t stride, float sigma)
{
    if (!(sigma > 0.0f) || width <= 0 || height <= 0)
        return;
    // Small blurs use the real Gaussian, at most 13 weights here; boxes of so few pixels would
    // match it poorly.
    if (sigma <= 2.0f)
        return convolveAlpha(plane, width, height, stride, gaussianKernel(sigma));
    // Three boxes whose variances add up to sigma².
    constexpr int passes = 3;
    // A box of width w has variance (w² - 1) / 12, which gives the ideal width for three equal
    // boxes. For sigma 4 it is about 8.06.
    const double ideal = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
    int32_t lower = static_cast<int32_t>(std::floor(ideal));
    // Only an odd width centres on a pixel. For sigma 4 the floor 8 becomes 7, with 9 as the upper
    // width.
    if (lower % 2 == 0)
        --lower;
    const int32_t upper = lower + 2;
    // Solves for how many passes take the lower width so that the variances come closest to the
    // target. For sigma 4 it gives 1.5, rounded to 2, so the widths are 7, 7, 9 and the radii 3,
    // 3, 4.
    const double lowerCount =
        (12.0 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) /
        (-4.0 * lower - 4.0);
    const int32_t lowerPasses = static_cast<int32_t>(std::lround(lowerCount));
    for (int pass = 0; pass < passes; ++pass)
    {
        const int32_t radius = ((pass < lowerPasses ? lower : upper) - 1) / 2;
        boxPassAlpha(plane, width, height, stride, radius, true);
        boxPassAlpha(plane, width, height, stride, radius, false);
    }
}

// Blends each colour with a weighted grey of all three channels and then scales by brightness. The
// grey weights sum to 1, so greys keep their value at any saturation; saturation 1 changes nothing
// and 0 leaves only the grey. Opaque pure red at saturation 0 becomes 0.213 in each channel, which
// is byte 54.
void applyColourMatrix(ArgbPixels& image, float saturation, float brightness)
{
    const float s = saturation;
    const float v = brightness;
    const float e = 1.0f - s;
    for (std::size_t i = 0; i + 3 < image.bytes.size(); i += 4)
    {
        uint8_t* p = image.bytes.data() + i;
        const float a = p[3];
        // A fully transparent pixel has no colour to recover, and dividing by its alpha would
        // fail.
        if (a <= 0.0f)
            continue;
        const float r = p[2] / a, g = p[1] / a, b = p[0] / a;
        // Clamping to 1 before multiplying by alpha keeps the stored colour from exceeding alpha.
        const float r2 = std::clamp(v * ((s + 0.213f * e) * r + 0.715f * e * g + 0.072f * e * b), 0.0f, 1.0f);
        const float g2 = std::clamp(v * (0.213f * e * r + (s + 0.715f * e) * g + 0.072f * e * b), 0.0f, 1.0f);
        const float b2 = std::clamp(v * (0.213f * e * r + 0.715f * e * g + (s + 0.072f * e) * b), 0.0f, 1.0f);
        p[2] = toByte(r2 * a);
        p[1] = toByte(g2 * a);
        p[0] = toByte(b2 * a);
    }
}

// Works on the largest channel and the distances from it, so the hue stays the same, unlike with
// the blend towards grey above. Alpha is not changed, and a fully transparent pixel gets zero
// colour.
void applyHsvAdjustment(ArgbPixels& image, float saturation, float brightness)
{
    for (std::size_t i = 0; i + 3 < image.bytes.size(); i += 4)
    {
        uint8_t* p = image.bytes.data() + i;
        const float a = p[3] / 255.0f;
        float c[3] = {0, 0, 0};
        if (a > 0.0f)
            for (int k = 0; k < 3; ++k)
                c[k] = (p[2 - k] / 255.0f) / a; // red, green, blue
        const float high = std::max({c[0], c[1], c[2]});
        const float low = std::min({c[0], c[1], c[2]});
        const float sat = high > 0.0f ? (high - low) / high : 0.0f;
        // The factor by which distances from the largest channel grow, capped where the smallest
        // channel reaches zero. For 1, 0.5, 0.5 and saturation 1.5 it is 1.5, which turns 0.5 into
        // 0.25. Greys have no distance to scale and take 0.
        const float k = sat > 0.0f ? std::min(sat * saturation, 1.0f) / sat : 0.0f;
        for (float& channel : c)
            channel = high - (high - channel) * k;
        // One common factor for all channels keeps hue and saturation while the largest stops at
        // 1: for 0.8 and brightness 2 it is 1.25.
        const float valueFactor = high > 0.0f ? std::min(high * brightness, 1.0f) / high : 0.0f;
        for (int j = 0; j < 3; ++j)
            p[2 - j] = toByte(std::clamp(c[j] * valueFactor, 0.0f, 1.0f) * a * 255.0f);
    }
}

// The Mitchell-Netravali cubic with B and C of one third, by distance from the sample. It gives
// 8/9 at 0, 1/18 at 1 and 0 from 2 on, and dips below zero between 1 and 2, so sums can overshoot.
float mitchellWeight(float x)
{
    constexpr float B = 1.0f / 3.0f;
    constexpr float C = 1.0f / 3.0f;
    x = std::fabs(x);
    if (x < 1.0f)
        return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6.0f;
    if (x < 2.0f)
        return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x +
                (8 * B + 24 * C)) /
               6.0f;
    return 0.0f;
}

ArgbPixels resample(const ArgbPixels& source, int32_t width, int32_t height, const AxisScale& mapping,
                    ResampleFilter filter)
{
    assert(source.width > 0 && source.height > 0 && mapping.scaleX > 0.0f && mapping.scaleY > 0.0f);
    ArgbPixels result(width, height);
    // Source pixels taken on each side of the sample point: four per axis for the cubic, two for
    // the linear filter.
    const int32_t taps = filter == ResampleFilter::Cubic ? 2 : 1;
    auto weight = [filter](float d)
    { return filter == ResampleFilter::Cubic ? mitchellWeight(d) : std::max(0.0f, 1.0f - std::fabs(d)); };
    // Weights per destination column and row, so the inner loop only multiplies.
    struct Tap
    {
        int32_t first = 0;
        float weights[4] = {0, 0, 0, 0};
    };
    auto makeTaps = [&](int32_t count, float scale, float offset, int32_t limit)
    {
        std::vector<Tap> result(static_cast<std::size_t>(count));
        for (int32_t i = 0; i < count; ++i)
        {
            // Maps the centre of a destination pixel back to source pixel indices; the halves
            // convert between pixel edges and centres. At scale 2 and offset 0, pixel 0 maps to
            // -0.25, so the linear filter starts at source -1 with weights 0.25 and 0.75.
            const float centre = (static_cast<float>(i) + 0.5f - offset) / scale - 0.5f;
            const int32_t base = static_cast<int32_t>(std::floor(centre));
            Tap& tap = result[static_cast<std::size_t>(i)];
            tap.first = base - taps + 1;
            for (int32_t t = 0; t < 2 * taps; ++t)
                tap.weights[t] = weight(centre - static_cast<float>(tap.first + t));
            (void)limit;
        }
        return result;
    };
    const auto columns = makeTaps(width, mapping.scaleX, mapping.offsetX, source.width);
    const auto rows = makeTaps(height, mapping.scaleY, mapping.offsetY, source.height);
    for (int32_t y = 0; y < height; ++y)
    {
        const Tap& row = rows[static_cast<std::size_t>(y)];
        for (int32_t x = 0; x < width; ++x)
        {
            const Tap& column = columns[static_cast<std::size_t>(x)];
            float sum[4] = {0, 0, 0, 0};
            for (int32_t ty = 0; ty < 2 * taps; ++ty)
            {
                // Tap positions can lie outside the source and are clamped only here. The border
                // pixel repeats and keeps its weight, so edges do not fade.
                const int32_t sy = std::clamp(row.first + ty, 0, source.height - 1);
                for (int32_t tx = 0; tx < 2 * taps; ++tx)
                {
                    const int32_t sx = std::clamp(column.first + tx, 0, source.width - 1);
                    const float w = row.weights[ty] * column.weights[tx];
                    // Sums are taken over premultiplied values, so transparent pixels add no
                    // colour of their own to their neighbours.
                    const uint8_t* p = source.pixel(sx, sy);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += w * p[c];
                }
            }
            uint8_t* out = result.pixel(x, y);
            // Alpha is settled first because the cubic's overshoot and rounding can lift a colour
            // above it, which premultiplied data does not allow.
            const uint8_t alpha = toByte(sum[3]);
            for (int c = 0; c < 3; ++c)
                out[c] = std::min(toByte(sum[c]), alpha);
            out[3] = alpha;
        }
    }
    return result;
}

} // namespace zvui
