#pragma once
// The descriptive statistics text of one bucket column, as the column
// displays, exports and the batch PCA page print it.
#include <cstdio>

// Writes the statistics text of values[0 .. n-1] to file: with a name first
// "\n Statistics of <name>", then mean to interquartile range and the
// confidence level (confidence as a fraction, printed x 100). 0, or -1
// (nothing written) when the statistics cannot be computed.
int stat_column_statistics_text(std::FILE* file, const double* values, int n, double confidence, const char* name);

struct ShellRecord;

// "export bucket intensities" of a loadings plot: the values of the bucket
// nearest the last pointer position in every spectrum, with their
// statistics, written into a file the user names and shown.
void stat_export_bucket_intensities(ShellRecord* window);
