/*
 * Filters, scales, copies and compares columns of 1-based matrices stored column by column. The
 * heavier loops hand a body to prep_for_columns, which calls it once for the whole range or cuts
 * the columns into blocks for the worker threads. These bodies write only to the columns or slots
 * of their own range, apart from one atomic counter, so they need no locks. The two routines that
 * drop columns first decide which ones stay and then call prep_compact on the calling thread,
 * because moving columns crosses block borders.
 */
#include "statistics/StatPrep.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "numerics/chemometric.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"

namespace {

// An absolute bound, not relative to the column's size: values that are all of the order of 1e-11
// count as constant whatever their shape.
constexpr double kPrepConstantTolerance = 1e-10;
constexpr long long kPrepParallelCells = 1 << 18;  // matrices from this size go to the worker threads

// Column blocks of prep_for_columns and which of them have run.
struct PrepColumnJob {
    const std::function<void(int, int)>* body;
    int cols, per_block;
    // One byte per block rather than vector<bool>, whose packed bits would let two threads
    // finishing different blocks write to the same memory location.
    std::vector<unsigned char> done;
};

// Blocks are 0-based, columns 1-based. With 10 columns and per_block 4, block 2 starts at column 9
// and its end 13 is cut to 11, so the body gets [9, 11).
int prep_column_block(void* argument, int from, int to) {
    PrepColumnJob& job = *static_cast<PrepColumnJob*>(argument);
    for (int b = from; b < to; ++b) {
        const int first = 1 + b * job.per_block;
        (*job.body)(first, std::min(job.cols + 1, first + job.per_block));
        // Set only after the body has returned, so a 0 tells prep_for_columns that the block still
        // has to run.
        job.done[static_cast<std::size_t>(b)] = 1;
    }
    return 0;
}

// With 3 rows, column 2 starts at offset 4 and its first element is at 5. The cast comes before
// the product, which would overflow an int for large matrices.
inline double* prep_col(double* m, int rows, int j) { return m + static_cast<std::size_t>(j - 1) * (rows + 1); }
inline const double* prep_col(const double* m, int rows, int j) {
    return m + static_cast<std::size_t>(j - 1) * (rows + 1);
}


// The sum is taken about 0, not about the mean, so it leads to a variance only for centred
// columns.
double prep_column_sum_squares(const double* c, int rows) {
    double s = 0.0;
    for (int i = 1; i <= rows; ++i) s += c[i] * c[i];
    return s;
}

// Moves the kept columns (1-based list) to the front in order, with the
// entries of the 1-based side vectors (each may be null).
void prep_compact(double* m, int rows, const std::vector<int>& kept, std::int32_t* buckets, double* v1, double* v2) {
    // The list must be ascending. The target then never lies beyond the source, and no column is
    // overwritten before it has been moved: for 1, 3, 4 column 3 goes to 2, then 4 to 3. What lies
    // behind the last kept column is left as it was.
    int to = 0;
    for (const int from : kept) {
        ++to;
        if (from == to) continue;
        const double* src = prep_col(m, rows, from);
        double* dst = prep_col(m, rows, to);
        for (int i = 1; i <= rows; ++i) dst[i] = src[i];
        if (buckets) buckets[to] = buckets[from];
        if (v1) v1[to] = v1[from];
        if (v2) v2[to] = v2[from];
    }
}

}  // namespace

// The body must cope with any range, from a few columns to all of them, and may run on several
// threads at once, so whatever it shares between columns needs its own protection.
void prep_for_columns(int rows, int cols, const std::function<void(int, int)>& body) {
    if (cols < 1) return;
    const int threads = AppThreadCount();
    if (threads < 2 || static_cast<long long>(rows) * cols < kPrepParallelCells) {
        body(1, cols + 1);
        return;
    }
    // Up to four blocks per thread, but no more blocks than the matrix
    // fills with kPrepParallelCells / 2 elements each: starting a thread
    // costs more than a small block saves.
    const long long cells = static_cast<long long>(rows) * cols;
    // For 1000 x 1000 elements and 8 threads, 1000000 / 131072 gives 7, within 2 .. 32. Rounded
    // up, a block then has 143 columns.
    const int wanted = static_cast<int>(std::clamp<long long>(cells / (kPrepParallelCells / 2), 2, 4LL * threads));
    PrepColumnJob job{&body, cols, std::max(1, (cols + wanted - 1) / wanted), {}};
    // Counted anew, since rounding up per_block can leave fewer blocks than wanted: 5 columns and
    // 4 wanted blocks give 2 columns per block and so 3 blocks.
    const int blocks = (cols + job.per_block - 1) / job.per_block;
    try {
        job.done.assign(static_cast<std::size_t>(blocks), 0);
    } catch (const std::bad_alloc&) {
        // Without the flags nobody could tell which blocks have run, so the whole range is done
        // here in one call with the same result.
        body(1, cols + 1);
        return;
    }
    int result = 0;
    AppParallelItems(prep_column_block, &job, 0, blocks, nullptr, &result);
    // Blocks no thread could take run here.
    for (int b = 0; b < blocks; ++b)
        if (!job.done[static_cast<std::size_t>(b)]) prep_column_block(&job, b, b + 1);
}

