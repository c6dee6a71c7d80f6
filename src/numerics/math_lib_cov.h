#pragma once
// Covariance and correlation of tables, the SVD matrix square root and the
// indirect covariance of a 2D spectrum.
//
// Tables are row-major double matrices. With column variables, rows are
// samples and columns variables: element (k, i) at k * cols + i. With row
// variables every row is one variable of len points. Sums of products are
// divided by the number of samples - 1, which is replaced by 1 where said.
// Routines that make their result fill the caller's vector (empty on
// failure). No state: every routine may run on any thread.
#include <vector>

// Centres every column of m (rows x cols) in place; sdev[i] (when given)
// receives the column's sample standard deviation (0 for one row).
void center_columns_sdev(double* m, int rows, int cols, double* sdev);
// The same for every row of length len.
void center_rows_sdev(double* m, int nrows, int len, double* sdev);
// Of the centred x[k * stride_x] and y[k * stride_y], k < rows: mode 0 the
// covariance, mode 1 the correlation (0 when a deviation is 0); other modes
// and one sample give 0.0. work is not used.
double covariance_gradient(const double* x, const double* y, double sd_x, double sd_y, double* work, int rows,
                           int stride_x, int stride_y, int mode);
// Divides all rows x cols elements by the largest magnitude (an all-zero
// array stays as it is).
void matrix_scale_to_max(double* m, int rows, int cols);
// Row variables: out (na x nb) = a b^T / (len - 1, or 1), after normalising
// (each array by its largest magnitude) and centring the rows, as flagged;
// b may be a itself. The largest magnitude of out, 0.0 when out cannot be
// made.
double indirect_covariance_matrix(double* a, int na, int len, double* b, int nb, std::vector<double>& out,
                                  int* out_rows, int* out_cols, int centre, int normalise);
// Column variables: out (na x nb) = a^T b / (rows - 1, or 1), normalised
// and column-centred as flagged.
double covariance_scaled(double* a, int rows, int na, double* b, int nb, std::vector<double>& out, int* out_rows,
                         int* out_cols, int centre, int normalise);
// Combined covariance of two tables of rows samples (a and b are left
// normalised and centred). Mode 0: the (na + nb) square covariance matrix of
// all columns, returning its largest element (not below 0). Mode 1: na x nb
// of columns of a against columns of b, statistic 0 covariance, 1
// correlation, 2 rank correlation, returning the largest magnitude. Other
// modes or statistics: 0.0, nothing touched. reserved is not used.
double combined_covariance(double* a, int rows, int na, double* b, int nb, int mode, std::vector<double>& out,
                           int* out_rows, int* out_cols, int reserved, int statistic);
// out[i] = covariance (mode 0, tables already centred) or correlation
// (mode 1, both tables centred here in place) of column i of a with column
// `column` of b. Other modes do nothing.
void covariance_vuvod_search(double* a, int rows, int na, double* b, int nb, double* out, int column, int mode);
// out (n x n) = covariance matrix of the n columns of the centred table m;
// returns the largest element (not below 0).
double covariance_matrix(const double* m, int rows, int n, double* out);
// out (n x n) = correlation matrix from the centred table m and the column
// deviations sd; one sample gives zeros. Returns the largest element (not
// below 0).
double correlation_matrix(const double* m, int rows, int n, const double* sd, double* out);

// a (m x n, m >= n) becomes U diag(sqrt(w)) V^T of its decomposition
// (singular values below 1e-10 count as 0): 0, -1 (no work space) or -2
// (the decomposition fails, m < n, or m or n below 1; a unchanged).
int svd_matrix_sqrt(double* a, int m, int n);
// The square root of A A^T (mode 0, rows are the variables, out m x m) or
// A^T A (mode 1, out n x n) after centring the variables; a is centred and,
// when m < n, transposed with the mode switched. The largest element of out;
// 0.0 when out cannot be made, the decomposition fails or m or n is below 1;
// -1.0 without work space.
double indirect_covariance(double* a, int m, int n, std::vector<double>& out, int* out_rows, int* out_cols,
                           int mode);
