/*
 * Runs the File-menu commands. Most handlers bracket their work with begin_command and
 * end_command, return at once when the command is refused, and redraw at the end; loading goes
 * through load_objects, mostly by way of load_one. Collecting and taking apart do not move data
 * between objects: they note each data set's path and shown scan and load it again from disk. The
 * input mode of the viewer state decides whether a load makes a new object or adds to one, so it
 * is changed for the reload and then restored.
 */
#include "viewer/Viewer_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/io_ms.h"
#include "forms/edit_lib_1.h"
#include "toolkit/CommonShell.h"
#include "toolkit/WFileSelect.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_menu.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_panel.h"
#include "viewer/Viewer_window.h"
#include "vuvod/vuvod_reg.h"

namespace {

constexpr int kSpectrumKinds = 0x3e7e;
constexpr int kMaxCollectNames = 256;

ShellRecord* shell_of(void* window) { return static_cast<ShellRecord*>(window); }

// A window without a viewer state of its own works on the root viewer's state. The root itself
// must exist, as it is used without a test.
ViewerState* state_for(ShellRecord* shell) {
    if (ViewerState* s = shell_viewer_state(shell)) return s;
    return get_viewer_root()->state.get();
}

// Masking the flag lets two objects that differ only in it compare as the same kind. A null object
// gives 0, which fails every kind test on single bits.
int file_plain_kind(const ViewerObject* o) { return o ? (o->kind & ~kKindFlag) : 0; }

// Loads one name (null: through the loader's selection) into the window.
void load_one(ShellRecord* window, const char* name, int select_flags, int data_kind, int dim_mask, int origin,
              const MsScanRef* scan) {
    // load_objects takes writable names, so the text is copied; the copy lives until the call
    // returns.
    std::string copy = name ? name : "";
    char* names[2] = {name ? copy.data() : nullptr, nullptr};
    load_objects(name ? names : nullptr, name ? 1 : 0, nullptr, select_flags, data_kind, dim_mask, origin, 1, window,
                 scan, nullptr);
}

// The loader-based File items: guarded load through the selection, redraw.
void loader_item(void* window, int select_flags, int data_kind, int dim_mask) {
    ShellRecord* shell = shell_of(window);
    if (!begin_command(shell, kCommandBusy, 0)) return;
    load_one(shell, nullptr, select_flags, data_kind, dim_mask, 1, nullptr);
    end_command(shell);
    redraw_viewer(nullptr, shell, nullptr);
}

// The file-type filter of "Open": the first two pairs always, the others
// when their pattern text ends with an entry of the accepted-file list.
std::string open_filter(const ViewerState* s) {
    static const char* const kPairs[][2] = {
        {"all", "*.*"},
        {"NMR spectra", "1r;2rr;3rrr;*.ft2;*.tsv"},
        {"MS spectra", "*.xml;*.ascii;*.cdf"},
        {"UV spectra", "*.u2"},
        {"Molecules", "*.pdb;*.mol;*.xplor;*.sdf"},
        {"Histogram", "*.histogram"},
        {"Chromatogram", "*.unt"},
        {"ZOR Chrom.", "*.ctx"},
        {"CPR", "*.cpr"},
        {"KWEL protocol", "*.hist"},
        {"DRAMIN index", "*.hdx"},
    };
    // Without a state or an accepted-file list only the first two pairs are offered.
    const auto* accepted = static_cast<const char* const*>(s ? s->accepted_files : nullptr);
    std::string filter;
    int k = 0;
    for (const auto& pair : kPairs) {
        // name_matches_list gives 0 for a match. The counter advances for each pair, also for
        // those left out.
        const bool offered = k++ < 2 || (accepted != nullptr && name_matches_list(pair[1], accepted, 1) == 0);
        if (!offered) continue;
        // Label and pattern each end with a zero, and one more zero closes the list, as in
        // "all\0*.*\0\0". The text therefore has to be passed on by data(); treated as a C string
        // it would end after the first label.
        filter.append(pair[0]).push_back('\0');
        filter.append(pair[1]).push_back('\0');
    }
    filter.push_back('\0');
    return filter;
}

}  // namespace

