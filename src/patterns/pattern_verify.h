#pragma once
// Verification of a 2D spectrum against an expected pattern: the spectrum is
// picked with a noise level from a noise region, the peaks above a tenth of
// the largest volume are assigned to the boxes that hold them, and every box
// is verified (holds a peak), empty or excluded (touches an exclusion region).
// The result is a text file with a readable part and tagged blocks, the box
// colours, and on request two patterns for display: the peaks outside all
// boxes ("peaks") and the exclusion regions ("exclusions").
#include <cstdio>
#include <span>
#include <vector>

#include "data/io_seg_int.h"
#include "data/shared_records.h"

struct Pattern;
struct PatternItem;
struct SpectrumHeader;

// Box colours of the three classes (screen palette indices).
inline constexpr int kVerifyColourVerified = 146;  // green
inline constexpr int kVerifyColourEmpty = 138;     // red
inline constexpr int kVerifyColourExcluded = 179;  // medium grey

// Only peaks whose absolute relative volume exceeds this take part.
inline constexpr double kVerifyMinRelativeVolume = 0.1;

// The session file that edited exclusion regions are written to.
inline constexpr char kVerifyExclusionFile[] = "patternverif_excl_areas";

// Settings keys.
inline constexpr char kVerifyKeySettings[] = "pattern_verification";
inline constexpr char kVerifyKeyCoupling[] = "patternverif_coupling";
inline constexpr char kVerifyKeyExclusions[] = "patternverif_exclusions";
inline constexpr char kVerifyKeyPatternFile[] = "extern_pattern_file";
inline constexpr char kVerifyKeyMolfileLocation[] = "patternverif_molfile_loc";
inline constexpr char kVerifyKeyMolfile[] = "verification_molfile";
inline constexpr char kVerifyKeyMode[] = "pattern_verif_mode";

// Calculation methods of the settings form.
inline constexpr int kVerifyPredictOnly = 0;
inline constexpr int kVerifyPrediction = 1;
inline constexpr int kVerifyExternalPattern = 2;

// Loads the verification settings (the keys above; each pointer or span that
// is null or empty is neither loaded, shown nor saved, except that coupling
// w2 and the block are always used), shows the form "Pattern verification",
// stores the two thresholds as 0 and saves everything back, orders the noise
// region (left >= right, bottom >= top) and, with exclusion mode 1, lets the
// user edit the exclusion regions, writes them to the session file
// "patternverif_excl_areas" and turns the mode into 2 with that file.
// exclusion_file holds at least 192 bytes. 0, or -1 on Cancel or when the
// exclusions cannot be edited or written.
int verification_settings(int* mode, std::span<char> exclusion_file, IntegrationParams* block,
                          int* exclusion_mode, double* threshold_1, double* threshold_2, double* coupling_w1,
                          double* coupling_w2, int* molfile_location, std::span<char> molecule_file,
                          std::span<char> pattern_file);

// 1 when a corner of the box (w1 high or low with w2 high or low) lies
// strictly inside one of the regions (top < w1 < bottom, right < w2 < left).
int pattern_item_excluded(const PatternItem& item, const ExclusionRegion* regions, int n);

// A DIM 2 pattern of that name (author the user name) with one box per
// region in the exclusion colour; null when it cannot be made.
Pattern* exclusions_to_pattern(const char* name, int n, const ExclusionRegion* regions);

// "BOTTOM=... TOP=... LEFT=... RIGHT=...", " INTEGRAL=<100 x sum>" when a
// sum is given, then " NAME=\"<name>\"\n".
void write_pattern_item_line(std::FILE* file, const PatternItem& item, const double* sum);

// One peak that takes part in the verification: its position in ppm and its
// volume relative to the largest absolute volume of the pick.
struct VerifyPeak {
    float w1 = 0.0f;
    float w2 = 0.0f;
    double relative = 0.0;
};

// The peaks of a pick whose absolute relative volume exceeds 0.1, in their
// order, with ppm positions (w1 from the row, w2 from the column).
std::vector<VerifyPeak> verification_kept_peaks(const SpectrumHeader* header, std::span<const PeakRecord> peaks);

// What the assignment and the result file need besides the pattern.
struct VerificationInput {
    const char* spectrum_path = nullptr;
    const char* result_file = nullptr;     // the name in the header
    const char* exclusion_file = nullptr;  // null: none given
    const char* molecule = nullptr;        // null: none given
    const char* description = nullptr;    // of the "peaks" pattern (the spectrum's short name)
    IntegrationParams block{};
    std::vector<ExclusionRegion> exclusions;
    std::vector<VerifyPeak> peaks;
};

// Assigns the peaks to the boxes, colours the boxes by class, writes the
// result text to file and makes the auxiliary patterns that are asked for
// (each replaces the pool's patterns of its name; *out gets it or null).
// 0, or -1 without file or pattern.
int verify_pattern_peaks(std::FILE* file, const VerificationInput& input, Pattern* pattern, Pattern** peaks_out,
                         Pattern** exclusions_out);

// Verifies the spectrum whose data file is spectrum_path against the
// pattern and writes the result file. block null: the settings form gives
// the block, the exclusions and coupling w2 (coupling w1 is then 0); else
// the exclusion file counts when it exists. Couplings in Hz. 0, or -1 on
// failure (after its message).
int verify_pattern_2d(const char* spectrum_path, Pattern* pattern, Pattern** peaks_out, Pattern** exclusions_out,
                      const char* result_file, const IntegrationParams* block, double coupling_w1,
                      double coupling_w2, const char* exclusion_file, const char* molecule);

// Replaces the pool's patterns of p's name by p, dropping the freed ones
// from every displayed list of state (null: the running viewer's) first. 1
// when p joined the pool; 0 when not (the caller keeps p).
struct ViewerState;
int pattern_pool_replace(Pattern* p, ViewerState* state = nullptr);
