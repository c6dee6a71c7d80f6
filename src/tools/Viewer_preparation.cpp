/*
 * Runs the preparation commands on the current data set of a viewer window and starts the tool
 * window that offers them. The T1 command shows the working order: check the object, copy its
 * values to a backup, change them in place, refresh the display data, redraw. Undo copies that
 * backup back and drops the latest history entry. Saving first writes the compressed companion
 * file, then peak list, multiplets and history, and finally updates the spectra base. Menu and
 * toolbar share one set of callbacks, which turn the client pointer into the shell and call the
 * command.
 */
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

using prep_detail::current_index;
using prep_detail::matrix_cells;
using prep_detail::plain_kind;
using prep_detail::record_of;

// --- the frame of the commands ----------------------------------------------------------

namespace {

// The 1D kinds whose values prep_backup_data copies between points and points_2. kKindMs1D is left
// out on purpose of the test: prep_working_data has to add it by hand, and a backup or restore of
// such an object does nothing.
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

// Gives the current object of the shell's window if its kind is in kind_mask, or null. Callers
// take null as the end of the command and return without a message of their own.
ViewerObject* prep_check_object(ShellRecord* shell, int kind_mask) {
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return nullptr;
    return check_current_object(state, state->current, kind_mask, kPlaneRuleNo3D, nullptr);
}

// Returns a view of the live values, not a copy: writing through the span changes the spectrum,
// and the span is good only while the underlying vector is not resized. On a bad index, an
// unsuitable kind or missing data the default PrepData comes back, so callers test dim or the span
// before use.
PrepData prep_working_data(ViewerObject* object, int i) {
    PrepData out;
    if (object == nullptr || i < 0 || i >= object->data_set_count) return out;
    const ObjectKind kind = plain_kind(object);
    if (kind == kKind2D || kind == kKindUv2D) {
        DataSet2D* d = record_of<DataSet2D>(object, i);
        const std::size_t cells = d != nullptr ? matrix_cells(d->header) : 0;
        // The matrix may be longer than cells because the backup sits behind the working values.
        // The span therefore covers just the first cells values; taking the whole vector would mix
        // the backup into the calculation.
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
    // A 1D data set is presented as one row, so code that loops over rows and cols can treat both
    // cases alike: 32768 points give rows 1 and cols 32768.
    out.rows = 1;
    out.cols = n;
    out.dim = 1;
    return out;
}

// Copies the current data set's values to its backup (save non-zero) or back again (save 0). There
// is a single level, overwritten by each save, so a command must save before it changes the first
// value. Without room for a backup the function returns silently and the data stay as they are.
void prep_backup_data(ViewerObject* object, int save) {
    const int i = current_index(object);
    if (i < 0) return;
    const ObjectKind kind = plain_kind(object);
    if (kind == kKind2D || kind == kKindUv2D) {
        DataSet2D* d = record_of<DataSet2D>(object, i);
        const std::size_t cells = d != nullptr ? matrix_cells(d->header) : 0;
        // The 2D backup is the second half of the same vector. With 4 cells, values 0 to 3 are the
        // working data and 4 to 7 the backup, so at least 8 values are needed before either copy
        // is allowed.
        if (cells == 0 || d->matrix.size() < 2 * cells) return;
        int32_t* data = d->matrix.data();
        if (save)
            std::copy(data, data + cells, data + cells);
        else
            std::copy(data + cells, data + 2 * cells, data);
    } else if (prep_is_1d_copy_kind(kind)) {
        DataSet1D* d = record_of<DataSet1D>(object, i);
        // points_2 may be longer than points. Both directions copy points.size() values, so the
        // length of neither vector changes.
        if (d == nullptr || d->points_2.size() < d->points.size() || d->points.empty()) return;
        if (save)
            std::copy(d->points.begin(), d->points.end(), d->points_2.begin());
        else
            std::copy(d->points_2.begin(), d->points_2.begin() + static_cast<std::ptrdiff_t>(d->points.size()),
                      d->points.begin());
    }
}

// Brings what is drawn back in step with changed values: 2D display data are read again from the
// matrix, a 1D trace is only marked invalid. It draws nothing itself, so it belongs between the
// change of the values and prep_draw_object.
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

// Drawing goes by index, so the object is first looked up in the window's state. An object that is
// not in that state is skipped.
void prep_draw_object(ShellRecord* shell, ViewerObject* object) {
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr || object == nullptr) return;
    const int k = object_index(state, object);
    if (k >= 0) draw_object(shell, k);
}

// Informs only and returns nothing; the calling command goes on after the message when several
// spectra are overlaid.
void prep_warn_single_spectrum(const ViewerObject* object) {
    if (object != nullptr && object->data_set_count > 1) msg_info(kPrepSingleSpectrum);
}

// Writes the compressed form of data set i from the values in memory, so it includes preparation
// steps not stored elsewhere. Returns -1 for a bad index, missing header or data, or a negative
// result of the compressor, otherwise 0. The quiet argument matters for kKind2D alone.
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
    // Kinds without a compressed form here, such as kKindUv2D and kKindHistogram, count as success
    // although no file is written. A caller that needs the file has to ask prep_compressed_exists.
    return 0;
}

