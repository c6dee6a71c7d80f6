#pragma once
// Resolution-enhanced peak picking of crowded 1D regions: Fourier
// self-deconvolution and a maximum-entropy (Burg) spectrum estimate, their
// FFT routines and the local-maximum search into a compact peak list.
//
// Arrays of the FFT routines are 1-based: element 1 is the first value and
// element 0 is not part of the data; every span must hold index 1 .. the
// routine's last element, else the call does nothing (or returns -1).
// A peak list is three int32 columns of kClistLength entries, one after
// another (point, flag, intensity), with guard entries at both ends.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <vector>

inline constexpr int kClistLength = 65536;

// Storage for the 1-based arrays below: element 1 lies on a 64-byte
// boundary, so that the transforms read and write the values where they are
// instead of through an aligned copy. Any other storage works as well.
template <class T>
struct FftAllocator {
    using value_type = T;
    static constexpr std::size_t kAlignment = 64;
    static constexpr std::size_t kLead = kAlignment / sizeof(T) - 1;  // elements before element 1's boundary

    FftAllocator() = default;
    template <class U>
    FftAllocator(const FftAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T) - kLead) throw std::bad_array_new_length();
        void* block = ::operator new((count + kLead) * sizeof(T), std::align_val_t{kAlignment});
        return static_cast<T*>(block) + kLead;
    }
    void deallocate(T* p, std::size_t count) noexcept {
        ::operator delete(p - kLead, (count + kLead) * sizeof(T), std::align_val_t{kAlignment});
    }
    template <class U>
    bool operator==(const FftAllocator<U>&) const noexcept {
        return true;
    }
};
using FftValues = std::vector<double, FftAllocator<double>>;

// In-place complex FFT of nn (a power of two) complex values in
// data[1 .. 2 nn]; isign 1 forward (exp(+2 pi i jk / nn)), -1 inverse
// without scaling.
void fft_complex(std::span<double> data, int nn, int isign);
// Real FFT of n points (a power of two) through a complex FFT of n / 2
// values: isign 1 forward (data[2] holds the last real component), -1
// inverse (multiply by 2 / n afterwards).
void fft_real_half(std::span<double> data, int n, int isign);
// The transforms run on FFTW, loaded with the first transform; without it
// (or for a size whose plan failed) by their own recurrence, to the same
// values within 1e-12 of the largest magnitude. True once it is loaded.
bool fft_library_loaded();
// Tests: the FFTW library to load from the next ask on (null: the Debian
// one). Sizes transformed before keep what they had: a plan or none.
void fft_library_name_set(const char* name);
// Transforms of two real arrays of n points, each into n complex values
// (first_fft and second_fft [1 .. 2 n]).
void fft_two_real(std::span<const double> first_data, std::span<const double> second_data,
                  std::span<double> first_fft, std::span<double> second_fft, int n);
// Convolution (isign 1) or deconvolution (-1) of data[1 .. n] with the
// response[1 .. m] in cyclic order (m odd, m <= n; response must hold n
// values: its negative lags are moved to the end) into ans[1 .. n] (ans holds
// 2 n). window_mode 3 applies the quarter-cosine window to the data
// transform (other modes: -1). 0 or -1.
int convlv(std::span<const double> data, int n, std::span<double> response, int m, int isign, std::span<double> ans,
           int window_mode, double factor);

// Multiplies data[k + 1] by 0.5 x w(k, N) of window code 0..6 (others: no
// change).
void apodise(std::span<double> data, int N, int code);
// Burg's method on x[1 .. n]: coefficients d[1 .. order]; automatic chooses
// the order at the minimum of the final prediction error. 0 or -1.
int burg_coefficients(std::span<const double> x, int n, int* order, double* xms, std::span<double> d,
                      int automatic);
double burg_power(double f, std::span<const double> d, int order, double xms);

// Local maxima of d (d[i + 1] the value of point i) over points
// first + half .. last - half - 1 at or above threshold, into the peak list.
void clist_local_maxima(std::span<std::int32_t> clist, int* count, int first, int last, int half, int threshold,
                        std::span<const double> d, const std::int32_t* values);

// Fourier self-deconvolution with a mixed line (Lorentz fraction, half width
// in points) and the peak search over [first, last). n a power of two. out
// (n points or null) receives the sharpened spectrum. 0 or -1.
int fit_jres_spectrum(const std::int32_t* data, int n, int first, int last, int threshold, double fraction,
                      double width, int spare, int half, std::span<std::int32_t> clist, int* count, std::int32_t* out);
// Burg spectrum estimate on m output points and the peak search over the
// region mapped onto them (range_out, two ints or null). out: m points or
// null. 0 or -1.
int fit_jres_minimum(const std::int32_t* data, int n, int first, int last, int window_code, int threshold, int half,
                     std::span<std::int32_t> clist, int* count, int* range_out, std::int32_t* out, int m);
