#include "tools/Viewer_preparation.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
#include "toolkit/unbuilt.h"
#include "display/display_lib.h"
#include "display/mouse_lib.h"
#include "forms/edit_lib_2.h"
#include "peaks/peak_define.h"
#include "toolkit/WButtons.h"
#include "toolkit/WMenu.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_lib.h"
#include "tools/prep_artifacts.h"
#include "tools/prep_auto.h"
#include "tools/prep_batch.h"
#include "tools/prep_history.h"
#include "tools/prep_noise.h"
#include "tools/prep_regions.h"
#include "viewer/model/model_display_read.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_tool_window.h"
#include "vuvod/vuvod_menu.h"
#include "vuvod/vuvod_store.h"
#include "viewer/model/Viewer_history.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_setup_internal.h"
#include "viewer/model/Viewer_manager.h"

// --- working copy -----------------------------------------------------------------------

int prep_current_index(const ViewerObject* o) {
    if (o == nullptr || o->data_set_count < 1) return -1;
    const int i = first_current_data_set(o);
    return i >= 0 && i < o->data_set_count ? i : 0;
}

namespace {

constexpr char kNoMemory2D[] = "Error: not enough memory available\nfull 2D spectrum cannot be loaded";
constexpr char kNoMemory1D[] = "Error: not enough memory available";
// The smoothing parameter of the 1D filter and the factors of the 2D one.
constexpr float kRowFilterLevel = 0.0001f;
constexpr float kListFilterFactor = 0.05f;
constexpr float kPickFilterFactor = 0.001f;

ObjectKind plain_kind(const ViewerObject* o) { return o->kind & ~kKindFlag; }

int current_index(const ViewerObject* o) { return prep_current_index(o); }

template <class D>
D* record_of(ViewerObject* o, int i) {
    if (o == nullptr || i < 0 || i >= kMaxDataSets || i >= o->data_set_count) return nullptr;
    return dynamic_cast<D*>(o->data_sets[i].record.get());
}

std::size_t matrix_cells(const SpectrumHeader& h) {
    if (h.SI[0] < 1 || h.SI[1] < 1) return 0;
    return static_cast<std::size_t>(h.SI[0]) * static_cast<std::size_t>(h.SI[1]);
}

// The whole matrix of a file-backed 2D data set read in one piece into the
// first half of an allocation of twice its size.
int load_full_matrix(DataSet2D* d) {
    const std::size_t cells = matrix_cells(d->header);
    if (cells == 0) return -1;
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
    d->header.reduced_size[0] = d->header.SI[0];
    d->header.reduced_size[1] = d->header.SI[1];
    const std::span<int32_t> first(matrix.data(), cells);
    int result = -1;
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
        if (cells == 0 || d->matrix.size() < cells) return 0;
        morvena_info("Performing line shape analysis..");
        if (list != nullptr && count > 0) {
            result = lineshape_filter_2d(&d->header, d->matrix.data(), cutoff, kListFilterFactor, nullptr, list,
                                         count);
        } else {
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
    DataSet2D* d = record_of<DataSet2D>(object, current_index(object));
    const std::size_t cells = d != nullptr ? matrix_cells(d->header) : 0;
    if (cells == 0 || d->matrix.size() < cells) return;
    const int rows = d->header.SI[0], columns = d->header.SI[1];
    Region r = *region;
    r.first_row = std::max(r.first_row, 1);
    r.last_row = std::min(r.last_row, rows);
    r.first_col = std::max(r.first_col, 1);
    r.last_col = std::min(r.last_col, columns);
    if (r.first_row > r.last_row || r.first_col > r.last_col) return;

    // Every row loses its column's level; columns outside the region have
    // levels of 0 and keep their values, so only the region's are visited.
    int32_t* m = d->matrix.data();
    const ColumnLevels levels = reference_levels(m, columns, r, type);
    for (int row = 0; row < rows; ++row) {
        int32_t* line = m + static_cast<std::size_t>(row) * static_cast<std::size_t>(columns);
        for (int c = r.first_col - 1; c < r.last_col; ++c) {
            const int64_t v = line[c];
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
    std::snprintf(mode, sizeof mode, " %s=%d", "REMOVE_MODE", type);
    arguments += mode;
    append_command_history(&object->history, "PREP_REMOVE_T1", arguments.c_str());
}


// --- the frame of the commands ----------------------------------------------------------

namespace {

bool prep_is_1d_copy_kind(ObjectKind k) {
    return k == kKind1D || k == kKindUv1D || k == kKindHistogram || k == kKindChromatogram;
}

constexpr char kPrepNoCompanion[] =
    "Error: Can't save to spectra base\nFirst spectrum needs to be prepared,\nthen   Save compressed data   must be "
    "executed !";
constexpr char kPrepSingleSpectrum[] =
    "Attention !\nAll data preparation commands only work on single spectra \n(e.g. only to the first of some "
    "overlaid spectra)";

}  // namespace

ViewerObject* prep_check_object(ShellRecord* shell, int kind_mask) {
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return nullptr;
    return check_current_object(state, state->current, kind_mask, kPlaneRuleNo3D, nullptr);
}

PrepData prep_working_data(ViewerObject* object, int i) {
    PrepData out;
    if (object == nullptr || i < 0 || i >= object->data_set_count) return out;
    const ObjectKind kind = plain_kind(object);
    if (kind == kKind2D || kind == kKindUv2D) {
        DataSet2D* d = record_of<DataSet2D>(object, i);
        const std::size_t cells = d != nullptr ? matrix_cells(d->header) : 0;
        if (cells == 0 || d->matrix.size() < cells) return out;
        out.values = std::span<int32_t>(d->matrix.data(), cells);
        out.rows = d->header.SI[0];
        out.cols = d->header.SI[1];
        out.dim = 2;
        return out;
    }
    if (!prep_is_1d_copy_kind(kind) && kind != kKindMs1D) return out;
    int32_t* row = object_data_points(object, i);
    const int n = object_data_point_count(object, i);
    if (row == nullptr || n < 1) return out;
    out.values = std::span<int32_t>(row, static_cast<std::size_t>(n));
    out.rows = 1;
    out.cols = n;
    out.dim = 1;
    return out;
}

void prep_backup_data(ViewerObject* object, int save) {
    const int i = current_index(object);
    if (i < 0) return;
    const ObjectKind kind = plain_kind(object);
    if (kind == kKind2D || kind == kKindUv2D) {
        DataSet2D* d = record_of<DataSet2D>(object, i);
        const std::size_t cells = d != nullptr ? matrix_cells(d->header) : 0;
        if (cells == 0 || d->matrix.size() < 2 * cells) return;
        int32_t* data = d->matrix.data();
        if (save)
            std::copy(data, data + cells, data + cells);
        else
            std::copy(data + cells, data + 2 * cells, data);
    } else if (prep_is_1d_copy_kind(kind)) {
        DataSet1D* d = record_of<DataSet1D>(object, i);
        if (d == nullptr || d->points_2.size() < d->points.size() || d->points.empty()) return;
        if (save)
            std::copy(d->points.begin(), d->points.end(), d->points_2.begin());
        else
            std::copy(d->points_2.begin(), d->points_2.begin() + static_cast<std::ptrdiff_t>(d->points.size()),
                      d->points.begin());
    }
}

void prep_refresh_data_set(ViewerObject* object, int i) {
    if (object == nullptr) return;
    const ObjectKind kind = plain_kind(object);
    if (kind == kKind2D || kind == kKindUv2D) {
        if (DataSet2D* d = record_of<DataSet2D>(object, i); d != nullptr && !d->matrix.empty())
            read_2d_display_data(d);
    } else if (TraceView* t = object_1d_data(object, i)) {
        trace_invalidate(t);
    }
}

void prep_refresh_display(ViewerObject* object) { prep_refresh_data_set(object, current_index(object)); }

void prep_draw_object(ShellRecord* shell, ViewerObject* object) {
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr || object == nullptr) return;
    const int k = object_index(state, object);
    if (k >= 0) draw_object(shell, k);
}

void prep_warn_single_spectrum(const ViewerObject* object) {
    if (object != nullptr && object->data_set_count > 1) msg_info(kPrepSingleSpectrum);
}

int prep_update_compressed(ViewerObject* object, int i, int quiet) {
    if (object == nullptr || i < 0 || i >= object->data_set_count) return -1;
    const ObjectKind kind = plain_kind(object);
    SpectrumHeader* h = object_data_header(object, i);
    if (h == nullptr) return -1;
    if (kind == kKind1D || kind == kKindUv1D || kind == kKindChromatogram || kind == kKindMs1D) {
        const int32_t* row = object_data_points(object, i);
        const int n = object_data_point_count(object, i);
        if (row == nullptr || n < 1) return -1;
        return cpr_compress_file(h, std::span<const int32_t>(row, static_cast<std::size_t>(n))) < 0 ? -1 : 0;
    }
    if (kind == kKind2D) {
        PrepData d = prep_working_data(object, i);
        if (d.dim != 2) return -1;
        return cpr_compress_2d(h, d.values, 1, quiet) < 0 ? -1 : 0;
    }
    return 0;
}

bool prep_compressed_exists(const char* data_file) {
    if (data_file == nullptr || *data_file == '\0') return false;
    std::string name = data_file;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cpr") == 0) name.resize(name.size() - 4);
    const std::string companion = make_companion_name(name, "cpr");
    std::FILE* f = std::fopen(companion.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

int prep_write_history_file(ViewerObject* object, int i) {
    const SpectrumHeader* h = object_data_header(object, i);
    if (h == nullptr) return -1;
    return write_command_history(kPrepHistoryTitle, kPrepHistoryVersion, h->path, &object->history);
}

void prep_undo(ShellRecord* shell) {
    ViewerObject* o = prep_check_object(shell, kPrepKinds);
    if (o == nullptr || has_derived_data_sets(o)) return;
    drop_last_history_entry(&o->history);
    prep_backup_data(o, 0);
    prep_refresh_display(o);
    prep_draw_object(shell, o);
}

void prep_update(ShellRecord* shell) {
    if (ViewerObject* o = prep_check_object(shell, kPrepKinds)) prep_update_compressed(o, current_index(o), 0);
}

void prep_save_to_vuvod(ShellRecord* shell) {
    ViewerObject* o = prep_check_object(shell, kPrepKinds);
    if (o == nullptr) return;
    const int i = current_index(o);
    SpectrumHeader* h = object_data_header(o, i);
    if (h == nullptr) return;
    prep_update_compressed(o, i, 0);
    if (!prep_compressed_exists(h->path)) {
        msg_info(kPrepNoCompanion);
        return;
    }
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    const WriteBackWriters writers = write_back_registered();
    if (o->data_sets[i].peaks_changed && writers.store_peak_list != nullptr) writers.store_peak_list(o, i);
    if (DataSet1D* d = record_of<DataSet1D>(o, i); d != nullptr && d->multiplets_changed) {
        if (writers.write_multiplets != nullptr)
            writers.write_multiplets(h, static_cast<int>(d->multiplets.size()), d->multiplets.data());
        d->multiplets_changed = 0;
    }
    prep_write_history_file(o, i);
    sql_vuvod_update(h);
}

// --- T1-noise command -------------------------------------------------------------------

namespace {
constexpr char kPrepT1ModeKey[] = "prep_t1_mode";
}

void prep_remove_t1_command(ShellRecord* shell) {
    ViewerObject* o = prep_check_object(shell, kPrepKinds2D);
    if (o == nullptr || prep_ensure_full_data(o) != 0) return;
    prep_backup_data(o, 1);
    const int i = current_index(o);
    SpectrumHeader* h = object_data_header(o, i);
    const Region* shown = object_data_region(o, i);
    const GrRect* rect = object_data_rect(o, i);
    if (h == nullptr || shown == nullptr || rect == nullptr) return;
    CommandClaim claim(shell, kCommandInteractive, 0);
    if (!claim.claimed()) return;
    Region region = *shown;
    if (mouse_define_region(h, &region, rect, 1, gr_pixmap_used(0) ? 0 : -1) != 1) return;
    int type = settings_load_int(kPrepT1ModeKey, 0);
    const int ok = ask_meanrow_type(&type);
    claim.release();
    if (ok != 1) return;
    settings_save_int(kPrepT1ModeKey, type);
    prep_remove_t1_noise(o, &region, type);
    prep_refresh_display(o);
    prep_draw_object(shell, o);
}

// --- the tool window ----------------------------------------------------------------------

namespace {
ShellRecord* prep_shell(void* client) { return static_cast<ShellRecord*>(client); }
}  // namespace

void prep_repeat_history_cb(plat::Window, void* shell, void*) { prep_repeat_history(prep_shell(shell)); }
void prep_batch_cb(plat::Window, void* shell, void*) { prep_batch(prep_shell(shell)); }
void prep_define_noise_cb(plat::Window, void* shell, void*) { prep_define_noise_command(prep_shell(shell)); }
void prep_lineshape_cb(plat::Window, void* shell, void*) { prep_lineshape_command(prep_shell(shell)); }
void prep_keep_area_cb(plat::Window, void* shell, void*) { prep_region_command(prep_shell(shell), kPrepKeep); }
void prep_delete_area_cb(plat::Window, void* shell, void*) { prep_region_command(prep_shell(shell), kPrepDelete); }
void prep_delete_positive_cb(plat::Window, void* shell, void*) { prep_delete_sign_command(prep_shell(shell), 1); }
void prep_delete_negative_cb(plat::Window, void* shell, void*) { prep_delete_sign_command(prep_shell(shell), 0); }
void prep_baseline_cb(plat::Window, void* shell, void*) { prep_region_command(prep_shell(shell), kPrepBaseline); }
void prep_remove_artifacts_cb(plat::Window, void* shell, void*) { prep_remove_artifacts(prep_shell(shell)); }
void prep_remove_t1_cb(plat::Window, void* shell, void*) { prep_remove_t1_command(prep_shell(shell)); }
void prep_symmetrize_cosy_cb(plat::Window, void* shell, void*) { prep_symmetrize(prep_shell(shell), 1); }
void prep_symmetrize_jres_cb(plat::Window, void* shell, void*) { prep_symmetrize(prep_shell(shell), 2); }
void prep_undo_cb(plat::Window, void* shell, void*) { prep_undo(prep_shell(shell)); }
void prep_update_cb(plat::Window, void* shell, void*) { prep_update(prep_shell(shell)); }
void prep_save_to_vuvod_cb(plat::Window, void* shell, void*) { prep_save_to_vuvod(prep_shell(shell)); }
void prep_auto_prepare_save_cb(plat::Window, void* shell, void*) { prep_auto_prepare_save(prep_shell(shell)); }

namespace {

constexpr int kPrepButtonFlags = 0x401;
constexpr char kHelpRepeat[] = " read history file and repeat preparation";
constexpr char kHelpBatch[] = " read history file and repeat preparation for a set of spectra";
constexpr char kHelpNoise[] = " define noise level used by the line shape analysis command";
constexpr char kHelpShape[] = " perform line shape analysis to separate peaks from noise";
constexpr char kHelpKeep[] = " keep all data points in a region, delete everything else";
constexpr char kHelpDelete[] = " delete all data points in a region";
constexpr char kHelpDelPos[] = " delete all positive data points in a region";
constexpr char kHelpDelNeg[] = " delete all negative data points in a region";
constexpr char kHelpBaseline[] = " correct baseline offset in 1D spectra";
constexpr char kHelpArtifacts[] = " remove artifacts by various special techniques";
constexpr char kHelpT1[] = " remove T1-noise in 2D spectra by mean row subtraction";
constexpr char kHelpCosy[] = " symmetrize a 2D COSY spectrum (quadratic spectrum required)";
constexpr char kHelpJres[] = " symmetrize a 2D J-resolved spectrum ";
constexpr char kHelpUndo[] = " undo the latest data manipulation";
constexpr char kHelpUpdate[] = " update the compressed spectrum to disk (not changing original spectrum)";
constexpr char kHelpSave[] = " write the compressed spectrum into an existing spectra base";
constexpr char kHelpAuto[] = " combine simple preparation and storage into spectra base";

const ToolButton kPrepButtons[] = {
    {"repeat", 34, kPrepButtonFlags, kHelpRepeat, prep_repeat_history_cb},
    {"", -1, 0, nullptr, nullptr},
    {"noise", 55, kPrepButtonFlags, kHelpNoise, prep_define_noise_cb},
    {"shape", 56, kPrepButtonFlags, kHelpShape, prep_lineshape_cb},
    {"", -1, 0, nullptr, nullptr},
    {"keep", 57, kPrepButtonFlags, kHelpKeep, prep_keep_area_cb},
    {"delete", 58, kPrepButtonFlags, kHelpDelete, prep_delete_area_cb},
    {"del +", 59, kPrepButtonFlags, kHelpDelPos, prep_delete_positive_cb},
    {"del -", 60, kPrepButtonFlags, kHelpDelNeg, prep_delete_negative_cb},
    {"", -1, 0, nullptr, nullptr},
    {"baseline", 133, kPrepButtonFlags, kHelpBaseline, prep_baseline_cb},
    {"artifacts", 134, kPrepButtonFlags, kHelpArtifacts, prep_remove_artifacts_cb},
    {"", -1, 0, nullptr, nullptr},
    {"T1", 61, kPrepButtonFlags, kHelpT1, prep_remove_t1_cb},
    {"sym COSY", 62, kPrepButtonFlags, kHelpCosy, prep_symmetrize_cosy_cb},
    {"sym Jres", 63, kPrepButtonFlags, kHelpJres, prep_symmetrize_jres_cb},
    {"", -1, 0, nullptr, nullptr},
    {"undo", 64, kPrepButtonFlags, kHelpUndo, prep_undo_cb},
    {"update", 65, kPrepButtonFlags, kHelpUpdate, prep_update_cb},
    {"VUVOD", 66, kPrepButtonFlags, kHelpSave, prep_save_to_vuvod_cb},
    {"", -1, 0, nullptr, nullptr},
    {"Autoprep", 123, kPrepButtonFlags, kHelpAuto, prep_auto_prepare_save_cb},
    {nullptr, 0, 0, nullptr, nullptr},
};

const int kPrepMenuIds[] = {1, 4, 8, 16, 0x2000, 0x100000, 0x40, 0};
const int kPrepFileMenu[] = {4, 8, 1, 0x10000, 0x200, 1, 0x1000, 1, 0x2000, 0x4000, 1, 0x8000, 0};
const char* const kPrepAcceptedFiles[] = {"1r", "2rr", ".hist", nullptr};

}  // namespace

const ToolButton* preparation_tool_buttons(void) { return kPrepButtons; }

MenuEntry* preparation_menu(void) {
    static MenuEntry entries[] = {
        menu_command("Repeat from history", 'h', prep_repeat_history_cb, kHelpRepeat),
        menu_command("Batch processing", 'B', prep_batch_cb, kHelpBatch),
        menu_separator(),
        menu_command("Define noise level", 'n', prep_define_noise_cb, kHelpNoise),
        menu_command("Line shape analysis", 'L', prep_lineshape_cb, kHelpShape),
        menu_command("Keep area", 'K', prep_keep_area_cb, kHelpKeep),
        menu_command("Delete area", 'D', prep_delete_area_cb, kHelpDelete),
        menu_command("Delete positive", 'p', prep_delete_positive_cb, kHelpDelPos),
        menu_command("Delete negative", 'g', prep_delete_negative_cb, kHelpDelNeg),
        menu_command("Correct baseline offset", 'B', prep_baseline_cb, kHelpBaseline),
        menu_command("Remove artifacts", 'a', prep_remove_artifacts_cb, kHelpArtifacts),
        menu_separator(),
        menu_command("Remove T1-noise (2D)", 'T', prep_remove_t1_cb, kHelpT1),
        menu_command("Symmetrize (2D COSY)", 'C', prep_symmetrize_cosy_cb, kHelpCosy),
        menu_command("Symmetrize (2D JRES)", 'J', prep_symmetrize_jres_cb, kHelpJres),
        menu_command("Undo", 'U', prep_undo_cb, kHelpUndo),
        menu_separator(),
        menu_command("Update", 'p', prep_update_cb, kHelpUpdate),
        menu_command("Save to spectra base", 'S', prep_save_to_vuvod_cb, kHelpSave),
        menu_command("Auto prepare + save", 'A', prep_auto_prepare_save_cb, kHelpAuto),
        MenuEntry{},  // separator and the spectra-bases cascade when that menu exists
        MenuEntry{},
        MenuEntry{},
    };
    static bool built = false;
    if (!built) {
        built = true;
        if (MenuEntry* bases = vuvod_spectra_bases_menu()) {
            constexpr std::size_t kTail = std::size(entries) - 3;
            entries[kTail] = menu_separator();
            entries[kTail + 1] = menu_command("Spectra bases", 'S', nullptr);
            entries[kTail + 1].submenu = bases;
        }
    }
    return entries;
}

int prep_start_tool(int argc, char** argv) {
    if (tool_window_services().start == nullptr) return start_not_available_in_build("prep_start_tool");
    // The start line keeps the tool's option: the window's start loads every
    // name after it.
    std::vector<char*> words(argv, argv + (argv != nullptr ? argc : 0));
    const int count = static_cast<int>(words.size());
    words.push_back(nullptr);
    return tool_window_start(count, words.data(), kPrepMenuIds, kPrepFileMenu, kPrepButtons, 38, 38,
                             "preparation_button_config", kPrepAcceptedFiles, nullptr, nullptr, "Preparation",
                             "preparation_viewer_config", "preparation_pattern_config");
}
