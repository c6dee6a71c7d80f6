/*
 * Applies the preparation recorded with one reference spectrum to a chosen list of spectra and
 * stores the results in a spectra base. prep_batch first asks for everything it needs: spectra,
 * reference, target base and naming mode. Then it takes one spectrum at a time through load,
 * replay, history write, naming, store and removal. The VuvodSelection carries the target base and
 * the current compound and experiment names from step to step. Once the loop is about to start, a
 * BatchEnd object does the closing work on whichever return is taken, so a failure in one spectrum
 * ends the batch but still leaves the viewer state restored.
 */
#include "tools/prep_batch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/file_search.h"
#include "data/io_base_2.h"
#include "data/vuvod_records.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "peaks/peak_define.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/spectrum_name.h"
#include "tools/Viewer_preparation.h"
#include "tools/prep_history.h"
#include "viewer/model/Viewer_history.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/model/model_window.h"
#include "vuvod/SQLinterface.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_select.h"
#include "vuvod/vuvod_store.h"

namespace {

constexpr int kPbMaxSpectra = 6144;
constexpr int kPbMaxMolfiles = 8;
constexpr std::size_t kPbSlot = 192;
constexpr char kPbNoiseWarning[] =
    "Attention: Noise mode is 'interactive noise level definition'\nDo you want to continue and define a noise level "
    "for each\nspectrum ?";
constexpr char kPbFixedWarning[] =
    "Attention: \"Remove artifiact\" command in history.\nBecause their coordinates are fixed they are\nproblematic "
    "in batch mode\nDo you want to continue";
constexpr char kPbStoreFailed[] = "could not copy all files to VUVOD";
constexpr char kPbEmptyNames[] =
    "You requested to edit the individual compound\nnames, but one or more names are empty.\nPlease repeat or choose "
    "another option.\n";

// Up to maximum paths chosen with the general data selection.
std::vector<std::string> pb_select(int maximum, int dims, const char* title) {
    // One block holds all paths in slots of kPbSlot bytes, 6144 * 192 = 1179648 bytes for the
    // largest choice. The pointer list has one entry more than maximum, so it ends with a null
    // pointer even when full.
    std::vector<char> buffer(static_cast<std::size_t>(maximum) * kPbSlot, '\0');
    std::vector<char*> list(static_cast<std::size_t>(maximum) + 1, nullptr);
    const int n = general_data_select(list.data(), buffer.data(), maximum, kPrepSelectKinds, dims,
                                      kPrepSelectSources, title, nullptr);
    std::vector<std::string> out;
    // A zero or negative n gives an empty result, which the callers take as a cancelled choice.
    for (int k = 0; k < n && list[static_cast<std::size_t>(k)] != nullptr; ++k)
        out.emplace_back(list[static_cast<std::size_t>(k)]);
    return out;
}

// Cuts levels_up + 1 components off the end. "/d/set/1/pdata/1/1r" gives "/d/set/1/pdata/1" for 0
// and "/d/set" for 3. A path that runs out of slashes gives ".", and a file directly under the
// root gives "/" for 0.
std::string pb_folder(const std::string& path, int levels_up) {
    std::string folder = path;
    for (int k = 0; k <= levels_up; ++k) {
        const std::size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos) return ".";
        folder.resize(slash);
    }
    return folder.empty() ? "/" : folder;
}

// How the compound name is found: mode 0 takes the data-set name, 1 a fresh legend label, 2 names
// edited by hand, 3 the first line of name_file beside the data. The initial values hold when no
// settings are stored. carried only makes the round trip through the settings, keeping its place
// in the stored record.
struct BatchNaming {
    int mode = 0;
    int carried = 0;
    int molfiles = 0;
    char experiment[kSettingsTextSize] = "exp";
    char name_file[kSettingsTextSize] = "compound_name_file.txt";
};

// Reads into a copy, so a record that does not load leaves the defaults of *n whole instead of
// half replaced. The mode is then forced into 0 to 3, as prep_batch switches on it: a stored 7
// becomes 3. An empty stored file name keeps the default one.
void pb_load_naming(BatchNaming* n) {
    BatchNaming r;
    if (settings_load(kPrepBatchModeKey, "%d %d %d %s", &r.mode, &r.carried, &r.molfiles, r.experiment) == 0) *n = r;
    n->mode = std::clamp(n->mode, 0, 3);
    char file[kSettingsTextSize] = {};
    if (settings_load(kPrepBatchNameFileKey, "%s", file) == 0 && file[0] != '\0')
        std::snprintf(n->name_file, sizeof n->name_file, "%s", file);
}