// The strides differ, n_all + 1 in raw and n + 1 in work, so work needs room for p * (n + 1)
// elements. A row or bucket listed twice is copied twice.
void bucket_submatrix(const double* raw, double* work, const std::int32_t* spectra, const std::int32_t* buckets,
                      int n_all, int n, int p) {
    prep_for_columns(n, p, [&](int first, int last) {
        for (int k = first; k < last; ++k) {
            const double* src = prep_col(raw, n_all, buckets[k]);
            double* dst = prep_col(work, n, k);
            for (int i = 1; i <= n; ++i) dst[i] = src[spectra[i]];
        }
    });
}

double matrix_normalise_max(double* m, int rows, int cols, int divide) {
    // The largest of every column first (the largest of all does not depend
    // on the order).
    std::vector<double> column_max;
    try {
        column_max.assign(static_cast<std::size_t>(std::max(0, cols)) + 1, 0.0);
    } catch (const std::bad_alloc&) {
        // After a successful assign the vector has at least entry 0, so being empty means only
        // that memory ran out. The plain loop below then finds the same value without it.
        column_max.clear();
    }
    double largest = 0.0;
    if (column_max.empty()) {
        for (int j = 1; j <= cols; ++j) {
            const double* c = prep_col(m, rows, j);
            for (int i = 1; i <= rows; ++i) largest = std::fmax(largest, std::fabs(c[i]));
        }
    } else {
        prep_for_columns(rows, cols, [&](int first, int last) {
            for (int j = first; j < last; ++j) {
                const double* c = prep_col(m, rows, j);
                double v = 0.0;
                // fmax returns the other argument when one is NaN, so NaN elements do not take
                // part in the maximum.
                for (int i = 1; i <= rows; ++i) v = std::fmax(v, std::fabs(c[i]));
                column_max[static_cast<std::size_t>(j)] = v;
            }
        });
        for (int j = 1; j <= cols; ++j) largest = std::fmax(largest, column_max[static_cast<std::size_t>(j)]);
    }
    // Returning here also keeps matrix_divide from dividing by 0. No real result can be -1, as the
    // largest absolute value is not negative.
    if (largest == 0.0) return -1.0;
    if (divide) matrix_divide(m, largest, rows, cols);
    return largest;
}

void matrix_divide(double* m, double factor, int rows, int cols) {
    prep_for_columns(rows, cols, [&](int first, int last) {
        for (int j = first; j < last; ++j) {
            double* c = prep_col(m, rows, j);
            for (int i = 1; i <= rows; ++i) c[i] /= factor;
        }
    });
}

// A column without spread does not stop the others from being scaled, so -1 still means a changed
// matrix. rows must be at least 2 for the divisor rows - 1, and a mode other than 2 acts as mode
// 1.
int columns_scale_std(double* m, double* sd, int rows, int cols, int mode) {
    std::atomic<int> scaled{0};
    prep_for_columns(rows, cols, [&](int first, int last) {
        int count = 0;
        for (int j = first; j < last; ++j) {
            double* c = prep_col(m, rows, j);
            const double s = prep_column_sum_squares(c, rows);
            if (s == 0.0) continue;
            const double dev = std::sqrt(s / (rows - 1));
            if (sd) sd[j] = dev;
            // A centred column -2, 0, 2 has s = 8 and dev = 2: mode 1 turns it into -1, 0, 1,
            // while mode 2 divides by 1.414.
            const double divisor = mode == 2 ? std::sqrt(dev) : dev;
            // A tiny s can round to 0 when divided by rows - 1. Such a column stays unchanged but
            // counts as scaled.
            if (divisor != 0.0)
                for (int i = 1; i <= rows; ++i) c[i] /= divisor;
            ++count;
        }
        // Added once per range, not per column, to keep the threads from contending for the
        // counter.
        scaled += count;
    });
    return scaled.load() < cols ? -1 : 0;
}

