/*
 * Loads a molecule into a view and holds the small commands that change or report its labels,
 * display values, rectangle and frame plane. A load settles where the file is, fetches it from the
 * SQL store into a temporary file when needed, reads the coordinates, then adds sum formula, bonds
 * and display values and redraws on request. The load has one process-wide replacement hook and
 * several view commands share a table of them; a function with a hook looks there first, before it
 * checks the manager.
 */
#include "chemistry/mol_lib_2.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/mol_lib_3.h"
#include "chemistry/mol_manager.h"
#include "chemistry/mol_view_support.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "vuvod/SQLinterface.h"

namespace {

constexpr std::size_t kMolPathBuffer = 1024;

// Puts the given path back on every way out of a load that replaced it.
struct PathRestore {
    // Must outlive this object, because the destructor writes to it. Until active is set, given is
    // empty and the path is left alone.
    MoMolManager* m;
    std::string given;
    bool active = false;
    ~PathRestore() {
        if (active) m->path = given;
    }
};

// Leaves path and current as they are; the zero count alone makes the queries report no molecule.
void load_failed(MoMolManager* m) {
    m->count = 0;
    m->file_type = kMolFileNone;
}

// The SQL store writes the molecule to "<settings dir>/tmp_mol.mol"; the
// path names that file for the rest of the load. 0, or -1 (message shown).
int fetch_from_store(MoMolManager* m, PathRestore& restore) {
    char tmp[kSessionPathSize];
    if (session_file_path(tmp, sizeof tmp, "tmp_mol.mol") != 0) return -1;
    restore.given = m->path;
    // Set before the path is replaced, so a failing fetch below also gets the given path back.
    restore.active = true;
    m->path = tmp;
    std::string message;
    const SqlOrigin& o = m->sql_origin;
    // The length is bounded by the array, so a name that fills it without a terminating null is
    // still read correctly.
    const std::string key(o.vuvod_name, strnlen(o.vuvod_name, sizeof o.vuvod_name));
    if (sql_get_molfile(m->path.c_str(), key.c_str(), o.index, &message) < 0) {
        msg_info(message.c_str());
        return -1;
    }
    return 0;
}

int read_into(MoMolManager* m) {
    // The reader takes a writable buffer and may put a default name into an empty one, so it gets
    // a copy and the view's path stays unchanged. A path of 1500 characters gets 1501 bytes, a
    // short one 1024.
    std::vector<char> path(std::max(kMolPathBuffer, m->path.size() + 1), '\0');
    str_copy_n(path.data(), m->path, path.size());
    return mol_read_coordinates(m->current, path, 1, m->file_type);
}

// The sum formula and masses of a MOL or SD molecule into entry 0. 0, or -1.
int store_sum_formula(MoMolManager* m) {
    // Other file types count as success and leave the stored formula and masses untouched.
    if (m->file_type != kMolFileMol && m->file_type != kMolFileSd) return 0;
    char file[kMolPathBuffer];
    int record = 0;
    // A result of 0 means the path names no single record, so the whole path is used as the file,
    // with record 0.
    if (sdf_record_ref(m->path.c_str(), file, sizeof file, &record) == 0) {
        str_copy_n(file, m->path, sizeof file);
        record = 0;
    }
    const int code = mol_sum_formula(file, record, m->sum_formula[0], &m->average_mass[0], &m->mono_mass[0], nullptr);
    return code == 0 ? 0 : -1;
}

// The last three values of "view_mol_opt" (marker size, atom display mode,
// depth shading), else 5, 0, 1.
void apply_saved_display_values(Molecule* mol) {
    // The first five values are read only to reach the last three; unless the load returns 0, none
    // of them is used.
    int v[8] = {};
    if (settings_load(kMolViewOptionsKey, "%d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                      &v[6], &v[7]) == 0) {
        mol->marker_size = v[5];
        mol->atom_mode = v[6];
        mol->depth_cue = v[7];
    } else {
        mol->marker_size = 5;
        mol->atom_mode = 0;
        mol->depth_cue = 1;
    }
}

}  // namespace

void mol_manager_set_source(MoMolManager* manager, int file_type, const char* path) {
    if (manager == nullptr) return;
    manager->file_type = file_type;
    manager->path = path != nullptr ? path : "";
}

namespace {

// The table is built on first use and shared by the whole process, so a replacement stays in force
// until another set call puts the old one back.
MolViewCommandRuns& view_command_runs() {
    static MolViewCommandRuns runs;
    return runs;
}

}  // namespace

const MolViewCommandRuns& mol_view_command_runs() { return view_command_runs(); }

MolViewCommandRuns mol_view_command_runs_set(const MolViewCommandRuns& runs) {
    return std::exchange(view_command_runs(), runs);
}

void mol_manager_set_labels(MoMolManager* manager, int mode, int mask) {
    if (const auto run = mol_view_command_runs().set_labels) return run(manager, mode, mask);
    if (manager == nullptr || manager->current == nullptr) return;
    manager->current->label_mode = mode;
    manager->current->label_mask = mask;
}

// Returns 0 when the file is on disk, 1 when it must come from the SQL store, and -1 on failure. A
// database name already set in the origin decides for the store without a look at the disk.
int mol_ensure_local_file(MoMolManager* manager) {
    if (manager == nullptr) return -1;
    if (manager->sql_origin.database_name[0] != '\0') return 1;
    const char* path = manager->path.c_str();
    char file[kMolPathBuffer];
    int record = 0;
    // For a path that names a record, the file holding it is what has to exist; file_exists gives
    // 0 for a file that is there.
    if (sdf_record_ref(path, file, sizeof file, &record) == 1 && file_exists(file) == 0) return 0;
    if (file_exists(path) == 0) return 0;
    return sql_clear_origin(&manager->sql_origin, path) >= 0 ? 1 : -1;
}

namespace {

std::atomic<MolViewerLoadRun> g_mol_viewer_load_run{nullptr};

}  // namespace

MolViewerLoadRun mol_viewer_load_set_run(MolViewerLoadRun run) { return g_mol_viewer_load_run.exchange(run); }

int mol_viewer_load(MoMolManager* manager, int mode, int redraw) {
    if (const MolViewerLoadRun hook = g_mol_viewer_load_run.load()) return hook(manager, mode, redraw);
    if (manager == nullptr) return -1;
    MoMolManager* m = manager;
    mol_view_begin(m);
    const int t = m->file_type;
    // Set ahead of the read; with a file type outside these four the molecule keeps the type it
    // has.
    if (t == kMolTypeProtein || t == kMolTypeNucleic || t == kMolTypeMolFile || t == kMolTypeSdFile)
        m->current->type = t;
    const int where = mol_ensure_local_file(m);
    if (where < 0) {
        load_failed(m);
        return -1;
    }
    // Declared at function level so that the given path comes back at whichever return ends the
    // load.
    PathRestore restore{m, {}, false};
    if (where == 1 && fetch_from_store(m, restore) != 0) return -1;
    const int rc = read_into(m);
    // Only -1 is announced here: a coordinate file that cannot be opened gives -2 and has already
    // been reported by error_io.
    if (rc == -1) msg_info("error while reading coordinate file");
    if (rc < 0) {
        load_failed(m);
        return -1;
    }
    if (store_sum_formula(m) != 0) {
        msg_info("error while calculating sum formula");
        load_failed(m);
        return -1;
    }
    // This needs the temporary name still in m->path. The given path returns only when restore is
    // destroyed, so the finishing steps and the redraw also run under the temporary name.
    if (restore.active) std::remove(m->path.c_str());
    mol_residue_bonds(m->current);
    mol_view_finish(m);
    apply_saved_display_values(m->current);
    if (redraw) mol_viewer_redraw(m);
    return 0;
}

void mol_multi_mode(MoMolManager* manager) {
    if (const auto run = mol_view_command_runs().multi_mode) return run(manager);
    mol_reset_view(manager);
}

void mol_manager_set_view_rect(MoMolManager* manager, const GrRect* rect, int changed) {
    if (const auto run = mol_view_command_runs().set_view_rect) return run(manager, rect, changed);
    if (manager == nullptr) return;
    if (rect != nullptr) manager->view = *rect;
    // Only a negative value switches the slot; 0 and positive values keep it, unlike the marker of
    // mol_manager_set_placement, where any non-zero value counts.
    if (changed < 0) manager->pixmap_slot = -1;
}

void mol_manager_labels(const MoMolManager* manager, int* mode, int* mask) {
    if (const auto run = mol_view_command_runs().labels) return run(manager, mode, mask);
    const Molecule* mol = manager != nullptr ? manager->current : nullptr;
    // Each output is optional, and without a molecule both get 0 rather than keeping old values.
    if (mode) *mode = mol != nullptr ? mol->label_mode : 0;
    if (mask) *mask = mol != nullptr ? mol->label_mask : 0;
}

void mol_manager_display_values(const MoMolManager* manager, int* values) {
    if (const auto run = mol_view_command_runs().display_values) return run(manager, values);
    if (manager == nullptr || manager->current == nullptr || values == nullptr) return;
    values[0] = manager->current->marker_size;
    values[1] = manager->current->atom_mode;
    values[2] = manager->current->depth_cue;
}

void mol_manager_toggle_plane(MoMolManager* manager) {
    if (manager == nullptr || manager->current == nullptr) return;
    // Any non-zero fill counts as shown and goes to 0, so the field holds just 0 or 1 after a
    // toggle.
    manager->current->frame_fill = manager->current->frame_fill != 0 ? 0 : 1;
}

int mol_manager_plane_shown(const MoMolManager* manager) {
    return manager != nullptr && manager->current != nullptr && manager->current->frame_fill != 0 ? 1 : 0;
}

void mol_manager_set_marker_size(MoMolManager* manager, int size) {
    if (manager == nullptr || manager->current == nullptr) return;
    manager->current->marker_size = size;
}