// Must write the same keys, formats and field order that pb_load_naming reads.
void pb_save_naming(const BatchNaming& n) {
    settings_save(kPrepBatchModeKey, "%d %d %d %s", n.mode, n.carried, n.molfiles, n.experiment);
    settings_save(kPrepBatchNameFileKey, "%s", n.name_file);
}

// Field 4 of the eight path parts is the data-set name. A path that cannot be split gives an empty
// string, not an error.
std::string pb_dataset_name(const char* path) {
    char parts[8][kDataPathFieldSize] = {};
    if (data_path_parts_short(path, parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6], parts[7]) != 0)
        return "";
    return parts[4];
}

}  // namespace

int prep_batch_dataset_name(const SpectrumHeader* header, std::string* name) {
    if (header == nullptr || name == nullptr) return -1;
    name->clear();
    // A database path needs its spectrum id and a written entry before the name is taken. The name
    // was cleared first, so it stays empty on a failure here.
    if (is_db_path(header->path)) {
        if (sql_spectrum_id(header->path) < 0) {
            msg_info(kSqlNotConnected);
            return -1;
        }
        if (sql_write_spectrum_entry(header, header->path) < 0) return -1;
    }
    *name = pb_dataset_name(header->path);
    return 0;
}

namespace {

// Prefers the note text in the spectrum's header and falls back on the data-set name. An
// unreadable header gives an empty name, which the user must fill in before mode 2 goes on.
std::string pb_short_name(const std::string& path) {
    auto h = std::make_unique<SpectrumHeader>();
    if (fb_read(h.get(), path.c_str()) != 0) return "";
    return h->note_text[0] != '\0' ? std::string(h->note_text) : pb_dataset_name(path.c_str());
}

// Mode 1 looks for molfiles in the folder of the data file, mode 2 three folders above it; other
// modes import nothing. At most kPbMaxMolfiles files are taken. They are filed under
// s.compoundFilter, so the caller must have set the compound name for this spectrum first.
void pb_import_molfiles(const VuvodSelection& s, const std::string& data_path, int mode) {
    if (mode != 1 && mode != 2) return;
    const std::string pattern = pb_folder(data_path, mode == 2 ? 3 : 0) + "/*.mol";
    std::vector<char> buffer(kPbMaxMolfiles * static_cast<std::size_t>(kSearchPathSize), '\0');
    char* list[kPbMaxMolfiles + 1] = {};
    const int n = search_files_to_list(pattern.c_str(), list, buffer.data(), kPbMaxMolfiles);
    for (int k = 0; k < n && list[k] != nullptr; ++k) {
        std::string error;
        vuvod_import_molfile(s.currentVuvod, s.compoundFilter, list[k], &error);
    }
}

// Ends a batch: the progress window closed, the input mode back, the
// contents rebuilt and the selection saved.
struct BatchEnd {
    ViewerState* state;
    int input_mode;
    VuvodSelection* selection;
    // Stays false while the user can still cancel in the name form. The destructor then does
    // nothing, and those returns put the input mode back themselves.
    bool started = false;
    ~BatchEnd() {
        if (!started) return;
        show_progress("", 1, 1);
        if (state != nullptr) state->input_mode = input_mode;
        vuvod_build_contents(selection->currentVuvod, 0);
        vuvod_selection_save(selection);
    }
};

}  // namespace

