#pragma once
// The MemSys5 maximum-entropy kernel: its records, the numbered storage
// areas with their operations, the transforms through the intrinsic
// correlation function, the conjugate gradients, the bidiagonal eigen-solver,
// the statistics, the alpha control, the step entry MemStep5 and the
// posterior samples.
//
// Conventions: every routine takes the run's MemContext, returns 0 (or a
// non-negative status) on success and a negative value on failure, and
// passes any negative value of what it calls straight back. Vectors are the
// storage areas 1..40 of the run's one array of doubles; the kernel touches
// them only through the area operations below. Error values:
//   -41 a callback slot that the operation needs is empty, or a kernel form
//       this build does not carry (entropy 3-5, Poisson likelihood,
//       nonlinear response, areas outside memory)
//   -42 MemStep5 mode outside 1..4
//   -43 MemCheck found an illegal setting
//   -44 MemVrand mode 2 or more with the same area for a and b
//   -45 an area of an operation differs in length from its first area
//   -46 an area number outside 1..40
// Message levels: 0 settings errors, 1 the trace line of every routine,
// 2 the area map of every pass, 10 main results, 20 details.
#include <cstdint>
#include <iosfwd>
#include <span>
#include <vector>

inline constexpr int kMemAreaCount = 40;     // areas 1..40
inline constexpr int kMemCgEntries = 31;     // norms of iterations 0..30
inline constexpr int kMemControlPoints = 8;  // points of the alpha table
inline constexpr int kMemTraceSize = 512;    // the run's trace buffer

struct MemContext;

static_assert(kMemAreaCount == 40, "the mark list of MemResults names 41 entries");

// Caller routine of slots 0-3 and 5-7: (context, input area, output area).
using MemAreaFn = int (*)(MemContext& ctx, int input_area, int output_area);
// Message routine of slot 4; a negative result aborts the calling routine.
using MemMessageFn = int (*)(MemContext& ctx, const char* text, int level);

// The settings of a run, checked by MemCheck on every MemStep5 call.
struct MemSettings {
    std::int32_t Bayes = 1;    // 1..4: evidence, evidence + noise scale, Aim / Alpha, chi-squared
    std::int32_t Entropy = 1;  // 1 positive, 2 positive and negative (3..5 accepted, not carried)
    std::int32_t Gauss = 1;    // 1 Gaussian (2 Poisson: accepted, not carried)
    std::int32_t Linear = 1;   // 1 linear (2 nonlinear: accepted, not carried)
    std::int32_t Nrand = 1;    // random vectors of the Good estimates (above 0 for Bayes 1, 2)
    std::int32_t Seed = 4321;  // seed of the random vectors
    double Aim = 1.0;          // target factor of Omega
    double Rate = 1.0;         // distance limit; negative switches it off
    double Def = 1.0;          // default-model level; 0 or less: area 3
    double Acc = 1.0;          // common accuracy; 0 or less: area 22
    double Utol = 0.1;         // relative tolerance, in (0, 1)
};

// The six generator states of the random vectors and a saved copy of them.
struct MemRandomState {
    std::int32_t state[6] = {};
    std::int32_t saved[6] = {};
};

