#pragma once
// Combined analysis of a 1D 1H spectrum with the J-resolved spectrum of the
// same sample: the J-resolved region is projected onto the 1D axis, the
// projected lines become the 1D peak list and its multiplets, and all lines
// are fitted to the 1D data. In verify mode the multiplets are compared
// with the 1H signals predicted from the sample's molecule and the result is
// written to "jres_verif_res.txt" in the session folder.
//
// GUI thread only.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"

// --- texts ------------------------------------------------------------------------------

inline constexpr const char kJresProjectionKey[] = "jres_projection";
inline constexpr const char kJresProjectionFormat[] = "%d %d %d %F %d %s %d";
inline constexpr const char kJresReportFile[] = "jres_verif_res.txt";
inline constexpr const char kJresFittedTitle[] = "fitted peaks derived from J-resolved";

inline constexpr const char kJresPairQuestion[] = "Perform combined multiplets analysis with loaded spectra?";
inline constexpr const char kJresClickJres[] = "click left button to 2D J-resolved spectrum";
inline constexpr const char kJresClick1d[] = "click left button to 1D 1H spectrum";
inline constexpr const char kJresLoadJres[] = "please load the 2D J-resolved spectrum";
inline constexpr const char kJresLoad1d[] = "please load the 1D 1H spectrum";

inline constexpr const char kJresNotJresolved[] = "Selected 2D spectrum does not seem to be of type\nJ-resolved";
inline constexpr const char kJresOverlaidQuestion[] =
    "Selected 1D window contains overlaid spectra.\nCombined multiplet analysis can only be done with 1 "
    "spectrum.\nAutomatically remove data from display (otherwise\nanalysis will be aborted) ?";
inline constexpr const char kJresPickedQuestion[] =
    "Selected 1D spectrum was already peak picked.\nCombined 1D/Jres tool needs to overwrite peaks.\nContinue "
    "and overwrite existing peaks ?";
inline constexpr const char kJresPeaksKept[] =
    "Existing peaks are kept, combined analysis of\n1D and J-resolved cannot be continued.";
inline constexpr const char kJresAnalysing[] = "Analysing the J-resolved spectrum";
inline constexpr const char kJresProjectionFailed[] =
    "Analysis of the currently displayed region\nof the J-resolved spectrum failed.\nNo multiplets found.";
inline constexpr const char kJresTooManyJresPeaks[] = "Too many J-resolved peaks found, ran out\nof memory.";
inline constexpr const char kJresOverwriteJresQuestion[] = "J-resolved spectrum was already peak picked.\nOverwrite these peaks ?";
inline constexpr const char kJresTooMany1dPeaks[] =
    "Too many peaks found in J-resolved sprectrum.\nAnalysis aborted because of low memory.";
inline constexpr const char kJresFitting[] = "Projecting J-resolved multiplets to 1D";
inline constexpr const char kJresTooManyMultiplets[] = "number of multiplets (%d) too large (%d)";

// --- limits -----------------------------------------------------------------------------

// Largest doublet coupling of the projection and of the multiplets, Hz.
inline constexpr double kJresMaxCoupling = 25.0;
// Verification stops at this many multiplets.
inline constexpr int kJresMaxMultiplets = 32;
// Runs of this many peaks or more are not aligned.
inline constexpr int kJresAlignMaxPeaks = 64;
// The order search tries every order up to this many entries and pairs
// both vectors by rank above.
inline constexpr int kJresExhaustiveOrders = 8;

// --- records ----------------------------------------------------------------------------

// One multiplet of the verification: shift (ppm), lines, the volume from
// the projection, the fitted volume, the summed 1D points and the width
// (Hz, 0 for a singlet).
struct JresMultipletRow {
    double shift = 0.0;
    int M = 0;
    double vjres = 0.0;
    double vfit = 0.0;
    double vsum = 0.0;
    double J = 0.0;
    int flag = 0;
};

// One cell of the rule-based score matrix (predicted signals x multiplets).
struct JresScoreCell {
    double score = 0.0;
    int multiplet = 0;
    int used = 0;
};

// Score matrix: rows signals, columns multiplets, row-major.
struct JresScoreMatrix {
    int rows = 0;
    int columns = 0;
    std::vector<JresScoreCell> cells;
    JresScoreCell& at(int i, int j) { return cells[static_cast<std::size_t>(i) * columns + j]; }
    const JresScoreCell& at(int i, int j) const { return cells[static_cast<std::size_t>(i) * columns + j]; }
};

// State of the order search: the top score (start 0), the order that gave
// it (order[k] = the observed entry paired with predicted entry k), and the
// two vectors of equal length.
struct JresOrderSearch {
    double top = 0.0;
    std::vector<int> best;
    std::vector<double> predicted;
    std::vector<double> observed;
};

// --- steps ------------------------------------------------------------------------------

// Moves the 1-based centres of one run of peaks by the shift s (-15 .. 15)
// whose five 1D points around each centre match best (cosine) the five
// projected points around it; points outside an array count 0. The first
// top-scoring s wins; runs of 64 peaks or more stay. The shift applied.
int align_multiplet_peaks(std::span<int> centres, std::span<const int> projection, std::span<const int> data);

// Merges the closest adjacent pair (first on ties) when count exceeds
// target and the pair lies at most 0.05 ppm apart: midpoint shift, summed
// volumes and lines, the larger J. The new count; count itself when it
// does not exceed target; -1 when no pair is close enough.
int merge_closest_multiplets(std::span<JresMultipletRow> rows, int count, int target);

// Depth-first search over the orders of entries depth .. n-1 of order (a
// permutation of 0 .. n-1 on the first call with depth 0); a strictly
// larger cosine replaces the top score and the winning order. Above
// kJresExhaustiveOrders entries both vectors are paired by descending rank
// at once (the same top score).
void intensity_order_search(std::span<int> order, int depth, int n, JresOrderSearch* state);

// The product of the shift, intensity, lines and coupling factors, each 0
// outside its window and 1 - |difference| / |window - predicted| inside.
double match_score(double predicted_shift, double shift_window, double multiplet_shift, double relative_h,
                   double intensity_window, double relative_intensity, double predicted_lines, double lines_window,
                   double multiplet_lines, double predicted_j, double j_window, double multiplet_j);

// The multiplet taken by signal (a row of the matrix), or -1: the largest
// positive unused score not yet excluded; in exclusive mode it must beat
// the largest unused score of the other rows in its column. The row and
// the column are marked used on a hit.
int pick_match(JresScoreMatrix* matrix, int signal, int exclusive);

// The matrix as a table: twelve blanks and the multiplet shifts, then one
// row per signal with its name. report may be null; the console gets it
// through the peak report stream.
void print_score_matrix(std::FILE* report, const JresScoreMatrix& matrix, std::span<const double> shifts,
                        std::span<const std::string> names);

// --- commands ---------------------------------------------------------------------------

// mode 1 analysis, 2 analysis and verification.
void jres_combined_analysis(plat::Window widget, void* window, void* call_data, int mode);
// "Combined 1D/J-resolved analysis" and "TEST: JRES mult".
void jres_combined_cb(plat::Window widget, void* window, void* call_data);
// "TMP: Verify via J-resolved" and "TEST: JRES verify".
void jres_verify_cb(plat::Window widget, void* window, void* call_data);