// Stops at the first entry that needs a warning, so one message stands for the whole history.
// Within an entry the noise warning goes before the fixed-coordinate one. *message is left
// untouched when nothing is found, and both output pointers may be null.
int prep_history_batch_check(const char* source_file, int* flag, std::string* message) {
    if (flag != nullptr) *flag = 0;
    CommandHistory history;
    if (read_command_history(source_file, &history) != 0) return -1;
    static const char* const kFixed[] = {"PREP_LINEAR_SEGMENT", "PREP_SYMMETRIZE_PEAK", "PREP_FIT",
                                         "PREP_BEZIER",         "PREP_NONLINEAR_SEGMENT", "PREP_AUTOPREP"};
    for (int k = 0; k < history.count; ++k) {
        const CommandHistoryEntry& e = history.entries[static_cast<std::size_t>(k)];
        const char* text = nullptr;
        if (e.command.find("PREP_NOISE") != std::string::npos && key_value_int(e.arguments.c_str(), "THRES_MODE") == 2)
            text = kPbNoiseWarning;
        for (const char* f : kFixed)
            if (text == nullptr && e.command.find(f) != std::string::npos) text = kPbFixedWarning;
        if (text != nullptr) {
            if (flag != nullptr) *flag = 1;
            if (message != nullptr) *message = text;
            break;
        }
    }
    return 0;
}

int prep_read_name_file(const char* path, std::string* name) {
    if (path == nullptr || name == nullptr) return -1;
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return -1;
    char line[512] = {};
    // Takes at most 511 characters of the line. An empty file gives no line and is a failure,
    // while a blank first line counts as read and gives an empty name. The file is closed before
    // the result is tested, so both ways out release it.
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!read) return -1;
    str_clean_line(line);
    *name = line;
    return 0;
}

