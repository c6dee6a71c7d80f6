/*
 * Changes the working copy of a spectrum by region, by sign or by mirror symmetry, and logs the
 * change in the object's history. The grid functions work on bare row-major values; the object
 * functions fetch the working data, run a grid function, refresh the data set or display and
 * append the history entry. The menu drivers check the object, obtain a region or a scope from the
 * user, and take a backup before values change. The order full data, backup, change matters, since
 * the backup has to hold the values from before the operation.
 */
#include "tools/prep_regions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "data/fb_lib.h"
#include "data/region.h"
#include "display/mouse_lib.h"
#include "forms/edit_lib_series.h"
#include "peaks/peak_define.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"
#include "tools/Viewer_preparation.h"
#include "viewer/model/Viewer_history.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"

namespace {

constexpr char kPrepNotSquare[] = "Attention !\nspectrum must have the same number of points in w1 and w2";

// The region clipped to the grid as 0-based half-open bounds; a 1D row
// (rows 1) takes only the column pair.
struct GridBox {
    int r0 = 0, r1 = 0, c0 = 0, c1 = 0;
    bool empty() const { return r0 >= r1 || c0 >= c1; }
};

GridBox grid_box(int rows, int cols, const Region& r) {
    GridBox b;
    // A 1-based inclusive range becomes half-open by lowering its start alone: columns 5 to 10
    // give c0 = 4 and c1 = 10, which is six columns. A start of 0 or less is first raised to 1,
    // and an end past the grid is cut to the grid.
    b.c0 = std::max(r.first_col, 1) - 1;
    b.c1 = std::min(r.last_col, cols);
    if (rows == 1) {
        b.r0 = 0;
        b.r1 = 1;
    } else {
        b.r0 = std::max(r.first_row, 1) - 1;
        b.r1 = std::min(r.last_row, rows);
    }
    return b;
}

bool value_hit(int32_t v, int mode, int32_t threshold) {
    switch (mode) {
        case kPrepDelete: return true;
        case kPrepDeletePositive: return v > 0;
        case kPrepDeleteNegative: return v < 0;
        // The comparison is strict and ignores the sign: with threshold 1000, the values 999 and
        // -999 are deleted while 1000 and -1000 stay. Widening first gives the smallest int32 a
        // magnitude, which 32 bits could not hold.
        case kPrepDeleteNoise: return std::llabs(static_cast<long long>(v)) < threshold;
        default: return false;
    }
}

const char* region_keyword(int mode) {
    switch (mode) {
        case kPrepKeep: return "PREP_KEEP_REGION";
        case kPrepDelete: return "PREP_DEL_REGION";
        case kPrepDeletePositive: return "PREP_DEL_POS";
        case kPrepDeleteNegative: return "PREP_DEL_NEG";
        case kPrepDeleteNoise: return "PREP_DEL_TR";
        // Null also marks a mode that is no region operation, which prep_region_operation uses to
        // return before it touches data or history.
        default: return nullptr;
    }
}

// 1 for the 1D kinds the region operations change, 2 for 2D NMR, else 0.
int region_kind(const ViewerObject* o) {
    const ObjectKind k = o->kind & ~kKindFlag;
    if (k == kKind1D || k == kKindUv1D || k == kKindChromatogram || k == kKindMs1D) return 1;
    if (k == kKind2D) return 2;
    return 0;
}

// The working data of data set i when its kind takes region operations.
PrepData region_data(ViewerObject* o, int i) {
    const int kind = region_kind(o);
    PrepData d = prep_working_data(o, i);
    // The dimension of the working data must agree with the object's kind; otherwise an empty
    // record is returned, which callers recognise by its dim of 0.
    if (kind == 0 || d.dim != kind) return {};
    return d;
}

void record_window(ViewerObject* o, const char* keyword, const Region& r) {
    std::string arguments;
    if (history_put_window(&r, &arguments) != 0) return;
    append_command_history(&o->history, keyword, arguments.c_str());
}

int32_t clamp32(int64_t v) {
    // Subtracting an offset can leave the int32 range: 2147483647 minus -10 is 2147483657, which
    // is held at 2147483647 instead of wrapping to a negative value.
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

// --- pure data operations -------------------------------------------------------------

void prep_grid_region(std::span<int32_t> grid, int rows, int cols, const Region& region, int mode,
                      int32_t threshold) {
    // The product is formed in size_t because an int would overflow for large grids, for example
    // 50000 x 50000.
    if (rows < 1 || cols < 1 || grid.size() < static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols)) return;
    const GridBox b = grid_box(rows, cols, region);
    for (int r = 0; r < rows; ++r) {
        int32_t* line = grid.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
        const bool row_inside = r >= b.r0 && r < b.r1;
        for (int c = 0; c < cols; ++c) {
            const bool inside = row_inside && c >= b.c0 && c < b.c1;
            // Keep clears what lies outside the region, so the loops cover the whole grid and not
            // just the box. A region that misses the grid gives an empty box, and keep then clears
            // everything.
            if (mode == kPrepKeep) {
                if (!inside) line[c] = 0;
            } else if (inside && value_hit(line[c], mode, threshold)) {
                line[c] = 0;
            }
        }
    }
}

bool prep_grid_mean(std::span<const int32_t> grid, int rows, int cols, const Region& region, int32_t* offset) {
    if (rows < 1 || cols < 1 || grid.size() < static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols))
        return false;
    const GridBox b = grid_box(rows, cols, region);
    if (b.empty()) return false;
    double sum = 0.0;
    for (int r = b.r0; r < b.r1; ++r)
        for (int c = b.c0; c < b.c1; ++c) sum += grid[static_cast<std::size_t>(r) * cols + c];
    // The empty check above guarantees n is at least 1. Truncation goes toward zero, so a sum of
    // -7 over two values gives -3, not -4.
    const double n = static_cast<double>(b.r1 - b.r0) * static_cast<double>(b.c1 - b.c0);
    *offset = static_cast<int32_t>(std::trunc(sum / n));
    return true;
}

