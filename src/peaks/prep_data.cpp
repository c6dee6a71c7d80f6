/*
 * Loads and edits the values of an object's current data set in place and notes each edit in the
 * object's command history. prep_ensure_full_data has to come first for 2D data: the line-shape
 * analysis and the T1-noise removal work on the whole matrix in memory and do nothing when it is
 * too small. Both then change the first SI[0] x SI[1] values of the matrix directly. Each of the
 * three services first looks at its own atomic run pointer and, when one is set, hands over its
 * arguments and does nothing else.
 */
#include "peaks/prep_data.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_read.h"
#include "data/region.h"
#include "patterns/lib_3d_1.h"
#include "patterns/lib_3d_2.h"
#include "toolkit/err_lib.h"
#include "data/cpress_lib.h"
#include "viewer/model/Viewer_history.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_setup_internal.h"
#include "viewer/model/Viewer_manager.h"

// --- working copy -----------------------------------------------------------------------

int prep_current_index(const ViewerObject* o) {
    // An index outside the data sets falls back to 0, so -1 comes back only for a null object or
    // one without data sets.
    if (o == nullptr || o->data_set_count < 1) return -1;
    const int i = first_current_data_set(o);
    return i >= 0 && i < o->data_set_count ? i : 0;
}

namespace {

constexpr char kNoMemory2D[] = "Error: not enough memory available\nfull 2D spectrum cannot be loaded";
constexpr char kNoMemory1D[] = "Error: not enough memory available";
// The smoothing parameter of the 1D filter and the factors of the 2D one.
constexpr float kRowFilterLevel = 0.0001f;
// The list factor applies when the caller passes peaks, the pick factor when the 2D filter runs
// without a list.
constexpr float kListFilterFactor = 0.05f;
constexpr float kPickFilterFactor = 0.001f;

using prep_detail::current_index;
using prep_detail::matrix_cells;
using prep_detail::plain_kind;
using prep_detail::record_of;

// The whole matrix of a file-backed 2D data set read in one piece into the
// first half of an allocation of twice its size.
int load_full_matrix(DataSet2D* d) {
    // Zero cells means that a size is below 1; there is nothing to read then.
    const std::size_t cells = matrix_cells(d->header);
    if (cells == 0) return -1;
    // A matrix of at least cells values counts as loaded, whatever its origin, and is not read
    // again. Growing it keeps these values in front and fills the added backup half with zeros.
    if (d->matrix.size() >= cells) {
        // Present already; make room for the backup behind it.
        if (d->matrix.size() < 2 * cells) {
            try {
                d->matrix.resize(2 * cells, 0);
            } catch (const std::bad_alloc&) {
                msg_info(kNoMemory2D);
                return -1;
            }
        }
        return 0;
    }
    // The read goes into a local vector that replaces d->matrix only on success, so a failed read
    // leaves the data set as it was.
    std::vector<int32_t> matrix;
    try {
        matrix.assign(2 * cells, 0);
    } catch (const std::bad_alloc&) {
        msg_info(kNoMemory2D);
        return -1;
    }
    const Region whole{1, d->header.SI[0], 1, d->header.SI[1]};
    // The file is read onto a grid of the full sizes, so in one piece.
    const int32_t saved[2] = {d->header.reduced_size[0], d->header.reduced_size[1]};
    // The reduced sizes are borrowed for the read only. They are put back before the result is
    // looked at, so that the failure path restores them too.
    d->header.reduced_size[0] = d->header.SI[0];
    d->header.reduced_size[1] = d->header.SI[1];
    const std::span<int32_t> first(matrix.data(), cells);
    int result = -1;
    // A source_index of 1 or more is passed on in place of a file descriptor; otherwise the data
    // file is opened for the duration of this block.
    if (d->source_index >= 1) {
        result = get_data_2d(&d->header, &whole, d->source_index, first, nullptr);
    } else {
        // get_data_2d refuses a missing descriptor unless the data set is
        // compressed.
        viewer_detail::ScopedDataFile file(&d->header);
        result = get_data_2d(&d->header, &whole, file.fd(), first, nullptr);
    }
    d->header.reduced_size[0] = saved[0];
    d->header.reduced_size[1] = saved[1];
    if (result != 0) return -1;
    d->matrix = std::move(matrix);
    return 0;
}

// The backup row starts as zeros, not as a copy of the data; an existing one is kept with its
// contents.
int ensure_backup_row(DataSet1D* d) {
    if (!d->points_2.empty()) return 0;
    try {
        d->points_2.assign(d->points.size(), 0);
    } catch (const std::bad_alloc&) {
        msg_info(kNoMemory1D);
        return -1;
    }
    return 0;
}

}  // namespace

