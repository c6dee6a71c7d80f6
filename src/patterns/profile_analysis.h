#pragma once
// Pattern profile analysis of 1D NMR mixtures: every mixture spectrum is
// explained as a weighted sum of the spectra of pure reference compounds,
// all scaled by the integral of a normalisation signal (for example TSP)
// that every spectrum contains. The run is driven by a text input file
// naming a mixture list and a reference list; it writes its messages to the
// console, a log file and a result file through one report stream, and
// returns the found factors to the caller.
//
// Two fits: without keep regions the spectra are cut into buckets of the
// widths first..last width (the passes are added up); with keep regions the
// integrals of those regions are fitted. The coefficients are the
// least-squares solution of the normal equations, inverted by singular
// value decomposition.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct SpectrumHeader;

inline constexpr char kProfileVersion[] = "Profile 1.95 (11.05.2006)";
inline constexpr char kProfileHistoryNote[] = "Pattern profile 1D NMR";
inline constexpr char kProfileDefaultInput[] = "profile_input.txt";
inline constexpr char kProfileDefaultLog[] = "profile_analysis.log";
inline constexpr char kProfileDefaultResult[] = "profile_analysis.res";
// A list stops at this many entries (with a message).
inline constexpr int kProfileMaxListEntries = 1023;
// Exclusion and keep regions the input holds; further region lines are skipped.
inline constexpr int kProfileMaxRegions = 64;
// Longest input line; the rest of a longer line is dropped.
inline constexpr std::size_t kProfileLineSize = 255;

struct ProfileRegion {
    double left = 0.0;   // ppm, the high bound
    double right = 0.0;  // ppm, the low bound
};

// One entry of the reference list (M_ref, NP_ref for the absolute amount).
struct ProfileReference {
    std::string name;            // data-file path
    double weight = 0.0;         // "weight="
    double area_weight = 0.0;    // "tspweight="
    std::int32_t noise = 0;      // "noise=", or computed
    std::int32_t user_noise = 0; // 1 when the list gave the noise
    double norm_integral = 0.0;  // integral of the normalisation region
    double scale = 0.0;          // integral x weight (x tspweight in the fit by regions)
    double molar_mass = 0.0;     // "M_ref="
    double protons = 0.0;        // "NP_ref="
};

// One entry of the mixture list (m_Norm, M_Norm, NP_Norm of the standard).
struct ProfileMixture {
    std::string name;
    double weight = 0.0;
    double area_weight = 0.0;
    std::int32_t noise = 0;
    std::int32_t user_noise = 0;
    double standard_mass = 0.0;        // "m_Norm="
    double standard_molar_mass = 0.0;  // "M_Norm="
    double standard_protons = 0.0;     // "NP_Norm="
    double unexplained = 0.0;          // fraction the fit by buckets leaves
};

// The record of one run.
struct ProfileInput {
    std::string input_file;
    std::string mixture_list;    // key mixture_spectra
    std::string reference_list;  // key reference_spectra
    std::int32_t first_width = 0;
    std::int32_t last_width = 0;
    std::vector<ProfileRegion> exclusions;  // at most kProfileMaxRegions
    std::vector<ProfileRegion> keep;        // at most kProfileMaxRegions; empty: fit by buckets
    ProfileRegion noise_region;
    double noise_factor = 0.0;
    double mixt_noise_factor = 0.0;
    ProfileRegion normalisation;
    std::int32_t debug_output = 0;
    std::int32_t residual_analysis = 0;
    std::vector<ProfileReference> references;
    std::vector<ProfileMixture> mixtures;
    // mixtures x references, row per mixture: concentrations summed over the
    // passes, and the explained integrals of the fit by regions.
    std::vector<double> concentrations;
    std::vector<double> explained;

    double concentration(int m, int r) const;
};

// --- report stream ------------------------------------------------------------------

// Console output goes to stdout unless a sink is installed (tests); null
// restores stdout.
using ProfileConsoleSink = std::function<void(std::string_view)>;
void profile_set_console_sink(ProfileConsoleSink sink);
// Writes text to the console of the analysis (the sink when one is installed).
void profile_console(std::string_view text);

// --- the run -------------------------------------------------------------------------

// argv[1] the input file; argv[2] the log file when argc >= 3 (else
// "profile_analysis.log"); argv[3] the result file when argc >= 4 (else
// "profile_analysis.res"). out_factors, when given, receives per mixture and
// reference the concentration divided by the reference's scale (row per
// mixture). 0, or -1 when no input can be read.
int profile_analysis(int argc, const char* const* argv, std::vector<double>* out_factors);

// The input file into input (lists not read). 0, or -1 when it cannot be opened.
int profile_read_input(const char* path, ProfileInput* input);

// What a list reader takes from an entry besides the name.
enum ProfileListItems : unsigned {
    kProfileItemWeight = 1u,
    kProfileItemAreaWeight = 2u,
    kProfileItemNoise = 4u,
    kProfileItemStandard = 8u,   // m_Norm, M_Norm, NP_Norm
    kProfileItemReference = 16u, // M_ref, NP_ref
};
// The entries of a list file (missing items: weights 1.0, the rest 0). An
// unreadable list prints its message and gives no entries.
std::vector<ProfileMixture> profile_read_mixture_list(const std::string& path, unsigned items);
std::vector<ProfileReference> profile_read_reference_list(const std::string& path, unsigned items);

// --- the fits ------------------------------------------------------------------------

int profile_fit_buckets(ProfileInput* input, int width);
int profile_fit_regions(ProfileInput* input);

// x (columns) minimising |A x - b| for the row-major rows x columns matrix a,
// through the pseudo-inverse of A^T A. 0, or -1 when the decomposition fails.
int profile_least_squares(std::span<const double> a, int rows, int columns, std::span<const double> b,
                          std::span<double> x);

double profile_amount(const ProfileInput& input, int mixture, int reference);

// --- point operations ------------------------------------------------------------------

// Point index of a ppm value on the grid of header: (high edge - ppm) / ppm
// per point, truncated toward zero.
int profile_point_of_ppm(const SpectrumHeader& header, double ppm);
// Sum of data[first .. end - 1] (bounds clamped to the data).
double profile_region_sum(std::span<const std::int32_t> data, int first, int end);
// mean + factor x standard deviation of data[first .. last], truncated; 0
// when the factor is 0 or the region holds fewer than 2 points.
std::int32_t profile_noise_level(std::span<const std::int32_t> data, int first, int last, double factor);
// With a nonzero level, every point below it becomes 0.
void profile_zero_below(std::span<std::int32_t> data, std::int32_t level);
// Points first .. end - 1 of every (first, end) pair become 0.
void profile_zero_regions(std::span<std::int32_t> data, std::span<const std::int32_t> pairs);
// The reference's points on the mixture's grid: out holds the mixture's SI
// points. Reference point k (at reference high edge - (k + 1) x its ppm per
// point) goes to mixture index j - 1 for its target j when 0 < j <= SI;
// indices that receive nothing keep the reference's own value there (0
// beyond its points). Equal axes copy point for point.
void profile_remap(const SpectrumHeader& mixture, const SpectrumHeader& reference,
                   std::span<const std::int32_t> reference_points, std::span<std::int32_t> out);
