// FFT routines, deconvolution by FFT, Burg's spectrum estimate and the two
// resolution-enhanced peak pickers built on them.
#include "numerics/lib_1d_jres.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <fftw3.h>

#include "numerics/lib_1d_lineshape.h"
#include "platform/runtime_library.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr double kTwoPi = 6.28318530717959;

// A power of two has a single bit set, so n & (n - 1) clears it: 8 & 7 is 0, while 6 & 5 is 4. The
// value 1 is refused here, and fft_complex admits it by itself.
bool is_power_of_two(int n) { return n >= 2 && (n & (n - 1)) == 0; }

// Weight of point k, counted from 0 to n - 1; m is the index of the last point. Apart from code 0
// the windows are symmetric about m / 2.
double window_value(int k, int n, int code) {
    const double m = n - 1;
    switch (code) {
        // Falls along a quarter cosine from 1 at the first point and would reach 0 at k = n, one
        // past the last point.
        case 0: return std::cos(k * M_PI / (2.0 * n));
        // Triangle that is 0 at both ends: n = 5 gives 0, 0.5, 1, 0.5, 0.
        case 1: {
            const double t = 2.0 * k / m;
            return t <= 1.0 ? t : 2.0 - t;
        }
        // The cosine sums of codes 2 to 5 peak in the middle and differ in what they leave at the
        // ends: code 5 reaches 0 there, code 4 keeps 0.08.
        case 2: return 0.42 - 0.5 * std::cos(2 * M_PI * k / m) + 0.08 * std::cos(4 * M_PI * k / m);
        case 3:
            return 0.35875 - 0.48829 * std::cos(2 * M_PI * k / m) + 0.14128 * std::cos(4 * M_PI * k / m) -
                   0.01168 * std::cos(6 * M_PI * k / m);
        case 4: return 0.54 - 0.46 * std::cos(2 * M_PI * k / m);
        case 5: return 0.5 - 0.5 * std::cos(2 * M_PI * k / m);
        // Triangle that stays above 0 at the ends, as its slope is set by m / 2 + 1: n = 5 gives
        // 1/3, 2/3, 1, 2/3, 1/3.
        default: {
            const double t = (k - m / 2.0) / (m / 2.0 + 1.0);
            return t <= 0.0 ? 1.0 + t : 1.0 - t;
        }
    }
}

// Rescales values[lo + 1 .. hi] so that their largest becomes target; the
// whole range [1, n] is scaled.
void rescale_to(std::span<double> v, int n, int lo, int hi, double target) {
    double largest = 0.0;
    bool any = false;
    for (int i = lo + 1; i <= hi; ++i)
        if (!any || v[i] > largest) {
            largest = v[i];
            any = true;
        }
    // An empty range or a largest value of 0 leaves the values as they are, since no factor could
    // be formed.
    if (!any || largest == 0.0) return;
    const double f = target / largest;
    for (int i = 1; i <= n; ++i) v[i] *= f;
}

// FFTW plans on aligned arrays, made once per kind and size and kept for the
// process. They run on the caller's values where those are aligned as well,
// else on a per-thread aligned copy; the real transforms pack the half
// spectrum through a per-thread buffer. FFTW's execute calls are
// thread-safe, its planner is not.
//
// FFTW is loaded with the first plan, not with the program; without it no
// plan is made and the transforms run by the recurrence below.
enum class FftKind { kComplexPlus, kComplexMinus, kRealForward, kRealInverse };

// The list is expanded twice, once into the pointers of FftwCalls and once into their lookup in
// resolve_fftw. A further FFTW function needs only a line here.
#define VEXA_FFTW_CALLS(X) \
    X(fftw_alignment_of)   \
    X(fftw_destroy_plan)   \
    X(fftw_execute_dft)    \
    X(fftw_execute_dft_c2r) \
    X(fftw_execute_dft_r2c) \
    X(fftw_free)           \
    X(fftw_malloc)         \
    X(fftw_plan_dft_1d)    \
    X(fftw_plan_dft_c2r_1d) \
    X(fftw_plan_dft_r2c_1d)

// decltype takes the pointer types from fftw3.h without using the functions themselves, so the
// program needs no link to the library.
struct FftwCalls {
#define VEXA_FFTW_POINTER(f) decltype(&::f) f = nullptr;
    VEXA_FFTW_CALLS(VEXA_FFTW_POINTER)
#undef VEXA_FFTW_POINTER
};

FftwCalls g_fftw;  // of the library loaded last