namespace {

// Null, the starting value, selects the service's own code. The setters exchange the pointer in
// one step, so a caller can keep the returned run and put it back later.
std::atomic<PrepEnsureRun> g_prep_ensure_run{nullptr};
std::atomic<PrepLineshapeRun> g_prep_lineshape_run{nullptr};
std::atomic<PrepRemoveT1Run> g_prep_remove_t1_run{nullptr};

}  // namespace

PrepEnsureRun prep_ensure_full_data_set_run(PrepEnsureRun run) { return g_prep_ensure_run.exchange(run); }
PrepLineshapeRun prep_lineshape_analysis_set_run(PrepLineshapeRun run) { return g_prep_lineshape_run.exchange(run); }
PrepRemoveT1Run prep_remove_t1_noise_set_run(PrepRemoveT1Run run) { return g_prep_remove_t1_run.exchange(run); }

int prep_ensure_full_data(ViewerObject* object) {
    if (const PrepEnsureRun run = g_prep_ensure_run.load()) return run(object);
    const int i = current_index(object);
    if (i < 0) return 0;
    // Tested ahead of the kind, so the refusal also covers kinds for which nothing would be
    // loaded.
    if (has_derived_data_sets(object)) return -1;
    const ObjectKind kind = plain_kind(object);
    if (kind == kKind2D || kind == kKindUv2D) {
        DataSet2D* d = record_of<DataSet2D>(object, i);
        return d != nullptr ? load_full_matrix(d) : 0;
    }
    if (kind == kKind1D || kind == kKindUv1D || kind == kKindHistogram || kind == kKindChromatogram) {
        DataSet1D* d = record_of<DataSet1D>(object, i);
        return d != nullptr ? ensure_backup_row(d) : 0;
    }
    return 0;
}

// --- line-shape analysis ------------------------------------------------------------------

int prep_lineshape_analysis(ViewerObject* object, int i, int cutoff, ColumnPeakList* list, int count, int record) {
    if (const PrepLineshapeRun run = g_prep_lineshape_run.load()) return run(object, i, cutoff, list, count, record);
    if (object == nullptr || i < 0 || i >= object->data_set_count) return 0;
    const ObjectKind kind = plain_kind(object);
    int result = 0;
    if (kind == kKind1D || kind == kKindUv1D || kind == kKindChromatogram || kind == kKindMs1D) {
        int32_t* row = object_data_points(object, i);
        const int n = object_data_point_count(object, i);
        if (row == nullptr || n < 1) return 0;
        result = lineshape_filter_row(row, n, cutoff, 0, kRowFilterLevel);
    } else if (kind == kKind2D) {
        DataSet2D* d = record_of<DataSet2D>(object, i);
        const std::size_t cells = d != nullptr ? matrix_cells(d->header) : 0;
        // A matrix that is not wholly in memory ends the call with 0, before any history entry is
        // made.
        if (cells == 0 || d->matrix.size() < cells) return 0;
        morvena_info("Performing line shape analysis..");
        if (list != nullptr && count > 0) {
            result = lineshape_filter_2d(&d->header, d->matrix.data(), cutoff, kListFilterFactor, nullptr, list,
                                         count);
        } else {
            // Without a list the filter reports a level in weakest, which can only raise the
            // cutoff. With cutoff 500 and weakest 800, both the threshold and the history entry
            // get 800; with weakest 300 they keep 500. In list mode the given cutoff is recorded
            // and the threshold stays.
            int32_t weakest = 0;
            result = lineshape_filter_2d(&d->header, d->matrix.data(), cutoff, kPickFilterFactor, &weakest,
                                         nullptr, 0);
            if (result == 0) {
                cutoff = std::max(cutoff, weakest);
                set_data_set_threshold(object, i, cutoff);
            }
        }
        clear_info_line();
    } else {
        return 0;
    }
    if (result != 0) return -1;
    // Placed after the failure return, so the history lists only filters that ran; cutoff may have
    // been raised by now.
    if (record) {
        char arguments[64];
        std::snprintf(arguments, sizeof arguments, "%s=%d", "CUTOFF", cutoff);
        append_command_history(&object->history, "PREP_LINESHAPE", arguments);
    }
    return 0;
}

// --- T1-noise removal ---------------------------------------------------------------------

