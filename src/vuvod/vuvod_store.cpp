#include "vuvod/vuvod_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base_2.h"
#include "data/vuvod_records.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_vexa.h"
#include "toolkit/err_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"
#include "vuvod/vuvod_key_editor.h"
#include "vuvod/vuvod_keys.h"
#include "vuvod/vuvod_reg.h"
#include "vuvod/vuvod_select.h"
#include "platform/file_replace.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/spectrum_name.h"
#include "forms/batch_context.h"
#include "vuvod/vuvod_lib.h"

namespace {

constexpr const char* kFiles1d[] = {"1r.cpr", "1r.fb",  "1r.pl",   "1r.inf", "procs", "1r.hist",
                                    "title",  "peaks",  "1r.int_areas", "1r.multiplet", nullptr};
constexpr const char* kAlt1d[] = {"1R.cpr", "1R.fb",  "1R.pl",   "1R.inf", "PROCS", "1R.hist",
                                  "title",  "peaks",  "1R.int_areas", "1R.multiplet", nullptr};
constexpr int kRequired1d[] = {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0};

constexpr const char* kFiles2d[] = {"Arr.cpr", "procs",   "proc2s",  "title",  "Arr.p1l", "Arr.p2l", "Arr.c1l",
                                    "Arr.c2l", "Arr.hl",  "Arr.vl",  "Arr.fb", "Arr.hist", nullptr};
constexpr const char* kAlt2d[] = {"ARR.cpr", "PROCS",  "PROCSs", "title",  "ARR.p1l", "ARR.p2l", "ARR.c1l",
                                  "ARR.c2l", "ARR.hl", "ARR.vl", "ARR.fb", "ARR.hist", nullptr};
constexpr int kRequired2d[] = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

constexpr const char* kAcqu1d[] = {"acqus", nullptr};
constexpr const char* kAcquAlt1d[] = {"ACQUS", nullptr};
constexpr int kAcquRequired1d[] = {1, 0};
constexpr const char* kAcqu2d[] = {"acqus", "acqu2s", nullptr};
constexpr const char* kAcquAlt2d[] = {"ACQUS", "ACQU2S", nullptr};
constexpr int kAcquRequired2d[] = {1, 1, 0};

constexpr VuvodFileTable kTable1d{kFiles1d, kAlt1d, kRequired1d};
constexpr VuvodFileTable kTable2d{kFiles2d, kAlt2d, kRequired2d};
constexpr VuvodFileTable kAcquTable1d{kAcqu1d, kAcquAlt1d, kAcquRequired1d};
constexpr VuvodFileTable kAcquTable2d{kAcqu2d, kAcquAlt2d, kAcquRequired2d};

// The folder of a file path (without its last separator).
std::string store_parent_folder(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

bool store_ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool store_is_dir(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool store_exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// The compound of a contents line: its text after the first 6 characters
// ("./ref/") up to the next separator.
std::string_view contents_line_compound(std::string_view line) {
    if (line.size() <= 6) return {};
    line.remove_prefix(6);
    const std::size_t cut = line.find_first_of("/\\");
    return cut == std::string_view::npos ? line : line.substr(0, cut);
}

int batch_fail(BatchContext* c, const char* format, const std::string& what) {
    c->error_code = -1;
    std::snprintf(c->reason, sizeof c->reason, format, what.c_str());
    return -1;
}

template <typename... A>
void store_message(const char* format, A... args) {
    char text[1024];
    std::snprintf(text, sizeof text, format, args...);
    msg_info(text);
}

// The first molecule file (*.mol, *.Mol, *.MOL) of the processed-data
// folder, then of the data set folder two levels up; empty when none.
std::string store_find_molfile(const std::string& folder) {
    const std::string up = store_parent_folder(store_parent_folder(folder));
    for (const std::string& dir : {folder, up})
        for (const char* pattern : {"*.mol", "*.Mol", "*.MOL"}) {
            std::vector<std::string> names;
            if (io_list_dir_pattern(dir.c_str(), pattern, &names, 1, kListFiles) > 0 && !names.empty())
                return dir + "/" + names.front();
        }
    return {};
}

int store_file_count(const std::string& folder) {
    std::vector<std::string> names;
    const int n = io_list_dir_pattern(folder.c_str(), "*", &names, -1, kListFiles);
    return n < 0 ? 0 : n;
}

// The first required file of the table that folder holds under neither its
// name nor its alternative; empty when every one is there.
std::string store_missing_required(const std::string& folder, const VuvodFileTable& table) {
    for (int i = 0; table.names[i]; ++i) {
        if (!table.required || !table.required[i]) continue;
        if (store_exists(folder + "/" + table.names[i])) continue;
        if (table.alternatives && table.alternatives[i] && store_exists(folder + "/" + table.alternatives[i]))
            continue;
        return table.names[i];
    }
    return {};
}

// The folders of a store that did not exist before it: made when the
// spectrum folder is created, removed again when the store fails, so that
// no half spectrum stays behind for the next contents build.
class StoreFolders {
public:
    // Creates target with its missing parents; false when it is no folder
    // afterwards.
    bool make(const std::string& target) {
        std::filesystem::path top;
        for (std::filesystem::path p = target; !p.empty() && !store_exists(p.string()); p = p.parent_path()) {
            top = p;
            if (p == p.parent_path()) break;
        }
        top_ = top.string();
        std::error_code ignored;
        std::filesystem::create_directories(target, ignored);
        return store_is_dir(target);
    }
    // Takes back what the store left: the folders it made, or the files
    // copied into a folder that existed before (its old files were already
    // cleared).
    void undo(const std::string& target) const {
        std::error_code ignored;
        if (!top_.empty())
            std::filesystem::remove_all(top_, ignored);
        else
            io_clear_dir(target.c_str());
    }

private:
    std::string top_;  // the highest folder made, empty when none
};

// The marks of the folders a spectrum swap makes beside the spectrum.
constexpr std::string_view kSwapNew = ".vxnew-";
constexpr std::string_view kSwapOld = ".vxold-";

std::string swap_parent(const std::string& target) { return store_parent_folder(target); }
std::string swap_name(const std::string& target) {
    const std::size_t cut = target.find_last_of("/\\");
    return cut == std::string::npos ? target : target.substr(cut + 1);
}

// A folder ".<name><mark>XXXXXX" beside target; "" when it cannot be made.
std::string swap_make_beside(const std::string& target, std::string_view mark) {
    std::string pattern = swap_parent(target) + "/." + swap_name(target) + std::string(mark) + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return ::mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

// Removes what a swap of target left when its process was stopped: folders
// of its marks older than a minute.
void swap_remove_leftovers(const std::string& target) {
    const std::string prefix = "." + swap_name(target);
    std::error_code ec;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& e : std::filesystem::directory_iterator(swap_parent(target), ec)) {
        const std::string name = e.path().filename();
        if (name.rfind(prefix, 0) != 0 || !vuvod_is_store_leftover(name)) continue;
        std::error_code age;
        const auto written = std::filesystem::last_write_time(e.path(), age);
        if (!age && now - written > std::chrono::minutes(1)) io_remove_tree(e.path().c_str());
    }
}

// The new copy of a spectrum folder that exists already: its files are
// written into a folder beside it, which then takes its place in one
// rename, so that the old spectrum stays whole until the new one is
// complete. The sub-folders of the old folder move into the new one. A swap
// that is not committed removes its folder.
class SpectrumFolderSwap {
public:
    SpectrumFolderSwap() = default;
    SpectrumFolderSwap(const SpectrumFolderSwap&) = delete;
    SpectrumFolderSwap& operator=(const SpectrumFolderSwap&) = delete;
    ~SpectrumFolderSwap() {
        if (!staging_.empty()) io_remove_tree(staging_.c_str());
    }
    bool open(const std::string& target) {
        target_ = target;
        swap_remove_leftovers(target);
        staging_ = swap_make_beside(target, kSwapNew);
        return !staging_.empty();
    }
    const std::string& staging() const { return staging_; }
    // false with the old folder as it was.
    bool commit() {
        std::vector<std::string> moved;
        if (!move_sub_folders(target_, staging_, &moved)) return false;
        if (::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
            io_remove_tree(staging_.c_str());  // now the old folder
            staging_.clear();
            return true;
        }
        // Without an exchange: the old folder aside, the new one in.
        const std::string aside = swap_make_beside(target_, kSwapOld);
        if (!aside.empty() && std::rename(target_.c_str(), aside.c_str()) == 0) {
            if (std::rename(staging_.c_str(), target_.c_str()) == 0) {
                staging_.clear();
                io_remove_tree(aside.c_str());
                return true;
            }
            std::rename(aside.c_str(), target_.c_str());
        } else if (!aside.empty()) {
            ::rmdir(aside.c_str());
        }
        for (const std::string& name : moved) std::rename((staging_ + "/" + name).c_str(), (target_ + "/" + name).c_str());
        return false;
    }

private:
    // Moves the sub-folders of from that to does not hold; false (and the
    // moved ones back) when one cannot be moved.
    static bool move_sub_folders(const std::string& from, const std::string& to, std::vector<std::string>* moved) {
        std::error_code ec;
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(from, ec))
            if (e.is_directory(ec) && !e.is_symlink(ec)) names.push_back(e.path().filename());
        if (ec) return false;
        for (const std::string& name : names) {
            if (store_exists(to + "/" + name)) continue;
            if (std::rename((from + "/" + name).c_str(), (to + "/" + name).c_str()) != 0) {
                for (const std::string& back : *moved) std::rename((to + "/" + back).c_str(), (from + "/" + back).c_str());
                moved->clear();
                return false;
            }
            moved->push_back(name);
        }
        return true;
    }

    std::string target_;
    std::string staging_;
};

// The first marked slot, -1 when none.
int store_first_marked(const VuvodSelection* s) {
    for (int i = 0; i < std::min(s->vuvodCount, kVuvodSlots); ++i)
        if (s->selected[i] && s->slots[i].path[0]) return i;
    return -1;
}

}  // namespace

const VuvodFileTable* vuvod_spectrum_files(int dimension) {
    return dimension == 1 ? &kTable1d : dimension == 2 ? &kTable2d : nullptr;
}

const VuvodFileTable* vuvod_acquisition_files(int dimension) {
    return dimension == 1 ? &kAcquTable1d : dimension == 2 ? &kAcquTable2d : nullptr;
}

int vuvod_contents_insert(const char* base, const char* path, const char* compound) {
    if (!base || !path || !compound) return -1;
    const char* ref = std::strstr(path, "/ref/");
    if (!ref) return -1;
    const std::string new_line = std::string(".") + ref;
    const std::string contents_path = vuvod_contents_path(base, 1);
    std::string old_text;
    if (std::ifstream in(contents_path, std::ios::binary); in) {
        std::ostringstream all;
        all << in.rdbuf();
        old_text = all.str();
    }
    std::string out;
    out.reserve(old_text.size() + new_line.size() + 2);
    bool inserted = false;
    std::size_t at = 0;
    while (at < old_text.size()) {
        std::size_t end = old_text.find('\n', at);
        if (end == std::string::npos) end = old_text.size();
        std::string_view line(old_text.data() + at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.append(line).push_back('\n');
        at = end + 1;
        if (!inserted && contents_line_compound(line) == compound) {
            out.append(new_line).push_back('\n');
            inserted = true;
            // The remaining old text follows unchanged.
            if (at < old_text.size()) out.append(old_text, at, std::string::npos);
            break;
        }
    }
    if (!inserted) out.append(new_line).push_back('\n');
    if (replace_file_atomically(contents_path, out) != 0) return -1;
    vuvod_update_compounds(base);
    return 0;
}

bool vuvod_is_store_leftover(std::string_view name) {
    if (name.size() < 2 || name[0] != '.') return false;
    for (const std::string_view mark : {kSwapNew, kSwapOld}) {
        const std::size_t at = name.rfind(mark);
        if (at != std::string_view::npos && at > 1 && name.size() == at + mark.size() + 6) return true;
    }
    return false;
}

int batch_write_to_vuvod(BatchContext* c) {
    if (!c) return -1;
    const std::string input = c->input_file;
    const VuvodFileTable* files = nullptr;
    const VuvodFileTable* acqu = nullptr;
    if (store_ends_with(input, "2rr")) {
        files = vuvod_spectrum_files(2);
        acqu = vuvod_acquisition_files(2);
    } else if (store_ends_with(input, "1r")) {
        files = vuvod_spectrum_files(1);
        acqu = vuvod_acquisition_files(1);
    } else {
        return batch_fail(c, "Dimension of %s not recognized", input);
    }
    if (!store_exists(make_companion_name(input, "cpr"))) return batch_fail(c, "%s has not yet been prepared", input);

    std::string compound = c->compound;
    if (compound == "?") {
        char name[256] = {};
        if (spectrum_short_name(input.c_str(), name) != 0 || !name[0])
            return batch_fail(c, "no compound name derived from %s ", input);
        compound = name;
        std::printf("automatic compound name = %s\n", compound.c_str());
    }
    const std::string base = c->vuvod_name;
    // A base is an absolute folder that exists: a relative name would build
    // a new tree below the working folder.
    if (!vuvod_is_absolute(base.c_str()))
        return batch_fail(c, "The specified directory must be an absolute pathname\n%s", base);
    if (!store_is_dir(base)) return batch_fail(c, "%s", "The VUVOD directory does not exist");
    const std::string experiment = c->exptype;
    const std::string target = base + "/ref/" + compound + "/" + experiment;
    // Names that would leave the base or break its readers are refused
    // before any folder is made.
    if (vuvod_name_check(compound.c_str()) != 0 || vuvod_name_check(experiment.c_str()) != 0 ||
        str_has_invalid_name_char(target.c_str()))
        return batch_fail(c, "%s contains illegal characters\n (e.g. * is not allowed)", target);
    // Every required file must be there before anything is made or cleared.
    const std::string source = store_parent_folder(input);
    const std::string experiment_folder = store_parent_folder(store_parent_folder(source));
    if (!store_missing_required(source, *files).empty()) return batch_fail(c, "Can't copy proc pars to %s", target);
    if (!store_missing_required(experiment_folder, *acqu).empty())
        return batch_fail(c, "Can't copy acqu pars to %s", target);
    // An old spectrum is replaced only by a complete new one.
    const bool existed = store_is_dir(target);
    if (existed && !c->overwrite) return batch_fail(c, "%s already existed but no overwriting wanted", target);
    StoreFolders folders;
    SpectrumFolderSwap swap;
    if (existed ? !swap.open(target) : !folders.make(target))
        return batch_fail(c, existed ? "Can't overwrite old files in %s" : "Can't create directory %s", target);
    const std::string into = existed ? swap.staging() : target;
    if (io_copy_file_list(source.c_str(), into.c_str(), files->names, files->alternatives, files->required) != 1) {
        if (!existed) folders.undo(target);
        return batch_fail(c, "Can't copy proc pars to %s", target);
    }
    if (io_copy_file_list(experiment_folder.c_str(), into.c_str(), acqu->names, acqu->alternatives,
                          acqu->required) != 1) {
        if (!existed) folders.undo(target);
        return batch_fail(c, "Can't copy acqu pars to %s", target);
    }
    if (existed && !swap.commit()) return batch_fail(c, "Can't overwrite old files in %s", target);
    // The spectrum is complete here: a failed contents build keeps it.
    if (vuvod_build_contents(base.c_str(), 1) < 0) return batch_fail(c, "Can't update the contents file in %s", base);
    return 0;
}

int vuvod_target_folder(VuvodSelection* s, std::string* out, int interactive) {
    if (!s || !out) return -2;
    out->clear();
    if (interactive) {
        vuvod_selection_load(s);
        if (select_from_sbases(s, 0, 0, 0, 0, 0, 1, 1, 0) != 1) return -3;
        vuvod_selection_save(s);
    }
    const bool bad_compound = vuvod_name_check(s->compoundFilter) != 0;
    const bool bad_experiment = vuvod_name_check(s->experimentFilter) != 0;
    if (bad_compound || bad_experiment) {
        msg_info(bad_compound && bad_experiment ? "invalid compound and experiment name (must not contain wild char)"
                 : bad_compound                 ? "invalid compound name (must not contain wild char)"
                                                : "invalid experiment type (must not contain wild char)");
        return -1;
    }
    const int slot = store_first_marked(s);
    if (slot < 0) return -2;
    str_copy_n(s->currentVuvod, s->slots[slot].path, sizeof s->currentVuvod);
    std::string base = s->currentVuvod;
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    std::string folder = base + "/ref/" + s->compoundFilter + "/";
    if (folder.size() >= 185) {
        msg_info("The destination name is too long");
        return -2;
    }
    folder += s->experimentFilter;
    if (str_has_invalid_name_char(folder.c_str())) {
        store_message("The filename contains illegal (e.g. *) characters: \n%s", folder.c_str());
        return -2;
    }
    *out = folder;
    return 0;
}

int vuvod_import_molfile(const char* base, const char* compound, const char* molfile, std::string* error) {
    std::string ignored;
    std::string& why = error ? *error : ignored;
    why.clear();
    if (!base || !compound || !molfile || vuvod_name_check(compound) != 0) {
        why = "unable to copy coordinate file to vuvod";
        return -1;
    }
    const char* name = std::strrchr(molfile, '/');
    const std::string target = std::string(base) + "/ref/" + compound + (name ? name : std::string("/") + molfile);
    if (path_equal(molfile, target.c_str())) why = "molfile is already in compound directory";
    if (store_exists(target) && !path_equal(molfile, target.c_str()) &&
        ask_yes_no("Coordinate file already exists.\nDo you want to overwrite") != 1) {
        why = "cancelled";
        return -1;
    }
    if (io_copy_file(molfile, target.c_str()) < 0) {
        why = "unable to copy coordinate file to vuvod";
        return -1;
    }
    return 0;
}

namespace {

// Asks what to attach to a spectrum stored interactively (the molecule only
// when one was found); the answers are remembered. false when cancelled.
bool store_ask_attachments(bool molfile_found, VuvodStoreOptions* what) {
    int attach = 0, edit_info = 1, edit_keys = 1;
    settings_load("sql_attach_molfile", "%d", &attach);
    settings_load("edit_comp_keys", "%d %d", &edit_info, &edit_keys);
    if (edit_vuvod_add_spectrum(&edit_info, &edit_keys, molfile_found ? &attach : nullptr) != 1) return false;
    settings_save("sql_attach_molfile", "%d", attach);
    settings_save("edit_comp_keys", "%d %d", edit_info, edit_keys);
    *what = VuvodStoreOptions{edit_info, edit_keys, molfile_found ? attach : 0};
    return true;
}

// The info file, the molecule and the user keys of a newly stored spectrum
// (data_file: its copied data file). 0, or -1 when the molecule could not
// be copied (its reason shown).
int store_attach(VuvodSelection* s, const std::string& data_file, const std::string& molfile,
                 const VuvodStoreOptions& what) {
    const std::string base = s->currentVuvod;
    const std::string compound = s->compoundFilter;
    if (what.edit_compound_file) {
        const std::string info = base + "/ref/" + compound + "/info";
        prompt_edit_text_file(info.c_str(), "Edit the info file for this compound");
    }
    if (what.attach_molecule && !molfile.empty()) {
        std::string error;
        if (vuvod_import_molfile(base.c_str(), compound.c_str(), molfile.c_str(), &error) != 0) {
            msg_info(error.c_str());
            return -1;
        }
        vuvod_update(s);
        vuvod_update_compounds(base.c_str());
    }
    if (what.attach_user_keys) {
        const char* const bases[] = {base.c_str(), nullptr};
        std::vector<std::string> names, values;
        if (edit_spectrum_user_keys(bases, &names, &values, nullptr, 1, nullptr, 1) == 1 && !names.empty()) {
            vuvod_spectrum_set_keys(data_file.c_str(), names, values);
            contents_set_entry_keys(base.c_str(), compound.c_str(), s->experimentFilter, names, values);
        }
    }
    return 0;
}

}  // namespace

int vuvod_put_spectrum(VuvodSelection* s, SpectrumHeader* header, const char* source_folder,
                       const VuvodFileTable& files, const VuvodFileTable& acquisition, int interactive,
                       const VuvodStoreOptions* options) {
    std::string target;
    if (const int r = vuvod_target_folder(s, &target, interactive); r < 0) return r;
    const std::string source = source_folder ? source_folder : "";
    // A required spectrum file missing under both names: refused before the
    // folder is made or its old files are removed.
    if (!store_missing_required(source, files).empty()) return -2;
    const bool existed = store_is_dir(target);
    // An old spectrum is replaced only by a complete new one.
    SpectrumFolderSwap swap;
    StoreFolders folders;
    if (existed) {
        const std::string question = " " + target + "\n already exists !\n Do you want to overwrite it ? ";
        if (interactive && ask_yes_no(question.c_str()) != 1) return -1;
        if (!swap.open(target)) {
            store_message("Cannot remove old files in\n%s", target.c_str());
            return -2;
        }
    } else if (!folders.make(target)) {
        store_message("directory %s \ncould not be created", target.c_str());
        return -2;
    }
    const std::string into = existed ? swap.staging() : target;
    if (io_copy_file_list(source.c_str(), into.c_str(), files.names, files.alternatives, files.required) != 1) {
        if (!existed) folders.undo(target);
        return -2;
    }
    // A required acquisition file that is missing leaves the spectrum
    // incomplete: reported as a failure; the files copied into a new folder
    // stay, an old spectrum stays as it was.
    int result_code = 0;
    const std::string experiment_folder = store_parent_folder(store_parent_folder(source));
    if (io_copy_file_list(experiment_folder.c_str(), into.c_str(), acquisition.names, acquisition.alternatives,
                          acquisition.required) != 1) {
        msg_info("Warning:\nacquisition parameter file not transferred into VEXA VUVOD");
        if (existed) return -2;
        result_code = -2;
    }
    if (existed && !swap.commit()) {
        store_message("Cannot remove old files in\n%s", target.c_str());
        return -2;
    }
    std::string data_file = target + "/" + files.names[0];
    if (!store_exists(data_file)) data_file = target + "/" + files.alternatives[0];
    // The new line goes into the base the spectrum was written to.
    if (!existed) vuvod_contents_insert(s->currentVuvod, data_file.c_str(), s->compoundFilter);
    if (result_code < 0) return result_code;
    const int copied = store_file_count(target);

    const std::string molfile = store_find_molfile(source);
    VuvodStoreOptions what = options ? *options : VuvodStoreOptions{};
    if (interactive && !store_ask_attachments(!molfile.empty(), &what)) return copied;
    (void)header;
    return store_attach(s, data_file, molfile, what) != 0 ? -1 : copied;
}

int vuvod_put_dataset(VuvodSelection* s, SpectrumHeader* header, int interactive, const VuvodStoreOptions* options) {
    if (!s || !header) return -2;
    const int dimension = header->dim_code;
    const VuvodFileTable* files = vuvod_spectrum_files(dimension);
    const VuvodFileTable* acquisition = vuvod_acquisition_files(dimension);
    if (!files || !acquisition) return -2;
    fb_write(header);
    const std::string folder = store_parent_folder(std::string(header->path, strnlen(header->path, sizeof header->path)));
    return vuvod_put_spectrum(s, header, folder.c_str(), *files, *acquisition, interactive, options);
}

int vuvod_update_directory(VuvodSelection* s, SpectrumHeader* header, int interactive,
                           const VuvodStoreOptions* options) {
    errno = 0;
    const int result = vuvod_put_dataset(s, header, interactive, options);
    if (result < -1) {
        if (errno == EACCES)
            msg_info("You do not have permissons to write to VUVOD !");
        else if (result == -2)
            msg_info("Cannot put all files to VUVOD");
        return -1;
    }
    if (result < 0) return -1;
    const std::string line = std::string("updating directory of ") + s->currentVuvod;
    set_info_line(line.c_str());
    vuvod_selection_save(s);
    clear_info_line();
    return 0;
}

int vuvod_store_batch(VuvodSelection* s, SpectrumHeader* header, int update, const VuvodStoreOptions* options) {
    if (!s) return -1;
    for (int& mark : s->selected) mark = 0;
    s->selected[0] = 1;
    s->vuvodCount = std::max(s->vuvodCount, 1);
    str_copy_n(s->slots[0].path, s->currentVuvod, sizeof s->slots[0].path);
    str_copy_n(s->slots[0].compoundFilter, s->compoundFilter, sizeof s->slots[0].compoundFilter);
    str_copy_n(s->slots[0].experimentFilter, s->experimentFilter, sizeof s->slots[0].experimentFilter);
    return update ? vuvod_update_directory(s, header, 0, options) : vuvod_put_dataset(s, header, 0, options);
}

int vuvod_update_default(SpectrumHeader* header) {
    auto selection = std::make_unique<VuvodSelection>();
    return vuvod_update_directory(selection.get(), header, 1);
}

int sql_vuvod_update(SpectrumHeader* header) { return vuvod_update_default(header); }