int object_in_memory_only(ViewerObject* o) {
    if (o == nullptr) return 0;
    // The count is bounded by the size limit of the data set table before it is used as an index.
    const int n = std::min(o->data_set_count, kMaxDataSets);
    for (int i = 0; i < n; ++i) {
        const int origin = o->data_sets[i].origin;
        // One such data set is enough to make the whole object count as memory only.
        if (origin & (kOriginDerived | kOriginSoapClient | kOriginSoapServer | kOriginExternal)) return 1;
    }
    return 0;
}

// --- pick lists ---------------------------------------------------------------------------

void pick_object_line(ViewerState* s, int k, char* out, int size) {
    if (out == nullptr || size <= 0) return;
    // Set first, so that a bad index or a missing object leaves an empty line rather than old
    // text.
    out[0] = '\0';
    if (s == nullptr || k < 0 || k >= s->object_count || !s->objects[k]) return;
    ViewerObject* o = s->objects[k].get();
    char kind[kKindNameSize] = {};
    object_kind_name(o, kind, sizeof kind);
    const char* label = o->data_set_count > 0 ? data_set_label(o, 0) : "";
    std::string line;
    char number[16];
    // The number shown counts from 1 and is padded to four characters, so k 0 gives "1   ".
    std::snprintf(number, sizeof number, "%-4d", k + 1);
    line += number;
    // The blank alternatives here and in the next line are as long as the texts they replace,
    // which keeps the columns of the list aligned.
    line += o->visible ? " visible " : "         ";
    line += o == s->current ? " ---> " : "      ";
    line += kind;
    line += label ? label : "";
    // The parent's label is added only when the parent is found; otherwise the line ends with the
    // object's own label.
    if (o->attached_marker != 0)
        if (ViewerObject* parent = parent_of_attached(s, o)) {
            const char* other = parent->data_set_count > 0 ? data_set_label(parent, 0) : "";
            line += "(attached to ";
            line += other ? other : "";
            line += ")";
        }
    // A line longer than the caller's buffer is cut, and still ends with a zero.
    std::snprintf(out, static_cast<std::size_t>(size), "%s", line.c_str());
}

// Object k of the state belongs to flags[k + 1]; entry 0 is unused. Too small a flags span gives
// 0, which callers treat as a cancel. With no objects the result is 1 and no flag is set, so
// callers must not take 1 to mean that something was picked.
int pick_objects(ViewerState* s, std::span<int> flags, const char* title, int as_form) {
    std::fill(flags.begin(), flags.end(), 0);
    if (s == nullptr || flags.size() < static_cast<std::size_t>(s->object_count) + 1) return 0;
    if (s->object_count <= 1) {
        if (s->object_count == 1) flags[1] = 1;
        return 1;
    }
    std::vector<std::string> lines(static_cast<std::size_t>(s->object_count) + 1);
    std::size_t longest = 0;
    for (int k = 0; k < s->object_count; ++k) {
        char buffer[512];
        pick_object_line(s, k, buffer, sizeof buffer);
        lines[k + 1] = buffer;
        longest = std::max(longest, lines[k + 1].size());
    }
    // Under a caller's title the lines are padded with blanks to the longest one; with the default
    // title they keep their own lengths.
    if (title != nullptr)
        for (std::size_t k = 1; k < lines.size(); ++k) lines[k].resize(longest, ' ');
    std::vector<const char*> items;
    // The items point into lines, which must not change from here until the selection returns.
    for (const std::string& line : lines) items.push_back(line.c_str());
    items.push_back(nullptr);
    const int chosen = select_items(title ? title : "loaded objects", items.data(), flags.data(), s->object_count,
                                    as_form ? kSelectCheckBoxes : kSelectSeveral);
    return chosen > 0 ? 1 : 0;
}

// --- recent files -------------------------------------------------------------------------

