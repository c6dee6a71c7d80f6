#pragma once
// Point-spread functions of the maximum-entropy deconvolution and the real
// fast Fourier transform they are convolved with.
//
// Spectrum layout of a real line of length L (a power of two): element 0
// holds the zero-frequency term and element 1 the term at L / 2, both real;
// elements 2k and 2k + 1 hold the real and imaginary part of coefficient k
// (k = 1 .. L/2 - 1). Two spectra in this layout multiply element by element
// as complex numbers (spectrum_multiply) to give the spectrum of the
// circular convolution of their lines.
#include <cstdint>
#include <span>

// The line shape of a run per dimension (index 0 the direct dimension).
// Only kind 0, the symmetric shape, is built; the second half width and
// fraction equal the first ones.
struct MaxEntLineShape {
    std::int32_t kind[3] = {0, 0, 0};
    double half_width[3] = {0.0, 0.0, 0.0};        // half width at half height, points
    double lorentz_fraction[3] = {0.0, 0.0, 0.0};  // 1 = pure Lorentz
    double half_width_2[3] = {0.0, 0.0, 0.0};
    double lorentz_fraction_2[3] = {0.0, 0.0, 0.0};
};

inline constexpr int kMaxEntBadMode = -191;       // transform mode outside 1, 2, 8, 9
inline constexpr int kMaxEntBadLength = -192;     // length not a power of two of at least 2
inline constexpr int kMaxEntBadTable = -193;      // table without its tag or shorter than the transform
inline constexpr int kMaxEntBadDimension = -194;  // no dimension, one under 2 points, sizes that do not divide
inline constexpr double kFftTableTag = 1254.0;

// Transform modes of fft_real.
inline constexpr int kFftForward = 1;         // unscaled
inline constexpr int kFftForwardScaled = 2;   // elements 0 and 1 by 1 / L, the others by 2 / L
inline constexpr int kFftInverse = 8;         // the inverse of mode 2
inline constexpr int kFftInverseScaled = 9;   // the inverse of mode 1

// Fills the twiddle table of transforms up to length (table[0] the tag,
// table[1] the length, then cosine and sine pairs made without calls of
// trigonometric functions). length doubles; -192 or -193 (table too short).
int fft_init(std::span<double> table, int length);

// Transforms the first length elements of line in place. 0, -191, -192, -193.
int fft_real(int mode, std::span<double> line, std::span<const double> table, int length);

// line := line x psf element by element as complex numbers (sign < 0: with
// the conjugate of psf), the first length elements.
void spectrum_multiply(int sign, std::span<double> line, std::span<const double> psf, int length);

// Replaces every distance x (points) of values by the line shape at x:
// (1 + (2^f - 1) x^2 / w^2)^(-1/f), 1 at 0 and 0.5 at w for every fraction f,
// Lorentz for f = 1 and Gauss as f goes to 0. Returns 0.
int psf_shape(std::span<double> values, int kind, double half_width, double fraction, double half_width_2,
              double fraction_2);

// Builds the point-spread spectrum of every dimension in the transform work
// area (the table, the line buffer, then one spectrum per dimension of its
// transform length): from shape_samples[d] (shape_counts[d] values, centred
// at index count / 2) when given, else from the line shape. 0 or -194.
int psf_setup(int dimensions, const int* hidden_sizes, const double* const* shape_samples,
              const std::int32_t* shape_counts, const MaxEntLineShape& shape, std::span<double> work);
