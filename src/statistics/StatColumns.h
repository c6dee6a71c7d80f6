#pragma once
// The descriptive statistics text of one bucket column, as the column
// displays, exports and the batch PCA page print it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// Writes the statistics text of values[0 .. n-1] to file: with a name first
// "\n Statistics of <name>", then mean to interquartile range and the
// confidence level (confidence as a fraction, printed x 100). 0, or -1
// (nothing written) when the statistics cannot be computed.
int stat_column_statistics_text(std::FILE* file, const double* values, int n, double confidence, const char* name);

struct BucketTable;
struct ShellRecord;
struct TransferData;

// The bucket's position in a transfer by the table's kind: NMR x origin and
// sub type 0x80000 ("column at %.2f ppm"), POINT x origin and 0x200000
// ("column at value %.0f"), LC-MS both origins and 0x100000 ("column at
// %.2f m/z, %.2f min"); other kinds set nothing. text (may be null) gets
// the description, "" for other kinds.
void stat_column_position(const BucketTable* table, double first, double second, char* text, std::size_t size,
                          TransferData* transfer);
// The display colour of group id: entry id of the window's colour cycle
// over 32 entries for id >= 1, entry 0 otherwise.
int32_t stat_group_colour(ShellRecord* window, int32_t id);
// One display colour per spectrum of the table, as the statistics plots
// colour its initial group id g: entry g of the window's colour cycle over
// 32 entries for g >= 1, entry 0 otherwise.
std::vector<int32_t> stat_column_colours(ShellRecord* window, const BucketTable& table);
// Hands a transfer to the data viewer, starting one ("-DATA") and waiting
// 2 s when none answers. vexaSoapClient's result; a negative one is also
// printed ("vexaSoapClient returns %d").
int stat_send_to_data_viewer(TransferData* transfer);

// "export bucket intensities" of a loadings plot: the values of the bucket
// nearest the last pointer position in every spectrum, with their
// statistics, written into a file the user names and shown.
void stat_export_bucket_intensities(ShellRecord* window);

// "statistic of a bucket" of a loadings plot: the same values with their
// statistics written to the session file "column_statistics" and sent to
// the data viewer (the file is shown when the transfer fails).
void stat_bucket_statistic(ShellRecord* window);

// "statistic of combined buckets" of the combined covariance plot: the
// columns of both tables near the cursor, chosen in "Select buckets" (or
// the pair of largest covariance), each divided by its table's largest
// absolute value (kept in the table's parameters) and sent to the data
// viewer.
void stat_combined_bucket_statistic(ShellRecord* window);