plat::RuntimeLibrary& fftw_library() {
    static plat::RuntimeLibrary library("libfftw3.so.3", "FFTW", "the transforms run without it");
    return library;
}

bool resolve_fftw(void* handle) {
    // The symbols go into a local table that is copied to g_fftw only when all were found. A
    // library lacking one of them leaves the previous table untouched.
    FftwCalls calls;
    bool all = true;
#define VEXA_FFTW_RESOLVE(f) all = all && plat::runtime_symbol(handle, #f, &calls.f);
    VEXA_FFTW_CALLS(VEXA_FFTW_RESOLVE)
#undef VEXA_FFTW_RESOLVE
    if (all) g_fftw = calls;
    return all;
}

bool fftw_loaded() { return fftw_library().load(resolve_fftw); }

struct FftwFree {
    // Memory from fftw_malloc must go back through fftw_free, not delete. unique_ptr doesn't call
    // this for a null pointer, so an array that was never obtained needs no loaded library.
    void operator()(double* p) const { g_fftw.fftw_free(p); }
};
using FftwArray = std::unique_ptr<double[], FftwFree>;

// Only while the library is loaded.
FftwArray fftw_array(std::size_t count) {
    return FftwArray(static_cast<double*>(g_fftw.fftw_malloc(sizeof(double) * std::max<std::size_t>(count, 2))));
}

struct FftPlan {
    fftw_plan plan = nullptr;
    // Because the destructor frees the plan, an FftPlan must not be copied: both copies would
    // destroy the same plan.
    ~FftPlan() {
        if (plan) g_fftw.fftw_destroy_plan(plan);
    }
};

// Per thread: room for n complex values twice (the transform's output and
// an aligned copy of the caller's values), grown as needed; null without
// memory.
struct FftScratch {
    std::size_t size = 0;
    FftwArray spectrum, values;
};

FftScratch* fft_scratch(std::size_t n) {
    thread_local FftScratch b;
    // The buffers only grow, and their old contents are not kept. The two extra doubles of the
    // spectrum leave room for the additional last component of a half spectrum.
    if (b.size < n) {
        b.spectrum = fftw_array(2 * n + 2);
        b.values = fftw_array(2 * n);
        // After a failed allocation the size is 0, so the next call tries again.
        b.size = (b.spectrum && b.values) ? n : 0;
    }
    return b.size >= n ? &b : nullptr;
}

// Plans the transform on aligned arrays of its own, out of place (from the
// values into the spectrum, for c2r the other way).
fftw_plan fft_make_plan(FftKind kind, int n) {
    if (!fftw_loaded()) return nullptr;
    // These arrays serve the planning alone and are freed on return. The plan is later run through
    // FFTW's new-array execute calls, which require arrays of the same alignment and, as here,
    // separate input and output. The callers' use of fft_aligned and the scratch buffers keeps to
    // that.
    FftwArray values = fftw_array(2 * static_cast<std::size_t>(n));
    FftwArray spectrum = fftw_array(2 * static_cast<std::size_t>(n) + 2);
    if (!values || !spectrum) return nullptr;
    double* v = values.get();
    auto* c = reinterpret_cast<fftw_complex*>(v);
    auto* half = reinterpret_cast<fftw_complex*>(spectrum.get());
    switch (kind) {
        case FftKind::kComplexPlus: return g_fftw.fftw_plan_dft_1d(n, c, half, FFTW_BACKWARD, FFTW_ESTIMATE);
        case FftKind::kComplexMinus: return g_fftw.fftw_plan_dft_1d(n, c, half, FFTW_FORWARD, FFTW_ESTIMATE);
        case FftKind::kRealForward: return g_fftw.fftw_plan_dft_r2c_1d(n, v, half, FFTW_ESTIMATE);
        case FftKind::kRealInverse: return g_fftw.fftw_plan_dft_c2r_1d(n, half, v, FFTW_ESTIMATE);
    }
    return nullptr;
}