// The state of a run between MemStep5 calls.
struct MemResults {
    double S = 0.0;                           // entropy of the current image
    double Test = 0.0;                        // 1 - cos(dual vector, likelihood gradient)
    double Chisq = 0.0;                       // 2 L / Scale^2
    double Scale = 1.0;                       // noise scale
    double Log10Pr[2] = {};                   // the two ends of the log10 evidence
    double Log10PrErr = 0.0;                  // its standard error
    double Good[2] = {};                      // the two ends of the number of good measurements
    double GoodErr = 0.0;                     // its standard error
    double Omega = 0.0;                       // convergence ratio, target 1
    double Alpha = 0.0;                       // regularisation constant
    std::int32_t Ntrans = 0;                  // transform calls since the first call
    double LogAlpha[kMemControlPoints] = {};  // the alpha control table
    double LogOmega[kMemControlPoints] = {};
    double VarOmega[kMemControlPoints] = {};
    double Hhigh = 0.0;         // upper end of H from the last step
    double Epsilon = 0.0;       // relative machine precision (MemInit)
    std::int32_t NControl = 0;  // points in the control table
    std::int32_t Code = 0;      // status word of the last call
    // State of the random vectors and of the storage passes.
    MemRandomState Random;
    std::int64_t Position = 0;  // position reached in the current operation
    std::int32_t Phase = 0;     // 0 idle, 1 registering, 2 working, 3 working and started
    std::int64_t Address[kMemAreaCount + 1] = {};  // per area: address of the pass
    // Per area: -1 unused in the current operation, 0, 1 read, 2 written,
    // 3 read and written (all unused in a new record).
    std::int32_t Mark[kMemAreaCount + 1] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::int64_t PassLength = 0;  // length of the current pass
    std::int64_t Processed = 0;   // length processed by the last operation
};

// The caller's routines, in slot order; an empty slot is null.
struct MemCallbacks {
    MemAreaFn forward = nullptr;         // 0: visible image to data (11 -> 25)
    MemAreaFn transposed = nullptr;      // 1: data to visible image (25 -> 11)
    MemAreaFn icf = nullptr;             // 2: hidden to visible (2 -> 11)
    MemAreaFn icf_transposed = nullptr;  // 3: visible to hidden (11 -> 2)
    MemMessageFn message = nullptr;      // 4: message routine
    MemAreaFn storage_read = nullptr;    // 5: external storage (not used)
    MemAreaFn storage_write = nullptr;   // 6: external storage (not used)
    MemAreaFn response = nullptr;        // 7: nonlinear response (not used)
};

// The run's single array and its layout: per area 1..40 a location flag
// (0 = in memory, the only kind carried), an offset and a length in doubles.
// Index 0 of the per-area arrays is not used.
struct MemStorage {
    std::vector<double> data;
    std::int32_t location[kMemAreaCount + 1] = {};
    std::int64_t offset[kMemAreaCount + 1] = {};
    std::int64_t length[kMemAreaCount + 1] = {};
    std::int64_t total = 0;
};

// Settings of the driver's message routine.
struct MemMessageSettings {
    std::ostream* stream = nullptr;  // none: nothing is written
    int level = 10;
};

// The dimensions of the problem (index 0 the fastest-varying dimension).
struct MemDimensions {
    int count = 1;
    int hidden[3] = {1, 1, 1};
    int data[3] = {1, 1, 1};
};

// One run of the kernel. The driver owns the pointed-to records; `user`
// is free for the caller's routines.
struct MemContext {
    MemStorage* storage = nullptr;
    MemSettings* settings = nullptr;
    MemResults* results = nullptr;
    MemCallbacks* callbacks = nullptr;
    MemMessageSettings* messages = nullptr;
    MemDimensions* dims = nullptr;
    void* user = nullptr;
    std::int64_t op_length = 0;      // length of the current operation
    std::int64_t block_length = 0;   // longest pass of the current operation
    char trace[kMemTraceSize] = {};  // trace and result texts are formatted here
};

