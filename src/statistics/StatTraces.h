#pragma once
// The model as traces over the bucket axis of a table: the loadings of one
// principal component, the average bucket spectrum and the bucket spectrum
// of one spectrum on one scale in one loading-plot object, and the scores
// overview of one spectrum (its scores against the PC number).
//
// GUI thread only.
#include <vector>

struct BucketParams;
struct BucketTable;
struct ShellRecord;
struct statObject;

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
