#pragma once
// Identification of the knowledge-base compounds in every mixture spectrum
// of a profiling run: the mixture's experiments of every kind found in its
// data tree, the compounds' reference spectra in the spectra bases, the
// match of each pair, and the compound ions in the mixture's LC-MS run.
#include <cstddef>
#include <span>
#include <vector>

#include "data/ms_records.h"
#include "data/profiling_records.h"

struct ProfilingState;
struct ShellRecord;
struct MatchRun;

// Experiment kinds are the identification kind bits (kMvKind*); besides
// them a compound's molfile.
inline constexpr int kMvKindMolfile = 0x80;

// Identification of every compound in every spectrum into the result
// cells. -1 when the cells cannot be allocated, else the answer of the last
// match performed (0 without any).
int mv_identify(ShellRecord* window, ProfilingState* state);
// Whether a data set that is not on disk is reported on the console: the
// kinds a run asks for are, an optional one (looked for only to be used
// when it is there) is not.
enum class MvMissing { Report, Quiet };
// The mixture's data set of the kind (out: kMvNameSize bytes). 1 found, 0
// missing ("<path> not found on disk" on the console unless quiet).
int mv_find_experiment(ProfilingState* state, const char* mixture, int kind, char* out,
                       MvMissing missing = MvMissing::Report);
// A compound's reference spectrum of the kind (or its molfile, kind 128) in
// the first enabled spectra base holding it (out: kMvNameSize bytes). 1 or 0.
int mv_reference_path(ProfilingState* state, const char* compound, int kind, char* out);
// The picked peaks of an LC-MS run; empty when picking or reading fails.
std::vector<MsPeakEntry> mv_lcms_peaks(const ProfilingState* state, const char* path);
// The most intense peak with mass - half <= m/z <= mass + half (the first of
// equal ones; intensity 0 never); -1 when none.
int mv_lcms_pick(std::span<const MsPeakEntry> peaks, double mass, double half_width);

// With the state's show-reference switch on and the file present: loads the
// reference into the window (a new display for the first of a kind, added
// for the others), redraws, and lets the run draw on the shown data set;
// otherwise the run draws nowhere.
void mv_show_reference(ShellRecord* window, ProfilingState* state, MatchRun* run, const char* reference, int first);

// The 1D peak-list method: the stored peak lists of the run's master and of
// its first listed reference compared by the "match.peaks" settings; the
// similarity is the first score. 1, or 0 without a master or reference.
int mv_match_peak_lists(MatchRun* run);

// The LC-MS cells of spectrum i: per compound with a search mass (masses,
// -1 none) the peak in its window (mass tolerance in ppm); the intensities
// divided by the sum of the reference compounds' when that is not 0.
void mv_lcms_cells(ProfilingState* state, int i, std::span<const MsPeakEntry> peaks, std::span<const double> masses);

// The match the 1D positional and the 2D kinds run (run_bucket_match unless
// a test installed another); returns the one installed before.
using MvMatchCall = int (*)(MatchRun* run);
MvMatchCall mv_identify_set_match(MvMatchCall call);