namespace {

// Positive and negative reference level of each column of the region.
struct ColumnLevels {
    // Both vectors span all matrix columns and are indexed by the absolute 0-based column, not by
    // the offset within the region.
    std::vector<int64_t> positive;
    std::vector<int64_t> negative;
};

// Type 0: truncated means of the values above 0 and of the others, summed in
// 64 bits so that large reference rows cannot overflow; type 1: running
// maximum and minimum, both starting at 0.
ColumnLevels reference_levels(const int32_t* m, int columns, const Region& r, int type) {
    ColumnLevels levels;
    levels.positive.assign(static_cast<std::size_t>(columns), 0);
    levels.negative.assign(static_cast<std::size_t>(columns), 0);
    // The region is 1-based with its ends included, the matrix 0-based: rows 3 to 5 are visited as
    // 2, 3 and 4. The caller must have clipped the region, as no bounds are checked here.
    for (int row = r.first_row - 1; row < r.last_row; ++row) {
        const int32_t* line = m + static_cast<std::size_t>(row) * static_cast<std::size_t>(columns);
        for (int c = r.first_col - 1; c < r.last_col; ++c) {
            const int64_t v = line[c];
            int64_t& p = levels.positive[static_cast<std::size_t>(c)];
            int64_t& n = levels.negative[static_cast<std::size_t>(c)];
            if (type == 0) {
                (v > 0 ? p : n) += v;
            } else if (v > p) {
                p = v;
            } else if (v < n) {
                n = v;
            }
        }
    }
    if (type == 0) {
        // The divisor is the number of region rows, not the number of values of one sign. A column
        // with 10, -3, 7 and 0 gives 17 / 4 = 4 as positive level and -3 / 4 = 0 as negative
        // level. Integer division cuts towards zero.
        const int64_t rows = r.last_row - r.first_row + 1;
        for (int c = r.first_col - 1; c < r.last_col; ++c) {
            levels.positive[static_cast<std::size_t>(c)] /= rows;
            levels.negative[static_cast<std::size_t>(c)] /= rows;
        }
    }
    return levels;
}

}  // namespace

void prep_remove_t1_noise(ViewerObject* object, const Region* region, int type) {
    if (const PrepRemoveT1Run run = g_prep_remove_t1_run.load()) {
        run(object, region, type);
        return;
    }
    if (region == nullptr) return;
    // A null object or one without data sets gives index -1, for which record_of returns null, so
    // the size test below covers these cases as well.
    DataSet2D* d = record_of<DataSet2D>(object, current_index(object));
    const std::size_t cells = d != nullptr ? matrix_cells(d->header) : 0;
    if (cells == 0 || d->matrix.size() < cells) return;
    const int rows = d->header.SI[0], columns = d->header.SI[1];
    // Clipping works on a copy; the clipped region is also the one that goes into the history.
    Region r = *region;
    r.first_row = std::max(r.first_row, 1);
    r.last_row = std::min(r.last_row, rows);
    r.first_col = std::max(r.first_col, 1);
    r.last_col = std::min(r.last_col, columns);
    if (r.first_row > r.last_row || r.first_col > r.last_col) return;

    // Every row loses its column's level; columns outside the region have
    // levels of 0 and keep their values, so only the region's are visited.
    int32_t* m = d->matrix.data();
    // The levels must be complete before the first subtraction, because the loop below overwrites
    // the reference rows too.
    const ColumnLevels levels = reference_levels(m, columns, r, type);
    for (int row = 0; row < rows; ++row) {
        int32_t* line = m + static_cast<std::size_t>(row) * static_cast<std::size_t>(columns);
        for (int c = r.first_col - 1; c < r.last_col; ++c) {
            const int64_t v = line[c];
            // Values shrink towards 0 and stop there, so no sign flips. With levels 30 and -30, a
            // value of 50 becomes 20, 20 becomes 0, -50 becomes -20 and -10 becomes 0. The result
            // is no larger in magnitude than the value, so it fits 32 bits again.
            if (v > 0) {
                const int64_t p = levels.positive[static_cast<std::size_t>(c)];
                line[c] = static_cast<int32_t>(v > p ? v - p : 0);
            } else {
                const int64_t n = levels.negative[static_cast<std::size_t>(c)];
                line[c] = static_cast<int32_t>(v < n ? v - n : 0);
            }
        }
    }

    std::string arguments;
    if (history_put_window(&r, &arguments) != 0) return;
    char mode[32];
    // The leading space separates this item from the window items already in the string.
    std::snprintf(mode, sizeof mode, " %s=%d", "REMOVE_MODE", type);
    arguments += mode;
    append_command_history(&object->history, "PREP_REMOVE_T1", arguments.c_str());
}
