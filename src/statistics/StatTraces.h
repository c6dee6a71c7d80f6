#pragma once
// The model as traces over the bucket axis of a table: the loadings of one
// principal component, the average bucket spectrum and the bucket spectrum
// of one spectrum on one scale in one loading-plot object, and the scores
// overview of one spectrum (its scores against the PC number).
//
// GUI thread only.
#include <optional>
#include <string>
#include <vector>

struct BucketParams;
struct BucketTable;
struct ShellRecord;
struct ViewerObject;
struct ViewerState;
struct statObject;

inline constexpr const char kDspSourceKey[] = "statistics_dsp_source";

// The first and the last bucket centre of the table's bucket axis.
void stat_bucket_axis(const BucketParams& b, double* first, double* last);

// The points of the three traces (one per point of the bucket axis; 0 for
// a bucket not in use), divided by the display scale when it is above 1.
// Empty without loadings (after "no loadings data available").
std::vector<double> stat_loadings_points(statObject* s, int pc);
std::vector<double> stat_average_points(statObject* s);
// Sets the display scale from the spectrum's largest absolute value.
std::vector<double> stat_bucket_spectrum_points(statObject* s, int spectrum);

// The traces as displays. 0, or -1 after the message of the failure (the
// input mode and the current object as they were).
int stat_loadings_spectrum(ShellRecord* window, statObject* s, int pc, int add);
int stat_average_spectrum(ShellRecord* window, statObject* s);
int stat_bucket_spectrum(ShellRecord* window, statObject* s, int spectrum);
int stat_scores_overview(ShellRecord* window, statObject* s, int spectrum);
// The y range of a scores overview: from min(0, smallest) to max(0,
// largest), widened on each side by margin times the width.
void stat_overview_range(const std::vector<double>& y, double margin, double* low, double* high);

// The data set to load for spectrum i (0-based among the spectra in use),
// by the table's spectrum source: the converted mass peak list, the
// converted ASCII mass spectra (with the table's intensity threshold, asked
// for once when neither the table nor the spectrum has one) or the
// spectrum's own path. Empty when a conversion fails; none when the
// threshold form is cancelled.
std::optional<std::string> stat_spectrum_source(statObject* s, int i);
// The point callback of the plots whose points are spectra: loads the
// source of the clicked spectrum into the window (with the extended display
// of a PCA first its traces and its scores overview) and keeps the
// window's current object and input mode.
void stat_point_callback(ShellRecord* window, ViewerObject* object, int index);

// Every object that is neither a statistics plot nor a loadings plot shows
// the table's exclusion regions when there are any and the option is on.
void stat_show_exclusions(ViewerState* state, const statObject* s);
// The workspace's display options go into the plot state of every
// statistics plot of the window (marker radius, axis and label options, the
// units and annotations flags); the other objects show or hide the
// exclusion regions (stat_show_exclusions).
void stat_apply_display_options(ShellRecord* window, statObject* s);