int columns_drop_constant(double* m, double threshold, std::int32_t* buckets, const std::int32_t* excluded,
                          int norm_index, int rows, int cols) {
    std::vector<int> kept;
    std::vector<unsigned char> keep;
    try {
        kept.reserve(static_cast<std::size_t>(cols));
        keep.assign(static_cast<std::size_t>(std::max(0, cols)) + 1, 0);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    const double limit = threshold * threshold;
    prep_for_columns(rows, cols, [&](int first, int last) {
        for (int j = first; j < last; ++j) {
            // The flags and the normalisation bucket are by bucket: column j
            // holds the bucket buckets[j] once buckets were taken out.
            const int bucket = buckets != nullptr ? buckets[j] : j;
            if (excluded && excluded[bucket] != 0) continue;
            // norm_index is 0-based and buckets are 1-based, so norm_index 4 takes out bucket 5.
            if (norm_index >= 0 && bucket == norm_index + 1) continue;
            const double* c = prep_col(m, rows, j);
            // Written as a negated comparison so that a sum that is NaN drops the column too.
            if (!(prep_column_sum_squares(c, rows) > limit)) continue;
            bool constant = true;
            // Stops at the first row that differs from row 1. A matrix of one row has nothing to
            // compare, so its columns all count as constant.
            for (int i = 2; i <= rows && constant; ++i) constant = std::fabs(c[i] - c[1]) < kPrepConstantTolerance;
            keep[static_cast<std::size_t>(j)] = constant ? 0 : 1;
        }
    });
    // The list is built here and not by the threads, which gives prep_compact the ascending order
    // it relies on.
    for (int j = 1; j <= cols; ++j)
        if (keep[static_cast<std::size_t>(j)]) kept.push_back(j);
    prep_compact(m, rows, kept, buckets, nullptr, nullptr);
    return static_cast<int>(kept.size());
}

int columns_drop_low_variance(double* m, double* sd, double threshold, double* means, std::int32_t* buckets,
                              int rows, int cols) {
    std::vector<int> kept;
    try {
        kept.reserve(static_cast<std::size_t>(cols));
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    // Two passes are needed, since no column can be judged before the largest deviation is known.
    double largest = 0.0;
    for (int j = 1; j <= cols; ++j) {
        const double s = prep_column_sum_squares(prep_col(m, rows, j), rows);
        sd[j] = s == 0.0 ? 0.0 : std::sqrt(s / (rows - 1));
        largest = std::fmax(largest, sd[j]);
    }
    // Deviations 4, 1, 2 with threshold 0.3 give 1, 0.25 and 0.5, so columns 1 and 3 stay. When
    // all deviations are 0 the first test avoids 0 / 0 and nothing is kept.
    for (int j = 1; j <= cols; ++j)
        if (largest > 0.0 && sd[j] / largest > threshold) kept.push_back(j);
    prep_compact(m, rows, kept, buckets, means, sd);
    return static_cast<int>(kept.size());
}

int matrix_column_values(const double* m, int rows, int col, const std::int32_t* groups, int id, double* out) {
    const double* c = prep_col(m, rows, col);
    int count = 0;
    for (int i = 1; i <= rows; ++i)
        if (!groups || groups[i - 1] == id) out[count++] = c[i];
    return count;
}

void index_list_filter_group(const std::int32_t* list, int count, const std::int32_t* groups, int id,
                             std::int32_t* out, int* out_count) {
    // n never overtakes k, so out may be the list itself.
    int n = 0;
    for (int k = 1; k <= count; ++k)
        if (groups[list[k] - 1] == id) out[++n] = list[k];
    *out_count = n;
}

void columns_compare_two_groups(const double* m, int rows, int cols, const double* base, double factor,
                                double percentage, const std::int32_t* group, std::int32_t* verdict, double* mean0,
                                double* mean1, double* test) {
    int size0 = 0, size1 = 0;
    for (int i = 1; i <= rows; ++i) {
        if (group[i - 1] == 0) ++size0;
        if (group[i - 1] == 1) ++size1;
    }
    // Truncation lowers the demand: 7 rows at 50 % need 3, and a single row needs 0, which makes
    // that group's side of the verdict hold for any values.
    const int need0 = static_cast<int>(size0 * percentage / 100.0);
    const int need1 = static_cast<int>(size1 * percentage / 100.0);
    std::vector<double> values0, values1;
    bool scratch = true;
    try {
        // Room for all rows up front means push_back never has to allocate in the loop, as clear()
        // keeps the capacity.
        values0.reserve(static_cast<std::size_t>(rows));
        values1.reserve(static_cast<std::size_t>(rows));
    } catch (const std::bad_alloc&) {
        // Only the test values depend on these buffers. Verdicts and means are still worked out,
        // and test is left unwritten.
        scratch = false;
    }
    for (int k = 1; k <= cols; ++k) {
        const double* c = prep_col(m, rows, k);
        const double thr = factor * base[k];
        int up0 = 0, down0 = 0, up1 = 0, down1 = 0;
        double sum0 = 0.0, sum1 = 0.0;
        values0.clear();
        values1.clear();
        for (int i = 1; i <= rows; ++i) {
            const double x = c[i];
            if (group[i - 1] != 0) {
                up1 += x > thr;
                down1 += x < -thr;
                sum1 += x;
                if (scratch) values1.push_back(x);
            } else {
                up0 += x > thr;
                down0 += x < -thr;
                sum0 += x;
                if (scratch) values0.push_back(x);
            }
        }
        // The first pattern is tried first, so a column that meets both gets 1.
        verdict[k - 1] = (up0 >= need0 && down1 >= need1) ? 1 : ((down0 >= need0 && up1 >= need1) ? 2 : 0);
        if (test && scratch)
            ks_two_sample(values0.data(), static_cast<int>(values0.size()), values1.data(),
                          static_cast<int>(values1.size()), &test[k - 1]);
        // The mean of an empty group is taken as 0.
        if (mean0) mean0[k - 1] = size0 > 0 ? sum0 / size0 : 0.0;
        if (mean1) mean1[k - 1] = size1 > 0 ? sum1 / size1 : 0.0;
    }
}
