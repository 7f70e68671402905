#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zvui
{

// Premultiplied 8-bit pixels, bytes blue, green, red, alpha, rows of exactly 4 × width bytes: the layout of a
// Cairo ARGB32 image surface, so a buffer can be wrapped by one without copying.
struct ArgbPixels
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bytes;

    ArgbPixels() = default;
    ArgbPixels(int32_t w, int32_t h) : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 4, 0) {}
    std::size_t stride() const { return static_cast<std::size_t>(width) * 4; }
    uint8_t* pixel(int32_t x, int32_t y)
    {
        return bytes.data() + y * stride() + static_cast<std::size_t>(x) * 4;
    }
    const uint8_t* pixel(int32_t x, int32_t y) const
    {
        return bytes.data() + y * stride() + static_cast<std::size_t>(x) * 4;
    }
};

enum class EdgeMode : uint8_t
{
    Clamp,       // samples outside repeat the nearest edge pixel
    Transparent, // samples outside are zero
};

enum class ResampleFilter : uint8_t
{
    Linear,
    Cubic, // B = C = 1/3
};

// Maps a destination pixel position to the source: source = (destination - offset) / scale per axis.
struct AxisScale
{
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
};

// Normalised Gaussian weights over ±ceil(3 sigma); a single weight of 1 for sigma 0.
std::vector<float> gaussianKernel(float sigma);
// Weights (r + 1 - |i - r|) / (r + 1)² for i = 0 … 2r; radius clamped to [0, 128].
std::vector<float> tentKernel(int32_t radius);
// Box of width b sampled at whole-pixel offsets by overlap; empty when b ≤ 1 (nothing to do).
std::vector<float> boxKernel(float width);

// Separable convolution with centred odd-length kernels; an empty or single-weight kernel leaves that axis
// alone.
void convolve(ArgbPixels& image, std::span<const float> horizontal, std::span<const float> vertical,
              EdgeMode edges);
// Blurs one 8-bit coverage plane in place (transparent edges); the caller pads it by the kernel's reach.
void convolveAlpha(uint8_t* plane, int32_t width, int32_t height, std::size_t stride,
                   std::span<const float> kernel);

// A Gaussian blur of one coverage plane (transparent edges): exact weights for small sigmas, three box
// passes, whose cost does not grow with the sigma, for larger ones.
void blurAlpha(uint8_t* plane, int32_t width, int32_t height, std::size_t stride, float sigma);

// Saturation s and brightness v through the clamped luminance colour matrix on unpremultiplied colour.
void applyColourMatrix(ArgbPixels& image, float saturation, float brightness);
// Scales HSV saturation and value, each clamped to 1, keeping the hue.
void applyHsvAdjustment(ArgbPixels& image, float saturation, float brightness);

// Resamples with clamped edges into a width × height image.
ArgbPixels resample(const ArgbPixels& source, int32_t width, int32_t height, const AxisScale& mapping,
                    ResampleFilter filter);

// The cubic weight with B = C = 1/3 at distance x.
float mitchellWeight(float x);

} // namespace zvui
