#pragma once
// The bucket match engine, the scores shared by the match methods, and the
// exclusion-region services that the match, bucketing and peak tools call.
#include <cstdint>
#include <span>

#include "data/axis_units.h"      // regions_to_points_clamped
#include "data/shared_records.h"  // ExclusionRegion, BucketParams
#include "numerics/math_lib.h"     // match_cosine_score
#include "vuvod/exclusion_lib.h"    // get_auto_exclusions, exclusions_load_save

struct SpectrumHeader;
struct SpectrumCache;
struct MatchRun;
struct GrRect;
struct Region;

// --- limits --------------------------------------------------------------------------

inline constexpr int kMatchMaxPoints = 262144;  // first-axis points of a master or an entry
inline constexpr int kMatchPasses = 10;
inline constexpr int kMatchLineshapeBoxes = 4096;

// --- the engine ----------------------------------------------------------------------

// Runs the run by its method code: the further match methods (LC strip 32,
// topological 16, pattern 128, mixture 256, lineshape 4096), 16384
// (intensity and lineshape of the entries below count set to 0.75, returns
// count), else the bucket match (positional 1, J-resolved 8). The bucket
// match returns the number of listed spectra with flag 0x1 (and stores it in
// count), -1 with flags 0x1 and 0x1000 when stopped with ESC, else 0 (also on
// every failure).
int run_bucket_match(MatchRun* run);

// The two entry points without arguments that do nothing.
void match_noop_a();
void match_noop_b();

// Chooses the spectra of the run (flags 0x8 / 0x10 the general selection,
// 0x20 a Sample Run protocol, 0x40 a file list). The number put into names
// (null-terminated, at most 6,142), or -1 ("No suitable spectra selected",
// a cancelled question). dimension is used when the run has no master.
int select_files_to_match(MatchRun* run, int dimension);

// Clears header, cuts a trailing "cpr" suffix off entry i's path in the
// list itself and reads the header from it. 0, or a negative code.
int match_read_entry(SpectrumHeader* header, MatchRun* run, int i);

// The n pass weights (single precision parabola through (0, 0.5) with its
// vertex at (9, 0.1)) and their single precision sum.
void match_pass_weights(float* weights, int n, float* sum);

// Symmetric score of two bucketed outputs, with the isolated-miss penalties.
double match_pass_score(const BucketParams& a, const BucketParams& b);
// Score over the buckets where a carries signal; with zero_flag 0 at once
// when such a bucket is an isolated empty bucket of b.
double match_pass_score_directed(const BucketParams& a, const BucketParams& b, int zero_flag);

// Point-by-point score inside every signal bucket of the entry's output.
double match_lineshape_score(SpectrumHeader* entry, SpectrumHeader* master, const BucketParams& entry_buckets,
                             const BucketParams& master_buckets, SpectrumCache* entry_cache,
                             SpectrumCache* master_cache, int projection_mode);

// Noise level of a 2D spectrum loaded for bucketing (params): the smallest
// noise threshold over its stored blocks, truncated. 0 for other spectra.
int match_noise_level_2d(SpectrumHeader* header, BucketParams* params, SpectrumCache* cache, double factor);

// Copies the run's exclusion regions into params and converts them to
// points of header; no regions: params' count 0.
void match_apply_exclusions(const SpectrumHeader* header, const MatchRun& run, BucketParams* params);

// The parts of the drawing rectangle (y pointing up).
struct MatchDrawLayout {
    int left[4] = {};          // x, y, w, h of the master's area
    int right[4] = {};         // the entry's area
    int lower[4] = {};         // the score graph
    int title[4] = {};         // the entry's path
    int text[4] = {};          // the result text
};
// Divides rect (x, y, w, h) with the tool's text height and character width.
MatchDrawLayout match_draw_layout(const int rect[4], int draw_layout, int text_height, int char_width);

// Moves the region's first point past leading zero values of data and its
// last before trailing ones, then widens by 3 points each side where there
// is room (1-based region, data of size points).
void trace_trim_zero_ends(std::span<const std::int32_t> data, Region* region);
// The entry's 1D region over its data (trimmed with trim). 0, or -1.
int match_trace_entry(const SpectrumHeader* entry, std::span<const std::int32_t> data, Region* region, int trim);

// Opens the data file of a 2D master (fd) for the run. 0, or -1 after the
// I/O error was shown.
int match_open_2d_master(SpectrumHeader* master, int* fd);

// Test hook: the event poll of the ESC check (null: gr_wait_event polling).
// Returns the previous one.
using MatchEventPoll = int (*)();
MatchEventPoll match_set_event_poll(MatchEventPoll poll);

