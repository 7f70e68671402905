/*
 * Computes an in-place forward FFT, without scaling, for float and double data through one shared
 * template. The input is first put into bit-reversed order, after which passes of doubling length
 * combine neighbouring halves until one transform covers all the data.
 */
#include "engine/analysis/TempoFft.h"

#include <cassert>
#include <cmath>
#include <numbers>
#include <utility>

namespace nurvo::tempo
{

namespace
{

// Written out because the library's complex product checks for infinities on every call.
template <typename Real>
std::complex<Real> multiply(std::complex<Real> a, std::complex<Real> b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

template <typename Real>
void transform(std::vector<std::complex<Real>>& data)
{
    const std::size_t size = data.size();
    // The size must be a power of two; builds with NDEBUG do not check this.
    assert((size & (size - 1)) == 0);
    if (size < 2)
        return;

    // Here j counts with its bits mirrored. For size 8, index 1 (001) swaps with 4 (100); the i <
    // j test keeps a pair from being swapped back.
    for (std::size_t i = 1, j = 0; i < size; ++i)
    {
        std::size_t bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }

    for (std::size_t length = 2; length <= size; length <<= 1)
    {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        const std::complex<Real> step(static_cast<Real>(std::cos(angle)), static_cast<Real>(std::sin(angle)));
        const std::size_t half = length / 2;
        for (std::size_t start = 0; start < size; start += length)
        {
            std::complex<Real> twiddle(1, 0);
            for (std::size_t k = 0; k < half; ++k)
            {
                // Both values are copied out first because the results overwrite their places.
                const std::complex<Real> even = data[start + k];
                const std::complex<Real> odd = multiply(data[start + k + half], twiddle);
                data[start + k] = even + odd;
                data[start + k + half] = even - odd;
                twiddle = multiply(twiddle, step);
            }
        }
    }
}

} // namespace

void fft(std::vector<std::complex<float>>& data)
{
    transform(data);
}

void fft(std::vector<std::complex<double>>& data)
{
    transform(data);
}

} // namespace nurvo::tempo