int write_recent_files(const ViewerState* s) {
    if (s == nullptr) return -1;
    const int count = std::clamp(s->recent_count, 0, kRecentFiles);
    std::string line = std::to_string(count);
    // Every slot is written, also the empty ones, so the number of fields does not depend on the
    // count. Names a and b followed by empty slots give a line starting "2|a|b|".
    for (int k = 0; k < kRecentFiles; ++k) {
        line += '|';
        // The length is bounded, so an entry that fills its whole slot without a zero is not read
        // past its end.
        line.append(s->recent_files[k], strnlen(s->recent_files[k], kRecentFileSize));
    }
    line += '\n';
    return session_file_write_text("viewer_last_files", line.c_str());
}

// --- close, collect, take apart ---------------------------------------------------------------

namespace {

// The checks of "Collect" on the picked objects; false after the message.
bool collectable(ViewerState* s, std::span<const int> flags) {
    // -1 means that no picked object has been seen yet; the first one sets the kind the others
    // must match.
    int kind = -1;
    for (int k = 0; k < s->object_count; ++k) {
        if (!flags[k + 1]) continue;
        const ViewerObject* o = s->objects[k].get();
        // Tested before the kinds are compared, so a pick of molecules alone is refused too.
        if (file_plain_kind(o) & kKindMolecule) {
            msg_info("Sorry, molecules cannot yet be collected,\nplease select again");
            return false;
        }
        if (kind >= 0 && file_plain_kind(o) != kind) {
            msg_info("Only spectra of the same type can be collected,\nplease select again");
            return false;
        }
        kind = file_plain_kind(o);
    }
    // Collecting reloads the data from disk: data held only in memory would be lost.
    for (int k = 0; k < s->object_count; ++k)
        if (flags[k + 1] && object_in_memory_only(s->objects[k].get())) {
            msg_temporary_object();
            return false;
        }
    return true;
}

// A data set to load again: its header path and, for an MS spectrum, the
// scan it shows (-1 none).
struct ReloadName {
    std::string path;
    int scan = -1;
};

bool is_ms_1d(const ViewerObject* o) { return file_plain_kind(o) == kKindMs1D; }

// The scan shown by data set i of an MS 1D object, else -1.
int shown_scan(ViewerObject* o, int i) {
    // The index is checked before the record is touched. A record that is not mass-spectrum data
    // makes the cast null and also gives -1.
    if (!is_ms_1d(o) || i < 0 || i >= o->data_set_count || i >= kMaxDataSets) return -1;
    const auto* ms = dynamic_cast<const DataSetMS*>(o->data_sets[i].record.get());
    return ms != nullptr ? ms->scans.current_scan : -1;
}

// The name data set i loads again under: its header path; for a mass
// spectrum converted from an instrument file the header names the
// converted "<run>.2rr", and the run itself is loaded.
std::string reload_path(ViewerObject* o, int i) {
    // Without a header the path is empty, and add_reload_names leaves that data set out.
    const SpectrumHeader* h = object_data_header(o, i);
    if (h == nullptr) return {};
    std::string path(h->path, strnlen(h->path, sizeof h->path));
    if (path.empty() || !(file_plain_kind(o) & (kKindMs1D | kKindMs2D))) return path;
    // The suffix is stripped in place, which needs a writable, zero-terminated copy.
    std::vector<char> run(path.begin(), path.end());
    run.push_back('\0');
    // The run replaces the path only when the suffix was there and the run file exists
    // (file_exists gives 0). "a/run5.2rr" loads as "a/run5" if that file is present, else as
    // "a/run5.2rr".
    if (strip_companion_suffix(run.data(), "2rr") == 1 && file_exists(run.data()) == 0) return run.data();
    return path;
}

// Load names (with their scans) of the object's data sets appended to
// names, at most limit in all; false (names unchanged) when they would pass
// the limit.
bool add_reload_names(ViewerObject* o, std::vector<ReloadName>* names, std::size_t limit) {
    const int n = std::min(o->data_set_count, kMaxDataSets);
    // Gathered apart first, so that an object is added whole or not at all.
    std::vector<ReloadName> more;
    for (int i = 0; i < n; ++i) {
        std::string path = reload_path(o, i);
        if (!path.empty()) more.push_back({std::move(path), shown_scan(o, i)});
    }
    // With a limit of 256, an object with 10 names is refused once 250 are in the list, although 6
    // would still fit.
    if (names->size() + more.size() > limit) return false;
    names->insert(names->end(), more.begin(), more.end());
    return true;
}

// Loads one name again with origin, the scan it showed when it has one.
void reload_one(ShellRecord* window, const ReloadName& name, int origin) {
    // The scan reference is a local that is passed by address, so it is valid only during the load
    // call. A scan of -1 passes null instead.
    const MsScanRef scan{nullptr, name.scan};
    load_one(window, name.path.c_str(), 0, 0, 0, origin, name.scan >= 0 ? &scan : nullptr);
}

// Reloads the collected names: the first into a new object, the others
// added to it; the input mode is restored.
void reload_collected(ShellRecord* window, ViewerState* s, const std::vector<ReloadName>& names, int origin) {
    const int saved = s->input_mode;
    // One call per name, because a load call carries a single scan reference and each spectrum may
    // show a different scan.
    for (std::size_t k = 0; k < names.size(); ++k) {
        s->input_mode = k == 0 ? kInputNew : kInputAddSameKind;
        reload_one(window, names[k], origin);
    }
    s->input_mode = saved;
}

}  // namespace