// The plan for the kind and size; null when none can be made. Each thread
// remembers its last plan per kind.
const FftPlan* fft_plan_for(FftKind kind, int n) {
    struct Last {
        int n = 0;
        const FftPlan* plan = nullptr;
    };
    // One slot per FftKind, indexed by its value, so a new kind needs a larger array.
    thread_local Last last[4];
    Last& l = last[static_cast<int>(kind)];
    // Repeated transforms of one size return here without taking the lock.
    if (l.plan && l.n == n) return l.plan;
    static std::mutex mutex;
    // Map nodes don't move when others are added, so the pointers remembered by the threads stay
    // valid as the map grows. Entries are never removed.
    static std::map<std::pair<int, int>, FftPlan> plans;
    // Held while the plan is made too, which keeps the planner to one thread at a time.
    std::lock_guard lock(mutex);
    const std::pair<int, int> key{static_cast<int>(kind), n};
    auto it = plans.find(key);
    if (it == plans.end()) {
        // try_emplace builds the entry in place, so no temporary FftPlan exists whose destructor
        // would free the plan.
        it = plans.try_emplace(key).first;
        // A plan that couldn't be made stays in the map as null. Later calls for that kind and
        // size then go straight to the recurrence without planning again.
        it->second.plan = fft_make_plan(kind, n);
    }
    if (!it->second.plan) return nullptr;
    l = Last{n, &it->second};
    return l.plan;
}

// Zero means the address is aligned like memory from fftw_malloc. This calls through g_fftw, so
// use it only after a plan has been obtained.
bool fft_aligned(const double* values) { return g_fftw.fftw_alignment_of(const_cast<double*>(values)) == 0; }