void prep_grid_remove_sign(std::span<int32_t> grid, bool positive) {
    for (int32_t& v : grid)
        if (positive ? v > 0 : v < 0) v = 0;
}

namespace {
void keep_smaller(int32_t& a, int32_t& b) {
    // Both arguments are references and end up equal: -3 and 10 both become -3. On equal
    // magnitudes b wins, so 5 and -5 both become -5.
    if (std::llabs(static_cast<long long>(a)) >= std::llabs(static_cast<long long>(b)))
        a = b;
    else
        b = a;
}
}  // namespace

void prep_symmetrize_cosy_grid(std::span<int32_t> grid, int n) {
    if (n < 1 || grid.size() < static_cast<std::size_t>(n) * static_cast<std::size_t>(n)) return;
    const std::size_t w = static_cast<std::size_t>(n);
    // Walking just the upper triangle visits each mirror pair once and leaves the diagonal alone.
    // The lower-triangle value is passed as b and so decides the sign of a tie.
    for (std::size_t i = 0; i + 1 < w; ++i)
        for (std::size_t j = i + 1; j < w; ++j) keep_smaller(grid[i * w + j], grid[j * w + i]);
}

void prep_symmetrize_jres_grid(std::span<int32_t> grid, int rows, int cols) {
    if (rows < 1 || cols < 1 || grid.size() < static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols)) return;
    const std::size_t w = static_cast<std::size_t>(cols);
    // With 8 rows, i runs over 0, 1 and 2 against rows 7, 6 and 5, and the middle rows 3 and 4
    // stay as they are. Below 4 rows the bound is negative and nothing happens, which is why i is
    // signed.
    for (int i = 0; i <= rows / 2 - 2; ++i) {
        int32_t* a = grid.data() + static_cast<std::size_t>(i) * w;
        int32_t* b = grid.data() + static_cast<std::size_t>(rows - 1 - i) * w;
        for (std::size_t c = 0; c < w; ++c) keep_smaller(a[c], b[c]);
    }
}

// --- operations on the working copy -----------------------------------------------------

void prep_region_operation(ViewerObject* object, int i, const Region* region, int mode, int record) {
    if (object == nullptr || region == nullptr) return;
    const char* keyword = region_keyword(mode);
    if (keyword == nullptr) return;
    PrepData d = region_data(object, i);
    if (d.dim != 0) {
        prep_grid_region(d.values, d.rows, d.cols, *region, mode, data_set_threshold(object, i));
        prep_refresh_data_set(object, i);
    }
    if (record) record_window(object, keyword, *region);
}

void prep_baseline_offset(ViewerObject* object, int i, const Region* region) {
    // Equal columns return before anything is recorded, so the history gets no entry for a click
    // without width.
    if (object == nullptr || region == nullptr || region->first_col == region->last_col) return;
    if (region_kind(object) != 0) {
        PrepData d = region_data(object, i);
        int32_t offset = 0;
        // The region serves only to find the mean, which must be complete before the first value
        // changes; the subtraction below then covers the whole data set.
        if (d.dim == 0 || !prep_grid_mean(d.values, d.rows, d.cols, *region, &offset)) return;
        for (int32_t& v : d.values) v = clamp32(static_cast<int64_t>(v) - offset);
        prep_refresh_data_set(object, i);
    }
    record_window(object, "PREP_BASELINE_SHIFT", *region);
}