// Works in two passes: the first notes the picked objects and, for collecting, their reload names;
// the second removes them. Only then are the names loaded again. All refusals come before the
// first change, so -1 means that the objects are untouched.
int collect_or_remove_objects(ShellRecord* window, int collect) {
    ViewerState* s = state_for(window);
    if (s == nullptr || s->object_count < 1) return -1;
    std::vector<int> flags(kPickFlags, 0);
    if (!pick_objects(s, flags, nullptr, 0)) return -1;
    if (collect && !collectable(s, flags)) return -1;
    // No return may be placed between this and ShellExposeEnable, or the window would stay
    // disabled for expose handling.
    ShellExposeDisable(window);
    std::vector<ViewerObject*> leaving;
    std::vector<ReloadName> names;
    int origin = -1;
    for (int k = 0; k < s->object_count; ++k) {
        if (!flags[k + 1]) continue;
        ViewerObject* o = s->objects[k].get();
        // An attached object whose parent is picked goes with its parent.
        if (o->attached_marker != 0)
            if (ViewerObject* parent = parent_of_attached(s, o)) {
                // Flags are 1-based and object_index is 0-based; a negative index means that the
                // parent is not in the list, and the attached object is then handled on its own.
                const int p = object_index(s, parent);
                if (p >= 0 && flags[p + 1]) continue;
            }
        if (collect) {
            // Names are added before the object is marked for removal. At the limit the object
            // that does not fit stays loaded, as do those after it, while the ones already noted
            // are still collected.
            if (!add_reload_names(o, &names, kMaxCollectNames)) {
                char text[128];
                std::snprintf(text, sizeof text, "maximum number of overlaid spectra (%d) exceeded", kMaxCollectNames);
                msg_info(text);
                break;
            }
            // The first data set of the first object noted sets the origin for the whole
            // collection.
            if (origin < 0 && o->data_set_count > 0) origin = o->data_sets[0].origin;
        }
        leaving.push_back(o);
    }
    // Done after the loop because the flags refer to positions in the object list, which must not
    // shift while they are read.
    for (ViewerObject* o : leaving) remove_object(s, o);
    // If no object is current after the removal, the last one left takes over: with three left,
    // index 2. Pointer and index are set together.
    if (s->current == nullptr && s->object_count > 0) {
        s->current = s->objects[s->object_count - 1].get();
        s->current_index = s->object_count - 1;
    }
    ShellExposeEnable(window);
    // The names are copies, so they outlive the removed objects. An origin that is zero or was
    // never set is replaced by 1.
    if (collect && !names.empty()) reload_collected(window, s, names, origin > 0 ? origin : 1);
    return 0;
}