void prep_batch(ShellRecord* shell) {
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return;
    // The claim is held by a local object, so it lasts until prep_batch returns, through all
    // dialogs and the whole loop.
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    msg_info("first select spectra to prepare");
    const std::vector<std::string> spectra = pb_select(kPbMaxSpectra, kDimsUserChoice | 3, "Select data to prepare");
    if (spectra.empty()) return;
    std::vector<const char*> paths;
    for (const std::string& s : spectra) paths.push_back(s.c_str());
    // The batch goes on only with a common dimension of 1 or 2. That dimension then limits the
    // choice of the reference, since its commands must suit the listed spectra.
    const int dim = datasets_common_dim(paths.data(), static_cast<int>(paths.size()));
    if (dim != 1 && dim != 2) return;
    msg_info("Now select an already prepared spectrum from a spectra base.\nThe same preparation will then be applied "
             "to other spectra");
    const std::vector<std::string> reference = pb_select(1, dim, "select a prepared spectrum as a reference");
    if (reference.size() != 1) return;
    int flag = 0;
    std::string warning;
    // Checked before the target base is asked for, so a history that cannot be read or that the
    // user declines ends the batch with nothing changed.
    if (prep_history_batch_check(reference[0].c_str(), &flag, &warning) != 0) return;
    if (flag && ask_yes_no(warning.c_str()) != 1) return;

    msg_info("now select the target Spectra base");
    auto selection = std::make_unique<VuvodSelection>();
    // The stored selection is loaded first and only its base is replaced, so its other fields keep
    // their saved values.
    vuvod_selection_load(selection.get());
    char base[kVuvodPathSize] = {};
    int on_disk = 0;
    if (select_registered_vuvod(&on_disk, base, 0, 0, "select target spectra base") != 0) return;
    std::snprintf(selection->currentVuvod, sizeof selection->currentVuvod, "%s", base);

    BatchNaming naming;
    pb_load_naming(&naming);
    const std::string short_example = pb_short_name(spectra[0]);
    const std::string dataset_example = pb_dataset_name(spectra[0].c_str());
    if (edit_store_naming(&naming.mode, naming.experiment, naming.name_file, &naming.molfiles, short_example.c_str(),
                          dataset_example.c_str()) != 1)
        return;
    pb_save_naming(naming);

    // Takes the input mode before the next line sets it to 0; swapping the two would make the
    // batch "restore" 0.
    BatchEnd end{state, state->input_mode, selection.get()};
    state->input_mode = 0;
    std::vector<std::string> edited;
    if (naming.mode == 2) {
        for (const std::string& s : spectra) edited.push_back(pb_short_name(s));
        str_array_pad(edited);
        std::vector<std::vector<char>> storage;
        std::vector<std::span<char>> names;
        std::vector<const char*> labels;
        for (const std::string& e : edited) {
            // Each name gets its own 512-byte buffer that the form edits in place; a longer
            // proposal is cut to 511 characters.
            storage.emplace_back(512, '\0');
            std::snprintf(storage.back().data(), 512, "%s", e.c_str());
        }
        for (auto& st : storage) names.emplace_back(st.data(), st.size());
        for (const std::string& s : spectra) labels.push_back(s.c_str());
        if (edit_batch_preparation(labels.data(), names.data(), static_cast<int>(names.size())) != 1) {
            state->input_mode = end.input_mode;
            return;
        }
        for (std::size_t k = 0; k < storage.size(); ++k) {
            // Trailing blanks are dropped before the test, so a name made only of blanks counts as
            // empty. One empty name refuses the whole set, before any spectrum is loaded.
            std::string name = storage[k].data();
            while (!name.empty() && name.back() == ' ') name.pop_back();
            if (name.empty()) {
                msg_info(kPbEmptyNames);
                state->input_mode = end.input_mode;
                return;
            }
            edited[k] = name;
        }
    }
    // From here on each return runs the full closing work of BatchEnd, so the returns in the loop
    // need no clean-up of their own.
    end.started = true;
    const int n = static_cast<int>(spectra.size());
    show_progress("", 0, n);
    for (int k = 0; k < n; ++k) {
        const std::string& path = spectra[static_cast<std::size_t>(k)];
        show_progress(("preparing " + path).c_str(), k, n);
        std::vector<std::string> names{path};
        model_load_objects(names, nullptr, 0, 0, 0, 1, 1, shell, nullptr, nullptr);
        place_new_object(shell, 1);
        redraw_viewer(nullptr, shell, nullptr);
        ViewerObject* o = state->current;
        const SpectrumHeader* h = o != nullptr ? object_data_header(o, 0) : nullptr;
        // After a failed load the current object may be missing or still be another one. Comparing
        // the paths keeps the replay from changing the wrong spectrum.
        if (h == nullptr || path != h->path) return;
        // The last argument 0 replays the full history without showing the list of commands.
        prep_replay_history(shell, o, reference[0].c_str(), 0);
        // The compressed data and the history file are brought up to date before vuvod_store_batch
        // runs, so that they match the replayed state.
        prep_update_compressed(o, 0, 1);
        prep_write_history_file(o, 0);
        std::string compound;
        switch (naming.mode) {
            case 0:
                if (prep_batch_dataset_name(h, &compound) != 0) return;
                break;
            case 1: {
                // The legend label made afresh from the data set.
                make_data_set_label(o, 0);
                const char* label = data_set_label(o, 0);
                compound = label != nullptr ? label : "";
                break;
            }
            case 2: compound = edited[static_cast<std::size_t>(k)]; break;
            default: {
                // Name files are looked up per spectrum, in the folder of its own data file. A
                // missing file ends the batch.
                const std::string file = pb_folder(h->path, 0) + "/" + naming.name_file;
                if (prep_read_name_file(file.c_str(), &compound) != 0) {
                    msg_info(kPbStoreFailed);
                    return;
                }
            }
        }
        // Names that do not fit the spectra base's fields are refused, never cut.
        if (compound.size() >= sizeof selection->compoundFilter) {
            file_error("compound name too long for the spectra base", compound.c_str());
            return;
        }
        if (std::strlen(naming.experiment) >= sizeof selection->experimentFilter) {
            file_error("experiment type too long for the spectra base", naming.experiment);
            return;
        }
        // These two fields hand the names to the store and, for the compound, to the molfile
        // import below, so they are set anew for each spectrum before either call.
        str_copy_n(selection->compoundFilter, compound, sizeof selection->compoundFilter);
        str_copy_n(selection->experimentFilter, naming.experiment, sizeof selection->experimentFilter);
        SpectrumHeader* stored = object_data_header(o, 0);
        if (vuvod_store_batch(selection.get(), stored, 0) < 0) {
            msg_info(kPbStoreFailed);
            return;
        }
        pb_import_molfiles(*selection, stored->path, naming.molfiles);
        // Removing the object after the store keeps the viewer from filling up with up to
        // kPbMaxSpectra spectra. o must not be used after this line.
        if (const auto remove = tool_window_services().remove_object) remove(state, o);
    }
    place_new_object(shell, -1);
    redraw_viewer(nullptr, shell, nullptr);
}
