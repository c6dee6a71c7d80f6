#pragma once
// Column preprocessing of bucket-table matrices shared by PCA, PLS, the
// re-projection onto a model and the column displays.
//
// Matrices are 1-based and stored column by column: a matrix of `rows` rows
// holds (j - 1)(rows + 1) + i for element (i, j), index 0 of every column
// unused. Bucket lists are 1-based int arrays (entry k for working column
// k). Group lists are 0-based (entry r - 1 belongs to row r).
//
// No state outside the arguments.
#include <cstdint>
#include <functional>

// Calls body(first, last) for consecutive column ranges [first, last) that
// together cover 1 .. cols exactly once, on the worker threads when the
// matrix is large (each column of one range on one thread).
void prep_for_columns(int rows, int cols, const std::function<void(int, int)>& body);

// X(i, k) = raw(spectra[i], buckets[k]) for i = 1 .. n, k = 1 .. p; the raw
// matrix has n_all rows (all spectra), X has n rows.
void bucket_submatrix(const double* raw, double* work, const std::int32_t* spectra, const std::int32_t* buckets,
                      int n_all, int n, int p);

// The largest absolute element; when it is not 0 and divide is set every
// element is divided by it. -1.0 (nothing changed) when every element is 0.
double matrix_normalise_max(double* m, int rows, int cols, int divide);

// Divides every element by factor.
void matrix_divide(double* m, double factor, int rows, int cols);

// Column scaling of centred columns: mode 1 divides by the standard
// deviation sqrt(sum of squares / (rows - 1)), mode 2 (Pareto) by its square
// root; sd (1-based, may be null) receives the standard deviation. A column
// with a zero sum of squares is left alone (sd not written). 0, or -1 when
// such a column was met.
int columns_scale_std(double* m, double* sd, int rows, int cols, int mode);

// Removes the columns that are excluded (flag of working column j not 0;
// flags may be null), belong to the unique normalisation bucket (0-based
// norm_index, -1 for none), have a sum of squares not above threshold^2, or
// are constant (every row within 1e-10 of row 1). Kept columns move to the
// front in order, buckets with them. Returns the columns kept, or -1 after
// "out of memory" (nothing changed).
int columns_drop_constant(double* m, double threshold, std::int32_t* buckets, const std::int32_t* excluded,
                          int norm_index, int rows, int cols);

// Keeps the columns whose standard deviation relative to the largest is
// above threshold; sd (1-based) receives every column's deviation first.
// Kept columns move to the front with their buckets, means and deviations.
// Returns the columns kept, or -1 after "out of memory" (nothing changed).
int columns_drop_low_variance(double* m, double* sd, double threshold, double* means, std::int32_t* buckets,
                              int rows, int cols);

// Copies column `col` into out (0-based), only the rows whose group equals
// id when groups is given; returns the number copied.
int matrix_column_values(const double* m, int rows, int col, const std::int32_t* groups, int id, double* out);

// Copies the entries of list[1 .. count] whose group (groups[entry - 1])
// equals id into out from position 1; *out_count gets their number.
void index_list_filter_group(const std::int32_t* list, int count, const std::int32_t* groups, int id,
                             std::int32_t* out, int* out_count);

// Two-group comparison per column k (outputs 0-based, index k - 1): verdict
// 1 when enough rows of group 0 lie above factor * base[k] and enough of
// group 1 below its negative, 2 for the reverse, else 0 ("enough": the
// group's size times percentage / 100, truncated). mean0 / mean1 / test (may
// be null) get the group means (0 for an empty group) and the two-sample
// Kolmogorov-Smirnov probability.
void columns_compare_two_groups(const double* m, int rows, int cols, const double* base, double factor,
                                double percentage, const std::int32_t* group, std::int32_t* verdict, double* mean0,
                                double* mean1, double* test);