// ------------------------------------------------------------ messages
// Formats into the run's trace buffer and passes the text to slot 4 at the
// level; 0 when no message routine is set, else its result.
int MemMessage(MemContext& ctx, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ------------------------------------------------------- storage passes
// Access to an area within the current pass; mode 1 read, 2 write, 3 update.
// During registration the span is empty.
int MemArea(MemContext& ctx, int area, int mode, std::span<double>& out);
// Ends a pass: 1 when another pass follows, 0 when the operation is done.
int MemNext(MemContext& ctx);
// Ends an operation: passes the area map at level 2, clears the marks and
// records the processed length.
int MemPassEnd(MemContext& ctx);
// Records an access mark (mode 1 read, 2 written, 3 both).
int MemMark(MemContext& ctx, int area, int mode);

// ------------------------------------------------------ cascade sums
// A sum that adds its values in a binary tree (32 partial sums).
struct MemCascade {
    double partial[32] = {};
};
void MemCascadeAdd(MemCascade& sum, double value);
double MemCascadeTotal(const MemCascade& sum);
double MemCascadeSum(std::span<const double> values);

// ------------------------------------------------ element operations
// On whole areas of equal length, without trace lines.
int MemElFill(MemContext& ctx, int a, double value);           // a := value
int MemElCopy(MemContext& ctx, int a, int b);                  // b := a
int MemElSign(MemContext& ctx, int a, int b);                  // b := sign(a), 1 for >= 0
int MemElAdd(MemContext& ctx, int a, int b, int c);            // c := a + b
int MemElSub(MemContext& ctx, int a, int b, int c);            // c := a - b
int MemElMul(MemContext& ctx, int a, int b, int c);            // c := a b
int MemElRecip(MemContext& ctx, int a, int b);                 // b := 1 / a
int MemElLog(MemContext& ctx, int a, int b);                   // b := ln a
int MemElSqrt(MemContext& ctx, int a, int b);                  // b := sqrt a
int MemElExp(MemContext& ctx, int a, int b);                   // b := exp a
int MemElAddScalar(MemContext& ctx, int a, double s, int b);   // b := a + s
int MemElScale(MemContext& ctx, int a, double s, int b);       // b := s a
int MemElSma(MemContext& ctx, int a, double s, int b, int c);  // c := s a + b
int MemElTotal(MemContext& ctx, int a, double& total);         // cascade sum of a
int MemElDot(MemContext& ctx, int a, int b, double& dot);      // cascade sum of a b

// --------------------------------------------------- area operations
int MemZero(MemContext& ctx, int a);                             // a := 0
int MemSmul(MemContext& ctx, int a, double s, int b);            // b := s a
int MemVmul(MemContext& ctx, int a, int b, int c);               // c := a b
int MemSma(MemContext& ctx, int a, double s, int b, int c);      // c := s a + b
int MemSmd(MemContext& ctx, int a, double s, int b, double& d);  // b := s a + b; d := b . b
int MemDot(MemContext& ctx, int a, int b, double& d);            // d := a . b
int MemCopy(MemContext& ctx, int a, int b);                      // b := a (nothing when a == b)
// Image (area 2), metric (area 1) and entropy from the hidden variable in 1.
int MemEnt(MemContext& ctx, double& S, double& summet, double& grad);
// Gaussian likelihood L, number of data N, log normalisation; gradient in 24.
int MemChi(MemContext& ctx, double& L, double& N, double& lnorm);
// 1 - cos of the angle between areas 23 and 24.
int MemTest(MemContext& ctx, double& test);
// A random vector in area a (mode <= 0 signs, 1 Gaussian, >= 2 correlated
// sum of mode vectors with b as work area).
int MemVrand(MemContext& ctx, int a, int b, int mode);
// Starts a run: Epsilon, the random state seeded with 0, marks and passes reset.
int MemInit(MemContext& ctx);

// ------------------------------------------------------ random numbers
void MemSeed(MemRandomState& state, std::int32_t seed);
void MemSaveSeed(MemRandomState& state);
void MemRestoreSeed(MemRandomState& state);
// count approximately Gaussian numbers into storage[offset ..].
int MemRandom(MemRandomState& state, std::span<double> storage, std::int64_t offset,
              std::int64_t count);

// --------------------------------------------- transforms through the ICF
int MemIcf(MemContext& ctx, int a, int b);             // hidden a -> visible b
int MemTricf(MemContext& ctx, int a, int b);           // visible a -> hidden b
int MemOp(MemContext& ctx, int a, int b, int metric);  // hidden a -> data b
int MemTr(MemContext& ctx, int a, int b, int metric);  // data a -> hidden b
// Relative error of the caller's transposes; seed above 0 draws the test
// vectors, else areas 1 and 26 hold them.
int MemTrq(MemContext& ctx, int seed, double& error);

// ------------------------------------------------ bidiagonal eigen-solver
// Squared singular values of the lower bidiagonal (d diagonal, e[k] couples
// rows k-1 and k) into d, largest first; z (n x m, row-major) the rotated
// first m columns of the identity, row i belonging to d[i]: sign >= 0 the
// row (left) rotations, so row i holds a left singular vector, below 0 the
// column (right) rotations. e is overwritten. n is at most 31; the spans
// must hold n (d, e) and n m (z) values, else -45.
int MemEigen(double tol, std::span<double> d, std::span<double> z, std::span<double> e, int n,
             int m, int sign);

// -------------------------------------------------- conjugate gradients
// Data-space conjugate gradient on area 26. With step set: adds the step to
// the dual vector in area 23. Without: fills the norm arrays a and b.
int MemCgd(MemContext& ctx, double rate, double summet, int step, double& h_low, double& h_high,
           double& distance, std::span<double, kMemCgEntries> a, std::span<double, kMemCgEntries> b,
           int& last_a, int& last_b, int& distance_free, int& converged);
// The distance-limited regularisation constant.
int MemLb(MemContext& ctx, double alpha, double rate, double a, double b, double c, double& beta,
          int& distance_free);
// Hidden-space conjugate gradient from area 4; the second pass accumulates
// the iterates weighted by C.
int MemCgh(MemContext& ctx, int second_pass, double& q_low, double& q_high, int& converged,
           int& last, std::span<double, kMemCgEntries> A, std::span<double, kMemCgEntries> B,
           std::span<const double, kMemCgEntries> C);

// ------------------------------------------------------------ statistics
// What MemScal hands to MemStep5 (flags 1 = passed).
struct MemScalOut {
    double omega_variance = 0.0;
    double summet = 0.0;
    double gradient = 0.0;
    int h_test = 1;
    int omega_test = 1;
    int test_test = 1;
    int prob_flag = 1;
};
int MemScal(MemContext& ctx, int mode, MemScalOut& out);
int MemProb0(MemContext& ctx, double& g0);
int MemProb(MemContext& ctx, double& good1, double& good2, double& good_err, double& logdet1,
            double& logdet2, double& logdet_err, int& prob_flag);

// --------------------------------------------------------- alpha control
int MemLa0(MemContext& ctx, double rate, double summet, double gradient, double omega,
           double omega_variance, double& alpha, int& unchanged);
int Control(MemContext& ctx, double& alpha, double rate, double summet, double omega,
            double epsilon, double omega_variance, double gradient, int restart, int previous_free,
            int& unchanged, int test_passed);
int ControlTable(MemContext& ctx, double alpha, double omega, double omega_variance, int restart);
int ControlPredict(MemContext& ctx, double alpha, double& prediction, double& std_error);

// --------------------------------------------------------------- control
// One kernel iteration: mode 1 start, 2 continue, 3 continue with the control
// table restarted, 4 final statistics only. Returns the status word 0..127.
int MemStep5(MemContext& ctx, int mode);
int MemCheck(MemContext& ctx);

// ------------------------------------------------ posterior samples, masks
// A posterior sample in areas 1 (hidden) and 11 (visible); ncorr above 0
// draws area 4 with MemVrand(4, 2, ncorr). Result bits 1 and 2.
int MemMovie5(MemContext& ctx, int ncorr);
// The image under the mask in area 4 and its two error bars; 1 when the
// conjugate gradient did not converge.
int MemMask5(MemContext& ctx, double& estimate, double& error_low, double& error_high);
int MemRoot(MemContext& ctx, int sample, double& q_low, double& q_high, int& first_converged,
            int& second_passed);