// Tells whether the companion can be opened for reading, so a file without read permission counts
// as missing. An empty or null name gives false.
bool prep_compressed_exists(const char* data_file) {
    if (data_file == nullptr || *data_file == '\0') return false;
    std::string name = data_file;
    // The name may already be that of the companion. Cutting the suffix first makes "data/1r.cpr"
    // and "data/1r" lead to the same companion name; a name of just ".cpr" is left whole, since
    // nothing would remain.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cpr") == 0) name.resize(name.size() - 4);
    const std::string companion = make_companion_name(name, "cpr");
    std::FILE* f = std::fopen(companion.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// The history belongs to the object, not to one data set: index i only selects the header whose
// path decides where the file goes.
int prep_write_history_file(ViewerObject* object, int i) {
    const SpectrumHeader* h = object_data_header(object, i);
    if (h == nullptr) return -1;
    return write_command_history(kPrepHistoryTitle, kPrepHistoryVersion, h->path, &object->history);
}

// Takes back the latest change. The history entry is dropped together with the values, because a
// history that still listed the step would repeat it later. Objects with derived data sets are
// refused before anything is touched.
void prep_undo(ShellRecord* shell) {
    ViewerObject* o = prep_check_object(shell, kPrepKinds);
    if (o == nullptr || has_derived_data_sets(o)) return;
    drop_last_history_entry(&o->history);
    prep_backup_data(o, 0);
    prep_refresh_display(o);
    prep_draw_object(shell, o);
}

// Writes the compressed file of the current data set alone, leaving peak list, history and spectra
// base untouched.
void prep_update(ShellRecord* shell) {
    if (ViewerObject* o = prep_check_object(shell, kPrepKinds)) prep_update_compressed(o, current_index(o), 0);
}

// Stores the current data set and everything that goes with it, then updates its entry in the
// spectra base. The steps run from the files to the base, and the compressed companion is the
// condition for all that follow it.
void prep_save_to_vuvod(ShellRecord* shell) {
    ViewerObject* o = prep_check_object(shell, kPrepKinds);
    if (o == nullptr) return;
    const int i = current_index(o);
    SpectrumHeader* h = object_data_header(o, i);
    if (h == nullptr) return;
    prep_update_compressed(o, i, 0);
    // The test looks at the disk instead of the return value above, since prep_update_compressed
    // also returns 0 for kinds it does not write.
    if (!prep_compressed_exists(h->path)) {
        msg_info(kPrepNoCompanion);
        return;
    }
    // Claimed only after the compressed file is written: if the claim fails, that file remains,
    // but peak list, multiplets, history and base are not updated.
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    // The writers are registered from elsewhere and either pointer may be null, hence the separate
    // test before each call.
    const WriteBackWriters writers = write_back_registered();
    if (o->data_sets[i].peaks_changed && writers.store_peak_list != nullptr) writers.store_peak_list(o, i);
    if (DataSet1D* d = record_of<DataSet1D>(o, i); d != nullptr && d->multiplets_changed) {
        if (writers.write_multiplets != nullptr)
            writers.write_multiplets(h, static_cast<int>(d->multiplets.size()), d->multiplets.data());
        d->multiplets_changed = 0;
    }
    prep_write_history_file(o, i);
    // Comes last so that the peak list, multiplets and history have been handled before the base
    // is updated from this header.
    sql_vuvod_update(h);
}

// --- T1-noise command -------------------------------------------------------------------

namespace {
// Keeps the mean row type chosen last, so that the next dialog starts with it; 0 is used when
// nothing is stored.
constexpr char kPrepT1ModeKey[] = "prep_t1_mode";
}

// Lets the user draw a region and choose a mean row type, then removes T1 noise with both. The
// full data must be loaded before the backup is taken, as the backup copies whatever the matrix
// holds at that moment. Cancelling the region or the dialog leaves the values unchanged.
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
    // Works on a copy, so drawing with the mouse does not alter the region the window is showing.
    Region region = *shown;
    if (mouse_define_region(h, &region, rect, 1, gr_pixmap_used(0) ? 0 : -1) != 1) return;
    int type = settings_load_int(kPrepT1ModeKey, 0);
    const int ok = ask_meanrow_type(&type);
    // Released once the dialog is closed, whether confirmed or cancelled, since the rest needs no
    // input from the user. The type is stored only after a confirmed dialog.
    claim.release();
    if (ok != 1) return;
    settings_save_int(kPrepT1ModeKey, type);
    prep_remove_t1_noise(o, &region, type);
    prep_refresh_display(o);
    prep_draw_object(shell, o);
}

// --- the tool window ----------------------------------------------------------------------

namespace {
// The cast is unchecked: whoever registers these callbacks must pass a ShellRecord pointer as
// client data.
ShellRecord* prep_shell(void* client) { return static_cast<ShellRecord*>(client); }
}  // namespace

// These adapters give the commands the signature that menu entries and tool buttons expect. The
// window and the last argument are not used; commands that share a function differ only in the
// constant passed.
void prep_repeat_history_cb(plat::Window, void* shell, void*) { prep_repeat_history(prep_shell(shell)); }
void prep_batch_cb(plat::Window, void* shell, void*) { prep_batch(prep_shell(shell)); }
void prep_define_noise_cb(plat::Window, void* shell, void*) { prep_define_noise_command(prep_shell(shell)); }
void prep_lineshape_cb(plat::Window, void* shell, void*) { prep_lineshape_command(prep_shell(shell)); }
void prep_keep_area_cb(plat::Window, void* shell, void*) { prep_region_command(prep_shell(shell), kPrepKeep); }
void prep_delete_area_cb(plat::Window, void* shell, void*) { prep_region_command(prep_shell(shell), kPrepDelete); }
// The second argument picks the sign to delete: 1 for positive values, 0 for negative ones.
void prep_delete_positive_cb(plat::Window, void* shell, void*) { prep_delete_sign_command(prep_shell(shell), 1); }
void prep_delete_negative_cb(plat::Window, void* shell, void*) { prep_delete_sign_command(prep_shell(shell), 0); }
void prep_baseline_cb(plat::Window, void* shell, void*) { prep_region_command(prep_shell(shell), kPrepBaseline); }
void prep_remove_artifacts_cb(plat::Window, void* shell, void*) { prep_remove_artifacts(prep_shell(shell)); }
void prep_remove_t1_cb(plat::Window, void* shell, void*) { prep_remove_t1_command(prep_shell(shell)); }
// The second argument picks the symmetry: 1 for COSY, 2 for J-resolved.
void prep_symmetrize_cosy_cb(plat::Window, void* shell, void*) { prep_symmetrize(prep_shell(shell), 1); }
void prep_symmetrize_jres_cb(plat::Window, void* shell, void*) { prep_symmetrize(prep_shell(shell), 2); }
void prep_undo_cb(plat::Window, void* shell, void*) { prep_undo(prep_shell(shell)); }
void prep_update_cb(plat::Window, void* shell, void*) { prep_update(prep_shell(shell)); }
void prep_save_to_vuvod_cb(plat::Window, void* shell, void*) { prep_save_to_vuvod(prep_shell(shell)); }
void prep_auto_prepare_save_cb(plat::Window, void* shell, void*) { prep_auto_prepare_save(prep_shell(shell)); }

namespace {

constexpr int kPrepButtonFlags = 0x401;
// The help texts are named constants because menu and toolbar show the same ones; only the batch
// text is used by the menu alone.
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

// The toolbar from left to right. A record with an empty label and -1 separates groups and has no
// callback; the null label ends the table, so new buttons go before it. Batch processing is
// offered in the menu only.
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

// Both id lists end with 0 and the list of accepted names with a null pointer. The arrays are
// passed without a length, so these end marks must stay last.
const int kPrepMenuIds[] = {1, 4, 8, 16, 0x2000, 0x100000, 0x40, 0};
const int kPrepFileMenu[] = {4, 8, 1, 0x10000, 0x200, 1, 0x1000, 1, 0x2000, 0x4000, 1, 0x8000, 0};
const char* const kPrepAcceptedFiles[] = {"1r", "2rr", ".hist", nullptr};

}  // namespace

const ToolButton* preparation_tool_buttons(void) { return kPrepButtons; }

// Returns the same static array on every call, so the caller must not free it, and a change made
// to an entry is seen by everyone who holds the pointer.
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
        // Set before the lookup, so the spectra-bases menu is asked for once. If it is null at
        // that first call, the cascade stays out of this menu for the rest of the run.
        built = true;
        if (MenuEntry* bases = vuvod_spectra_bases_menu()) {
            // The three empty records at the end are the reserve. With 23 entries kTail is 20:
            // slot 20 takes the separator, 21 the cascade, and 22 stays empty as the end mark.
            // Without the cascade, slot 20 already ends the menu. Entries added above shift this
            // by themselves, as long as three empty records remain last.
            constexpr std::size_t kTail = std::size(entries) - 3;
            entries[kTail] = menu_separator();
            // No callback is needed, as the entry only opens the submenu attached in the next
            // step.
            entries[kTail + 1] = menu_command("Spectra bases", 'S', nullptr);
            entries[kTail + 1].submenu = bases;
        }
    }
    return entries;
}

// Starts the preparation window and returns the result of the window start. If no start service is
// registered, it reports the tool as not available and returns that result instead.
int prep_start_tool(int argc, char** argv) {
    if (tool_window_services().start == nullptr) return start_not_available_in_build("prep_start_tool");
    // The start line keeps the tool's option: the window's start loads every
    // name after it.
    std::vector<char*> words(argv, argv + (argv != nullptr ? argc : 0));
    // Counted before the null pointer is added, so that the count matches the usual argc: three
    // arguments give count 3 and four elements, the last one null. A null argv gives count 0 and
    // just the end mark.
    const int count = static_cast<int>(words.size());
    words.push_back(nullptr);
    // The pointer array lives in words and is gone when this function returns; the texts it points
    // to are still those of argv.
    return tool_window_start(count, words.data(), kPrepMenuIds, kPrepFileMenu, kPrepButtons, 38, 38,
                             "preparation_button_config", kPrepAcceptedFiles, nullptr, nullptr, "Preparation",
                             "preparation_viewer_config", "preparation_pattern_config");
}