void close_objects(plat::Window, void* window, void*) {
    ShellRecord* shell = shell_of(window);
    if (!begin_command(shell, kCommandBusy, 0)) return;
    // The result is not tested: after a cancel the steps below still run, on unchanged objects.
    collect_or_remove_objects(shell, 0);
    place_new_object(shell, -1);
    update_hscrollbar(shell);
    update_vscrollbar(shell);
    invalidate_layout(state_for(shell));
    refresh_panels(state_for(shell), -1);
    end_command(shell);
    redraw_viewer(nullptr, shell, nullptr);
}

void collect_objects(plat::Window, void* window, void*) {
    ShellRecord* shell = shell_of(window);
    if (!begin_command(shell, kCommandBusy, 0)) return;
    // As in close_objects, the layout and redraw steps follow even when nothing was collected.
    collect_or_remove_objects(shell, 1);
    place_new_object(shell, -1);
    invalidate_layout(state_for(shell));
    end_command(shell);
    redraw_viewer(nullptr, shell, nullptr);
}

void take_apart_object(plat::Window, void* window, void*) {
    ShellRecord* shell = shell_of(window);
    ViewerState* s = state_for(shell);
    if (s == nullptr) return;
    // This check and the count check come before begin_command, so their returns need no
    // end_command.
    ViewerObject* o = check_current_object(s, s->current, kSpectrumKinds, kPlaneRuleAny, nullptr);
    if (o == nullptr) return;
    if (o->data_set_count < 2) {
        msg_info("This command can only be applied to overlaid spectra");
        return;
    }
    if (!begin_command(shell, kCommandBusy, 0)) return;
    const int saved = s->input_mode;
    // Makes the loads below create new objects. The overlaid object itself is not removed here.
    s->input_mode = kInputNew;
    // MS spectra one at a time with their scans; other kinds in one call,
    // as many as there is room for objects.
    std::vector<ReloadName> reload;
    // The result can be ignored: one object gives at most kMaxDataSets names, which is the limit
    // passed.
    add_reload_names(o, &reload, static_cast<std::size_t>(kMaxDataSets));
    if (is_ms_1d(o)) {
        for (const ReloadName& name : reload) reload_one(shell, name, 1);
    } else {
        // With room for 3 more objects and 5 names, the first 3 are loaded and the others dropped.
        const int room = std::max(kMaxObjects - s->object_count, 0);
        if (reload.size() > static_cast<std::size_t>(room)) reload.resize(static_cast<std::size_t>(room));
        std::vector<char*> names;
        // These pointers go into the strings of reload, so reload must keep its size from here on.
        for (ReloadName& name : reload) names.push_back(name.path.data());
        names.push_back(nullptr);
        if (!reload.empty())
            load_objects(names.data(), static_cast<int>(reload.size()), nullptr, 0, 0, 0, 1, 1, shell, nullptr,
                         nullptr);
    }
    // Both branches reach this line, so the user's input mode returns whichever way the data were
    // loaded.
    s->input_mode = saved;
    place_new_object(shell, -1);
    invalidate_layout(s);
    end_command(shell);
    redraw_viewer(nullptr, shell, nullptr);
}

// --- opening files -----------------------------------------------------------------------

void open_file_dialog(plat::Window, void* window, void*) {
    ShellRecord* shell = shell_of(window);
    if (!begin_command(shell, kCommandInteractive, 0)) return;
    char initial[kSettingsTextSize] = {};
    // Without a saved name the dialog starts with "1r".
    if (settings_load("viewer_open_spectra", "%s", initial) < 0 || initial[0] == '\0')
        std::snprintf(initial, sizeof initial, "1r");
    const std::string filter = open_filter(state_for(shell));
    const char* chosen = FileSelect(nullptr, "Select file for display", nullptr, initial, filter.data(), 0);
    std::string name = chosen ? chosen : "";
    // The command covers only the dialog; it ends here, so the returns below leave nothing open.
    end_command(shell);
    if (name.empty()) return;
    // Saved before any conversion, so that the next dialog starts at the file the user chose and
    // not at the converted one.
    settings_save("viewer_open_spectra", "%s", name.c_str());
    if (name.find(".xml") != std::string::npos) {
        char converted[kRecentFileSize] = {};
        // A failed conversion ends the command without loading or redrawing.
        if (ms_xml_peaklist_to_2rr(name.c_str(), converted, sizeof converted) != 0) return;
        name = converted;
    }
    load_one(shell, name.c_str(), 0, 0, 0, 128, nullptr);
    redraw_viewer(nullptr, shell, nullptr);
}