// The transforms by the trigonometric recurrence: used where no FFTW plan
// is at hand (an unusual sign, a failed plan).
void fft_complex_recurrence(std::span<double> data, int nn, int isign) {
    // data[0] is unused: the complex values lie in pairs from data[1] on, and n counts doubles.
    const long n = 2L * nn;
    long j = 1;
    // Puts the values into bit-reversed order; j counts with its bits reversed while i counts
    // normally. For nn = 4, i = 1, 3, 5, 7 meets j = 1, 5, 3, 7. The test j > i swaps each pair
    // once, as a second swap would undo the first.
    for (long i = 1; i < n; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        long m = nn;
        while (m >= 2 && j > m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    long mmax = 2;
    // Joins transforms of mmax / 2 complex values into ones of twice the length until the whole
    // array is one transform: nn = 4 takes the stages mmax = 2 and 4.
    while (n > mmax) {
        const long istep = mmax << 1;
        const double theta = isign * (kTwoPi / mmax);
        double wtemp = std::sin(0.5 * theta);
        // This equals cos(theta) - 1. Using the small difference in the recurrence loses less
        // precision for small angles than the cosine itself would.
        const double wpr = -2.0 * wtemp * wtemp;
        const double wpi = std::sin(theta);
        double wr = 1.0, wi = 0.0;
        for (long m = 1; m < mmax; m += 2) {
            for (long i = m; i <= n; i += istep) {
                const long k = i + mmax;
                const double tempr = wr * data[k] - wi * data[k + 1];
                const double tempi = wr * data[k + 1] + wi * data[k];
                data[k] = data[i] - tempr;
                data[k + 1] = data[i + 1] - tempi;
                data[i] += tempr;
                data[i + 1] += tempi;
            }
            // wr is overwritten in the next line, but wi still needs its old value.
            wtemp = wr;
            wr = wr * wpr - wi * wpi + wr;
            wi = wi * wpr + wtemp * wpi + wi;
        }
        mmax = istep;
    }
}

void fft_real_half_recurrence(std::span<double> data, int n, int isign) {
    const double c1 = 0.5;
    double c2 = 0.0;
    double theta = M_PI / static_cast<double>(n >> 1);
    // Forward, the n real values are first transformed as n / 2 complex ones and then separated.
    // The inverse recombines them first and transforms at the end, so the same loop serves both
    // with the signs of c2 and theta changed.
    if (isign == 1) {
        c2 = -0.5;
        fft_complex_recurrence(data, n >> 1, 1);
    } else {
        c2 = 0.5;
        theta = -theta;
    }
    double wtemp = std::sin(0.5 * theta);
    const double wpr = -2.0 * wtemp * wtemp;
    const double wpi = std::sin(theta);
    double wr = 1.0 + wpr, wi = wpi;
    const int np3 = n + 3;
    // Treats component i - 1 together with its mirror image from the upper end: for n = 16 and i =
    // 2 these are data[3], data[4] and data[15], data[16]. The first pair is handled after the
    // loop, and the middle one needs no change.
    for (int i = 2; i <= (n >> 2); ++i) {
        const int i1 = i + i - 1, i2 = 1 + i1, i3 = np3 - i2, i4 = 1 + i3;
        const double h1r = c1 * (data[i1] + data[i3]);
        const double h1i = c1 * (data[i2] - data[i4]);
        const double h2r = -c2 * (data[i2] + data[i4]);
        const double h2i = c2 * (data[i1] - data[i3]);
        data[i1] = h1r + wr * h2r - wi * h2i;
        data[i2] = h1i + wr * h2i + wi * h2r;
        data[i3] = h1r - wr * h2r + wi * h2i;
        data[i4] = -h1i + wr * h2i + wi * h2r;
        wtemp = wr;
        wr = wr * wpr - wi * wpi + wr;
        wi = wi * wpr + wtemp * wpi + wi;
    }
    const double h1r = data[1];
    // The zero-frequency and the highest component are both real, so they share the first pair.
    // For n = 2, values 3 and 5 become 8 and -2; the inverse gives 0.5 * (8 - 2) = 3 and 0.5 * (8
    // + 2) = 5.
    if (isign == 1) {
        data[1] = h1r + data[2];
        data[2] = h1r - data[2];
    } else {
        data[1] = c1 * (h1r + data[2]);
        data[2] = c1 * (h1r - data[2]);
        fft_complex_recurrence(data, n >> 1, -1);
    }
}

}  // namespace

bool fft_library_loaded() { return fftw_loaded(); }

// Call this before the first transform: kinds and sizes already in the plan map keep their entry,
// including those stored as null.
void fft_library_name_set(const char* name) { fftw_library().file_name_set(name); }

// Transforms nn complex values in place, held as pairs from data[1] on, so the span needs 2 * nn +
// 1 elements. A length that is no power of two or a span that is too short returns with the data
// unchanged and no message.
void fft_complex(std::span<double> data, int nn, int isign) {
    if (!is_power_of_two(nn) && nn != 1) return;
    if (static_cast<long>(data.size()) < 2L * nn + 1) return;
    if (nn == 1) return;
    // Sign +1 is FFTW's backward transform (exp(+i)); neither is scaled.
    const FftPlan* plan = isign == 1 || isign == -1
                              ? fft_plan_for(isign == 1 ? FftKind::kComplexPlus : FftKind::kComplexMinus, nn)
                              : nullptr;
    FftScratch* scratch = plan ? fft_scratch(static_cast<std::size_t>(nn)) : nullptr;
    if (scratch == nullptr) {
        fft_complex_recurrence(data, nn, isign);
        return;
    }
    double* values = data.data() + 1;
    const bool aligned = fft_aligned(values);
    const std::size_t count = 2 * static_cast<std::size_t>(nn);
    // The plan expects aligned input and a separate output. Aligned values are read where they
    // are, others from the scratch copy, and the result always returns through the scratch
    // spectrum.
    double* input = aligned ? values : scratch->values.get();
    if (!aligned) std::memcpy(input, values, count * sizeof(double));
    double* output = scratch->spectrum.get();
    g_fftw.fftw_execute_dft(plan->plan, reinterpret_cast<fftw_complex*>(input), reinterpret_cast<fftw_complex*>(output));
    std::memcpy(values, output, count * sizeof(double));
}

// With isign 1, n real values become the half spectrum, packed into the same n places; other signs
// run the inverse. The values 1, 2, 3, 4 give data[1] = 10, data[2] = -2 and the pair data[3],
// data[4] = -2, -2. The inverse of these gives 2, 4, 6, 8, which is n / 2 times the input, so
// callers divide by n / 2 themselves.
void fft_real_half(std::span<double> data, int n, int isign) {
    if (!is_power_of_two(n) || static_cast<long>(data.size()) < n + 1L) return;
    const FftPlan* plan = fft_plan_for(isign == 1 ? FftKind::kRealForward : FftKind::kRealInverse, n);
    FftScratch* scratch = plan ? fft_scratch(static_cast<std::size_t>(n)) : nullptr;
    if (scratch == nullptr) {
        fft_real_half_recurrence(data, n, isign);
        return;
    }
    double* values = data.data() + 1;
    const bool aligned = fft_aligned(values);
    double* work = aligned ? values : scratch->values.get();
    double* spectrum = scratch->spectrum.get();  // n / 2 + 1 complex values
    auto* half_spectrum = reinterpret_cast<fftw_complex*>(spectrum);
    const int half = n / 2;
    if (isign == 1) {
        // FFTW's r2c is exp(-i): the imaginary parts change sign. The last
        // real component goes into data[2].
        if (!aligned) std::memcpy(work, values, static_cast<std::size_t>(n) * sizeof(double));
        g_fftw.fftw_execute_dft_r2c(plan->plan, work, half_spectrum);
        data[1] = spectrum[0];
        data[2] = spectrum[2 * half];
        for (int k = 1; k < half; ++k) {
            data[2 * k + 1] = spectrum[2 * k];
            data[2 * k + 2] = -spectrum[2 * k + 1];
        }
    } else {
        // The conjugate half spectrum through c2r (exp(+i)), scaled by 1/2
        // to give n / 2 times the inverse.
        spectrum[0] = data[1];
        spectrum[1] = 0.0;
        spectrum[2 * half] = data[2];
        spectrum[2 * half + 1] = 0.0;
        for (int k = 1; k < half; ++k) {
            spectrum[2 * k] = data[2 * k + 1];
            spectrum[2 * k + 1] = -data[2 * k + 2];
        }
        // FFTW's c2r may overwrite its input, which here is only the scratch spectrum. For aligned
        // values work is the caller's own array; its components have all been read by now.
        g_fftw.fftw_execute_dft_c2r(plan->plan, half_spectrum, work);
        for (int j = 0; j < n; ++j) values[j] = 0.5 * work[j];
    }
}

void fft_two_real(std::span<const double> first_data, std::span<const double> second_data,
                  std::span<double> first_fft, std::span<double> second_fft, int n) {
    if (!is_power_of_two(n)) return;
    const long need = 2L * n + 1;
    if (static_cast<long>(first_data.size()) < n + 1L || static_cast<long>(second_data.size()) < n + 1L ||
        static_cast<long>(first_fft.size()) < need || static_cast<long>(second_fft.size()) < need)
        return;
    const int nn2 = 2 + n + n, nn3 = 1 + nn2;
    // The first series becomes the real part and the second the imaginary part of one complex
    // series, so a single transform serves both.
    for (int j = 1, jj = 2; j <= n; ++j, jj += 2) {
        first_fft[jj - 1] = first_data[j];
        first_fft[jj] = second_data[j];
    }
    fft_complex(first_fft, n, 1);
    // At zero frequency the real part belongs to the first series and the imaginary part to the
    // second; both spectra are real there.
    second_fft[1] = first_fft[2];
    first_fft[2] = second_fft[2] = 0.0;
    // The spectrum of a real series is conjugate-symmetric, so sums and differences with the
    // mirrored component separate the two. For n = 4, j = 3 pairs with 7, and j = 5 with itself.
    // The four values are read before any is written, as the first spectrum is split in its own
    // array.
    for (int j = 3; j <= n + 1; j += 2) {
        const double rep = 0.5 * (first_fft[j] + first_fft[nn2 - j]);
        const double rem = 0.5 * (first_fft[j] - first_fft[nn2 - j]);
        const double aip = 0.5 * (first_fft[j + 1] + first_fft[nn3 - j]);
        const double aim = 0.5 * (first_fft[j + 1] - first_fft[nn3 - j]);
        first_fft[j] = rep;
        first_fft[j + 1] = aim;
        first_fft[nn2 - j] = rep;
        first_fft[nn3 - j] = -aim;
        second_fft[j] = aip;
        second_fft[j + 1] = -rem;
        second_fft[nn2 - j] = aip;
        second_fft[nn3 - j] = rem;
    }
}

// Convolves (isign 1) or deconvolves (isign -1) data with a response of odd length m and leaves n
// values in ans from index 1. The response is rearranged in place, so the caller can't use it
// again as passed. ans also serves as work space, hence its 2 * n + 1 elements.
int convlv(std::span<const double> data, int n, std::span<double> response, int m, int isign, std::span<double> ans,
           int window_mode, double /*factor*/) {
    if (!is_power_of_two(n) || m < 1 || m % 2 == 0 || m > n || window_mode != 3) return -1;
    if (static_cast<long>(data.size()) < n + 1L || static_cast<long>(response.size()) < n + 1L ||
        static_cast<long>(ans.size()) < 2L * n + 1)
        return -1;
    if (isign != 1 && isign != -1) {
        msg_info("No meaning for isign in convlv");
        return -1;
    }
    FftValues work;
    try {
        work.assign(2 * static_cast<std::size_t>(n) + 2, 0.0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Moves the negative-lag half of the response to the end of the n points, as the cyclic
    // transform expects. For n = 8 and m = 5, response[8] takes response[5] and response[7] takes
    // response[4]. The ascending order matters when m is close to n: each source is read before it
    // is overwritten.
    for (int i = 1; i <= (m - 1) / 2; ++i) response[n + 1 - i] = response[m + 1 - i];
    // Clears the gap between the two halves, points 4 to 6 in the same example.
    for (int i = (m + 3) / 2; i <= n - (m - 1) / 2; ++i) response[i] = 0.0;
    // work receives the spectrum of the data and ans that of the response.
    fft_two_real(data, response, work, ans, n);
    // Weights the data spectrum from 1 at its start down to almost 0 at its n-th value. Dividing
    // by a response that fades at high frequencies would otherwise raise the noise there.
    for (int k = 0; k < n; ++k) work[k + 1] *= std::cos(k * M_PI / (2.0 * n));
    // The inverse in fft_real_half gives n / 2 times the values, and this divisor takes that out.
    const double no2 = n >> 1;
    for (int i = 2; i <= n + 2; i += 2) {
        const double re = ans[i - 1], im = ans[i];
        if (isign == 1) {
            ans[i - 1] = (work[i - 1] * re - work[i] * im) / no2;
            ans[i] = (work[i] * re + work[i - 1] * im) / no2;
        } else {
            const double mag2 = re * re + im * im;
            // A zero component can't be divided by. ans is partly overwritten at this point, so
            // its contents are of no use after -1.
            if (mag2 == 0.0) {
                msg_info("Deconvolving at response zero in convlv");
                return -1;
            }
            // Complex division: the product with the conjugate of the response, divided by its
            // squared magnitude.
            ans[i - 1] = (work[i - 1] * re + work[i] * im) / mag2 / no2;
            ans[i] = (work[i] * re - work[i - 1] * im) / mag2 / no2;
        }
    }
    // Packs the real highest component into the second place, where fft_real_half expects it for
    // the inverse.
    ans[2] = ans[n + 1];
    fft_real_half(ans, n, -1);
    return 0;
}

// Multiplies N values from data[1] on by the chosen window and by 0.5, so with code 0 the first
// value is halved. An unknown code or a short span leaves the data unchanged.
void apodise(std::span<double> data, int N, int code) {
    if (code < 0 || code > 6 || static_cast<long>(data.size()) < N + 1L) return;
    for (int k = 0; k < N; ++k) data[k + 1] *= 0.5 * window_value(k, N, code);
}

int burg_coefficients(std::span<const double> x, int n, int* order, double* xms, std::span<double> d,
                      int automatic) {
    // The automatic search may go up to order n - 1, so d needs n elements then. Otherwise the
    // order given by the caller sets the size.
    int largest = automatic ? n - 1 : *order;
    if (largest < 1 || n < 2 || static_cast<long>(x.size()) < n + 1L || static_cast<long>(d.size()) < largest + 1L)
        return -1;
    std::vector<double> wk1(n + 1, 0.0), wk2(n + 1, 0.0), wkm(largest + 2, 0.0), best(largest + 2, 0.0);
    double p = 0.0;
    for (int j = 1; j <= n; ++j) p += x[j] * x[j];
    double ms = p / n;
    // wk1 starts as the series and wk2 as the series one point later, so wk2[1] is x[2]. In the
    // loop they hold the forward and backward prediction errors of the current order.
    wk1[1] = x[1];
    wk2[n - 1] = x[n];
    for (int j = 2; j <= n - 1; ++j) {
        wk1[j] = x[j];
        wk2[j - 1] = x[j];
    }
    double fpe_min = DBL_MAX, best_xms = ms;
    int best_order = 0;
    for (int k = 1; k <= largest; ++k) {
        double num = 0.0, denom = 0.0;
        for (int j = 1; j <= n - k; ++j) {
            num += wk1[j] * wk2[j];
            denom += wk1[j] * wk1[j] + wk2[j] * wk2[j];
        }
        // The quotient lies within -1 to 1, since 2ab never exceeds a * a + b * b. The remaining
        // power ms, multiplied by 1 - d[k] * d[k], therefore doesn't grow with the order. A zero
        // denominator means there is nothing left to predict.
        d[k] = denom != 0.0 ? 2.0 * num / denom : 0.0;
        ms *= 1.0 - d[k] * d[k];
        // Adjusts the lower coefficients to the new order from those of the previous order, which
        // wkm keeps unchanged meanwhile.
        for (int i = 1; i <= k - 1; ++i) d[i] = wkm[i] - d[k] * wkm[k - i];
        if (automatic) {
            // Weighs the falling error power against the growing number of coefficients. At k = n
            // - 1 the divisor is 0 and the quotient is infinite or NaN; neither passes the test
            // below, so this order is never chosen.
            const double fpe = (n + k + 1) * ms / (n - k - 1);
            if (fpe < fpe_min) {
                fpe_min = fpe;
                best_order = k;
                best_xms = ms;
                std::copy(d.begin() + 1, d.begin() + k + 1, best.begin() + 1);
                // Each new minimum moves the end of the search to 100 orders beyond it, at most n
                // - 1: a minimum at order 30 lets it run to 130. The search stops once 100 orders
                // bring nothing better.
                largest = std::min(k + 100, n - 1);
            }
        }
        if (k == largest) break;
        for (int i = 1; i <= k; ++i) wkm[i] = d[i];
        // One point fewer remains at each order. wk2[j] takes the values at j + 1 of both arrays,
        // which are still those of the previous order because j ascends.
        for (int j = 1; j <= n - k - 1; ++j) {
            wk1[j] -= wkm[k] * wk2[j];
            wk2[j] = wk2[j + 1] - wkm[k] * wk1[j + 1];
        }
    }
    if (automatic) {
        // No order was accepted, for instance with n = 2, where the only order has a zero divisor.
        if (best_order < 1) return -1;
        *order = best_order;
        *xms = best_xms;
        // The search ran on past the best order and changed d, so the saved coefficients are put
        // back. Elements above best_order keep values from later orders and mustn't be used.
        std::copy(best.begin() + 1, best.begin() + best_order + 1, d.begin() + 1);
    } else {
        *xms = ms;
    }
    return 0;
}

// Power at frequency f, in cycles per sample, of the model found by burg_coefficients. Peaks arise
// where the polynomial in the denominator comes close to zero. With order 1, d[1] = 0.5 and xms =
// 1, f = 0 gives 1 / 0.25 = 4 and f = 0.5 gives 1 / 2.25 = 0.44.
double burg_power(double f, std::span<const double> d, int order, double xms) {
    const double theta = kTwoPi * f;
    const double wpr = std::cos(theta), wpi = std::sin(theta);
    double wr = 1.0, wi = 0.0, sumr = 1.0, sumi = 0.0;
    for (int i = 1; i <= order && i < static_cast<int>(d.size()); ++i) {
        const double wtemp = wr;
        wr = wr * wpr - wi * wpi;
        wi = wi * wpr + wtemp * wpi;
        sumr -= d[i] * wr;
        sumi -= d[i] * wi;
    }
    return xms / (sumr * sumr + sumi * sumi);
}

void clist_local_maxima(std::span<std::int32_t> clist, int* count, int first, int last, int half, int threshold,
                        std::span<const double> d, const std::int32_t* values) {
    if (clist.size() < 3 * static_cast<std::size_t>(kClistLength)) return;
    std::int32_t* col0 = clist.data();
    std::int32_t* col1 = col0 + kClistLength;
    std::int32_t* col2 = col1 + kClistLength;
    // Entry 0 and the entry after the last peak are end marks with positions -65536 and 65536. The
    // count includes both, so two peaks give 4 and an empty list gives 2.
    col0[0] = col1[0] = -65536;
    col2[0] = 0;
    int c = 1;
    // Points whose neighbourhood lies inside d.
    const int from = std::max(first + half, 0);
    const int to = std::min(last - half, static_cast<int>(d.size()) - std::max(half, 1) - 1);
    for (int i = from; i < to && c < 65535; ++i) {
        const double v = d[i + 1];
        // Both direct neighbours must be strictly lower, so a flat top of equal values isn't
        // listed.
        if (v < threshold || !(v > d[i + 2]) || !(v > d[i])) continue;
        bool largest = true;
        // Farther points within the neighbourhood may be equally high; only a higher one rejects
        // the peak.
        for (int j = std::max(i - half + 1, 0); j <= i + half && largest; ++j)
            if (d[j + 1] > v) largest = false;
        if (!largest) continue;
        col0[c] = i + 1;
        col1[c] = 1;
        col2[c] = values ? values[i + 1] : saturate_int32(v);
        ++c;
    }
    col0[c] = col1[c] = 65536;
    col2[c] = 0;
    *count = c + 1;
}

// Deconvolves the n points with a line of the given width and fraction and lists the maxima of the
// result within [first, last), counted from 0. n must be a power of two, and the input data stay
// unchanged.
int fit_jres_spectrum(const std::int32_t* data, int n, int first, int last, int threshold, double fraction,
                      double width, int /*spare*/, int half, std::span<std::int32_t> clist, int* count,
                      std::int32_t* out) {
    if (!data || !is_power_of_two(n) || first < 0 || last > n || first >= last) return -1;
    std::vector<double> d, response;
    FftValues ans;
    try {
        d.assign(static_cast<std::size_t>(n) + 1, 0.0);
        response.assign(static_cast<std::size_t>(n) + 1, 0.0);
        ans.assign(2 * static_cast<std::size_t>(n) + 2, 0.0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    double maxv = 0.0;
    for (int i = 0; i < n; ++i) d[i + 1] = data[i];
    for (int i = first; i < last; ++i) maxv = std::max(maxv, static_cast<double>(data[i]));
    const double line[4] = {0.0, maxv, width, fraction};
    const int m = n - 1;  // the largest odd length not above n
    response[1] = mixed4_line(0.0, line);
    // Fills both halves of the symmetric line in the order convlv expects: lag k at 1 + k and lag
    // -k at m + 1 - k. For n = 8, m is 7, and lag 1 goes to points 2 and 7.
    for (int k = 1; k <= (m - 1) / 2; ++k) {
        response[1 + k] = mixed4_line(k, line);
        response[m + 1 - k] = mixed4_line(k, line);
    }
    if (convlv(d, n, response, m, -1, ans, 3, 0.0) != 0) return -1;
    // Brings the largest value in the region back to that of the input, so the threshold is
    // compared in data units. This must come before the output and the peak list.
    rescale_to(ans, n, first, last, maxv);
    if (out)
        for (int i = 0; i < n; ++i) out[i] = saturate_int32(ans[i + 1]);
    clist_local_maxima(clist, count, first, last, half, threshold, ans, nullptr);
    return 0;
}

// Estimates a sharper curve by fitting Burg's model to the transform of the data, then evaluates
// it on m points. Those cover the same range as the n input points, so m may be larger than n for
// a finer grid.
int fit_jres_minimum(const std::int32_t* data, int n, int first, int last, int window_code, int threshold, int half,
                     std::span<std::int32_t> clist, int* count, int* range_out, std::int32_t* out, int m) {
    if (!data || n < 2 || m < 1 || first < 0 || last > n || first >= last) return -1;
    const int big = 2 * next_power_of_two(n);
    FftValues a;
    std::vector<double> b;
    try {
        // a is used twice, first for the padded data and their spectrum and later for the m output
        // points; the size covers both.
        a.assign(static_cast<std::size_t>(big) + 1 + m, 0.0);
        b.assign(static_cast<std::size_t>(big) + 1, 0.0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int i = 0; i < n; ++i) a[i + 1] = data[i];
    double maxv = data[first];
    for (int i = first; i < last; ++i) maxv = std::max(maxv, static_cast<double>(data[i]));
    fft_real_half(a, big, 1);
    // The window is laid over the spectrum, which burg_coefficients then takes as an ordinary
    // series of big values. Frequencies of that series correspond to positions in the input.
    apodise(a, big, window_code);
    int order = 0;
    double xms = 0.0;
    if (burg_coefficients(a, big, &order, &xms, b, 1) != 0) return -1;
    if (order == big - 1) msg_info("Developper: could not find minimum");
    // The region on the output grid; point j there is the estimate at the
    // frequency of input point j n / m.
    const int lo = static_cast<int>(static_cast<long long>(first) * m / n);
    const int hi = static_cast<int>(static_cast<long long>(last) * m / n);
    // The coefficients are in b by now, so the spectrum in a can be cleared for the output. Points
    // outside the region stay 0.
    std::fill(a.begin() + 1, a.begin() + 1 + m, 0.0);
    for (int j = lo; j < hi; ++j) {
        const double point = static_cast<double>(j) * n / m;
        // Input position 0 lies at frequency 0.5, and higher positions lie at lower frequencies:
        // with big = 2048, point 512 is at 0.375. The root turns power into amplitude.
        a[j + 1] = std::sqrt(burg_power(0.5 - point / (2.0 * big), b, order, xms));
    }
    rescale_to(a, m, lo, hi, maxv);
    if (out)
        for (int i = 0; i < m; ++i) out[i] = saturate_int32(a[i + 1]);
    // The positions in the list are 1-based points of the output grid, not of the input.
    clist_local_maxima(clist, count, lo, hi, half, threshold, std::span<const double>(a.data(), m + 2), nullptr);
    if (range_out) {
        // The region on the output grid, counted from 0 with the end excluded.
        range_out[0] = lo;
        range_out[1] = hi;
    }
    return 0;
}