int prep_remove_all_sign(ShellRecord* shell, ViewerObject* object, int redraw, int positive, int record) {
    if (object == nullptr || prep_ensure_full_data(object) != 0) return -1;
    prep_backup_data(object, 1);
    const int i = prep_current_index(object);
    const SpectrumHeader* h = object_data_header(object, i);
    PrepData d = prep_working_data(object, i);
    // Compared with the header's dimension instead of region_kind, so this deletion is not tied to
    // the kinds that take region operations.
    if (h == nullptr || d.dim == 0 || d.dim != h->dim_code) return -1;
    prep_grid_remove_sign(d.values, positive != 0);
    if (record) append_command_history(&object->history, positive ? "PREP_REMOVE_ALL_POS" : "PREP_REMOVE_ALL_NEG", "");
    prep_refresh_display(object);
    if (redraw) prep_draw_object(shell, object);
    return 0;
}

int prep_symmetrize_object(ShellRecord* shell, ViewerObject* object, int type, int claim) {
    const int i = prep_current_index(object);
    const SpectrumHeader* h = object_data_header(object, i);
    if (h == nullptr || (object->kind & ~kKindFlag) != kKind2D) return -1;
    // Mirroring about the diagonal needs a square matrix, and d.rows is later passed as its size
    // n. The test comes before the backup, so a refused spectrum leaves the previous backup in
    // place.
    if (type == 1 && h->SI[0] != h->SI[1]) {
        msg_info(kPrepNotSquare);
        return -1;
    }
    if (prep_ensure_full_data(object) != 0) return -1;
    prep_backup_data(object, 1);
    {
        // The optional lets the claim depend on the argument and still last until the end of this
        // block, so it is gone before the redraw.
        std::optional<CommandClaim> state;
        if (claim) {
            state.emplace(shell, kCommandBusy, 0);
            if (!state->claimed()) return -1;
        }
        PrepData d = prep_working_data(object, i);
        if (d.dim != 2) return -1;
        if (type == 1)
            prep_symmetrize_cosy_grid(d.values, d.rows);
        else
            prep_symmetrize_jres_grid(d.values, d.rows, d.cols);
    }
    append_command_history(&object->history, type == 1 ? "PREP_SYMMETRIZE_COSY" : "PREP_SYMMETRIZE_JRES", "");
    prep_refresh_display(object);
    prep_draw_object(shell, object);
    return 0;
}

void prep_symmetrize(ShellRecord* shell, int type) {
    if (ViewerObject* o = prep_check_object(shell, kPrepKinds2D)) prep_symmetrize_object(shell, o, type, 1);
}

// --- the command driver -----------------------------------------------------------------

void prep_region_command(ShellRecord* shell, int mode) {
    ViewerObject* o = prep_check_object(shell, kPrepKinds);
    if (o == nullptr) return;
    const int i = prep_current_index(o);
    SpectrumHeader* h = object_data_header(o, i);
    if (h == nullptr) return;
    Region region{1, h->SI[0], 1, h->SI[1]};
    // kPrepDeleteNoise has the same value, 256, as kPrepWholeSpectrum, so either one takes this
    // branch and no region is dragged.
    if (mode & kPrepWholeSpectrum) {
        mode = kPrepDeleteNoise;
    } else {
        const Region* shown = object_data_region(o, i);
        const GrRect* rect = object_data_rect(o, i);
        if (shown == nullptr || rect == nullptr) return;
        CommandClaim claim(shell, kCommandInteractive, 0);
        if (!claim.claimed()) return;
        region = *shown;
        if (mouse_define_region(h, &region, rect, 1, gr_pixmap_used(0) ? 0 : -1) != 1) return;
    }
    // Reached only with a confirmed region, so a cancelled drag neither replaces the backup nor
    // changes data. The operations called below append their own history entries.
    if (prep_ensure_full_data(o) != 0) return;
    prep_backup_data(o, 1);
    if (mode & kPrepBaseline)
        prep_baseline_offset(o, i, &region);
    else
        prep_region_operation(o, i, &region, mode, 1);
    prep_draw_object(shell, o);
}

void prep_delete_sign_command(ShellRecord* shell, int positive) {
    ViewerObject* o = prep_check_object(shell, kPrepKinds);
    if (o == nullptr) return;
    // The last scope is remembered separately for the two signs, and it is saved only after the
    // user confirms the question.
    const char* key = positive ? "prep_pos_peaks" : "prep_neg_peaks";
    int scope = settings_load_int(key, 0);
    if (ask_apply_region(&scope, positive ? "delete all positive" : "delete all negative") != 1) return;
    settings_save_int(key, scope);
    if (scope == 1)
        prep_region_command(shell, positive ? kPrepDeletePositive : kPrepDeleteNegative);
    else
        prep_remove_all_sign(shell, o, 1, positive, 1);
}