int open_ms_file(ShellRecord* window, const char* title, const char* key, const char* type_text) {
    char initial[kSettingsTextSize] = {};
    // With a null key nothing is read here or saved below, and the default name is used each time.
    if (key == nullptr || settings_load(key, "%s", initial) < 0 || initial[0] == '\0') {
        const char* home = home_dir();
        std::snprintf(initial, sizeof initial, "%s/data/spectrum.cdf", home ? home : "");
    }
    std::string filter;
    filter.append(type_text ? type_text : "all").push_back('\0');
    filter.append("*.*").push_back('\0');
    filter.push_back('\0');
    char buffer[4096] = {};
    char* names[2] = {nullptr, nullptr};
    // Read by the call as well as set by it: the result is used only if the call returns 1 and
    // there is a first name that is not empty.
    int count = 1;
    if (select_files_from_list(names, buffer, sizeof buffer, &count, "Mass spectrum ", title, initial, kSelectOne,
                               filter.data()) != 1 ||
        count < 1 || names[0] == nullptr || names[0][0] == '\0')
        return -1;
    const std::string name = names[0];
    // Saved before the existence test, so a mistyped name is offered again next time.
    if (key != nullptr) settings_save(key, "%s", name.c_str());
    if (file_exists(name.c_str()) != 0) {
        file_error("Spectrum not found", name.c_str());
        return -1;
    }
    load_one(window, name.c_str(), 0, 0, 0, 1, nullptr);
    return 0;
}

namespace {
void ms_item(void* window, const char* title, const char* key, const char* type_text) {
    ShellRecord* shell = shell_of(window);
    if (!begin_command(shell, kCommandBusy, 0)) return;
    // The result is ignored, since the command has to be ended and the window redrawn after a
    // cancel too.
    open_ms_file(shell, title, key, type_text);
    end_command(shell);
    redraw_viewer(nullptr, shell, nullptr);
}
}  // namespace

// These items differ only in the numbers handed to the loader's selection. The last one is a mask:
// 1, 2 and 4 are single bits, and the 3 used further down sets the first two together.
void open_meridal_1d_file(plat::Window, void* window, void*) { loader_item(window, 16385, 64, 1); }
void open_meridal_2d_file(plat::Window, void* window, void*) { loader_item(window, 16385, 64, 2); }
void open_meridal_3d_file(plat::Window, void* window, void*) { loader_item(window, 1, 64, 4); }
void open_vuvod_file(plat::Window, void* window, void*) { loader_item(window, 2, 64, 3); }
void open_vuvod_compound(plat::Window, void* window, void*) { loader_item(window, 4, 0x800c0, 3); }
void open_project_data(plat::Window, void* window, void*) {
    // Asked before loader_item begins the command, so the message appears without a command open.
    // A negative result is treated like no projects.
    if (vuvod_reg_list_projects(nullptr, nullptr) < 1) {
        msg_info("There are no registered projects !\n \nUse 'New' to create a new project \n"
                 "and 'add data' to add spectra to it");
        return;
    }
    loader_item(window, 32768, 64, 3);
}
// Each format has its own setting key, so its dialog starts at the last file chosen for that
// format.
void open_netcdf_file(plat::Window, void* window, void*) {
    ms_item(window, "Select MS spectrum in netCDF format", "netcdf_file", "netCDF Format");
}
void open_korvel_ascii_file(plat::Window, void* window, void*) {
    ms_item(window, "Select MS spectrum in Korvel ASCII format", "ascii_file", "KORVEL ASCII Format");
}

// Only adapts the menu handler's arguments; unlike the other items it opens no command and redraws
// nothing itself.
void exit_viewer_cmd(plat::Window widget, void* window, void*) { exit_viewer(widget, shell_of(window)); }
