#pragma once

#include <complex>
#include <vector>

namespace nurvo::tempo
{

// In-place forward transform, kernel e^(-2 pi i k n / M); the size must be a power of two.
void fft(std::vector<std::complex<float>>& data);
void fft(std::vector<std::complex<double>>& data);

} // namespace nurvo::tempo
