/*
 * Deletes, copies, moves, renames and exports the entries of spectra bases, which lie under
 * base/ref/compound/spectrum. The command functions let the user choose entries in dialogs and
 * hand the paths to worker functions, which cut each path at its "ref" folder and act on the file
 * system. The marks in the selection are shared state: they name the source bases after a choice,
 * are cleared when a target is chosen, and are set again for bases touched by a deletion or move.
 * Sources therefore have to be read from the marks before the target dialog runs.
 */
#include "vuvod/vuvod_maint.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "data/cpress_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "data/io_read.h"
#include "data/vuvod_records.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_vexa.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "vuvod/WFselect.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_msg.h"
#include "vuvod/vuvod_reg.h"
#include "vuvod/vuvod_select.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaintKinds = kDataTypeNmr | kDataTypeMolecule | kDataTypeMs;

// A spectra-base entry cut at its "ref" folder: <base>/ref/<rest...>.
struct MaintEntry {
    // "/b/ref/c/s/f" gives base "/b", compound "c", spectrum "s", file "f" and parts 3. For
    // "/b/ref/c/f" the file lies in the compound folder itself: spectrum is empty and parts is 2.
    std::string base, compound, spectrum, file;
    int parts = 0;  // components after "ref"
};

bool maint_is_sep(char c) { return c == '/' || c == '\\'; }

// Empty components are dropped, so "/ref//c/" yields just "ref" and "c".
std::vector<std::string> maint_split(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (maint_is_sep(c)) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// The last "ref" folder of path after which two or three components follow.
bool maint_parse(const char* path, MaintEntry* e) {
    const std::string p = path ? path : "";
    // Runs from the end so that the last fitting "ref" wins: "/a/ref/x/ref/c/s/f" gets the base
    // "/a/ref/x". A "ref" with too few or too many components after it is passed over and the
    // search goes on to the left.
    for (std::size_t pos = p.size(); pos-- > 0;) {
        if (pos + 5 > p.size() || !maint_is_sep(p[pos]) || !maint_is_sep(p[pos + 4])) continue;
        const std::string word = p.substr(pos + 1, 3);
        if (word != "ref" && word != "REF") continue;
        const std::vector<std::string> rest = maint_split(p.substr(pos + 5));
        if (rest.size() < 2 || rest.size() > 3) continue;
        // The pieces are later joined into folders that get deleted, so a dot component refuses
        // the whole path instead of trying an earlier "ref".
        if (std::any_of(rest.begin(), rest.end(), [](const std::string& s) { return s == ".." || s == "."; }))
            return false;
        e->base = p.substr(0, pos);
        e->compound = rest[0];
        e->spectrum = rest.size() == 3 ? rest[1] : std::string();
        e->file = rest.back();
        e->parts = static_cast<int>(rest.size());
        // A path that begins with "/ref/" has no base and is refused although the fields are
        // already filled; use them only after true.
        return !e->base.empty();
    }
    return false;
}

std::string maint_norm(const std::string& folder) { return vuvod_reg_normalise(folder.c_str()); }

// Only all-lower or all-upper endings count. The answer decides whether a deletion takes one file
// or its whole spectrum folder.
bool maint_is_molecule(const std::string& name) {
    for (const char* end : {".mol", ".MOL", ".sdf", ".SDF"})
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, end) == 0) return true;
    return false;
}

// Marks every slot of the selection whose folder holds the entry.
void maint_mark_holders(VuvodSelection* s, const char* path) {
    if (!s) return;
    const std::string p = path;
    for (int i = 0; i < kVuvodSlots; ++i) {
        const std::string f = s->slots[i].path;
        // An empty slot path would be a prefix of every entry and mark the slot wrongly.
        if (f.empty()) continue;
        const std::string n = maint_norm(f);
        if (p.compare(0, f.size(), f) == 0 || (p + "/").compare(0, n.size(), n) == 0) s->selected[i] = 1;
    }
}

// A real folder, not reached through a symbolic link.
bool maint_real_dir(const std::string& path) {
    // symlink_status does not follow a link in the last component, so a link to a folder gives
    // false, as does a missing path.
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

bool maint_has_entries(const std::string& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    return !ec && it != fs::directory_iterator();
}

// Room for most paths of a selection.
struct PathList {
    // The list has one pointer more than most, so a null stays behind the last path and ends loops
    // that test paths[i]. The count starts as the capacity; the select calls get its address, and
    // afterwards it is read as the number of chosen paths.
    explicit PathList(int most)
        : list(static_cast<std::size_t>(most) + 1, nullptr),
          buffer(static_cast<std::size_t>(most) * (kVuvodEntryMax + 2), '\0'),
          count(most) {}
    std::vector<char*> list;
    std::vector<char> buffer;
    int count;
};

int maint_remove_tree(const std::string& folder) {
    // A link or plain file goes through std::remove, which takes the link itself and leaves its
    // destination alone; only a real folder is removed recursively.
    if (!maint_real_dir(folder)) return std::remove(folder.c_str()) == 0 ? 0 : -1;
    return io_remove_tree(folder.c_str());
}

// The spectra-base folder of an entry path without its file name.
std::string maint_dir_of(const std::string& path) {
    // "/b/ref/c/s/f" gives "/b/ref/c/s". The first loop drops the name, the second the separators
    // before it but never the first character, so "/f" gives "/". A name without a separator gives
    // an empty string. Applied to a folder, it steps one level up.
    std::size_t k = path.size();
    while (k > 0 && !maint_is_sep(path[k - 1])) --k;
    while (k > 1 && maint_is_sep(path[k - 1])) --k;
    return path.substr(0, k);
}

bool maint_in_folders(const std::vector<std::string>& folders, const std::string& folder) {
    // Both sides are normalised before the comparison, because the marked folders and the chosen
    // target may be spelled differently.
    const std::string n = maint_norm(folder);
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) { return maint_norm(f) == n; });
}

std::string maint_first_marked(const VuvodSelection* s) {
    // An empty result stands for "nothing marked"; callers have to test for it before building
    // paths.
    const std::vector<std::string> marked = vuvod_marked_folders(s);
    return marked.empty() ? std::string() : marked.front();
}

void maint_unmark(VuvodSelection* s) { std::fill(std::begin(s->selected), std::end(s->selected), 0); }

// The one target base (single choice of the registered bases).
int maint_choose_target(VuvodSelection* s, std::string* target) {
    char folder[kVuvodNameSize] = "";
    // This wipes the marks of the source choice, so callers must fetch their source folders before
    // they call. The target is then read back from the new marks, not from the folder buffer, and
    // any dialog result other than 1 counts as cancelled.
    maint_unmark(s);
    if (select_sbases(std::span<char>(folder), s, "Select one target spectra base", 1, 1, 0) != 1) return -1;
    *target = maint_first_marked(s);
    return target->empty() ? -1 : 0;
}

bool maint_copy_plain_files(const std::string& from, const std::string& to) {
    std::error_code ec;
    bool ok = true;
    // One level only: subfolders and symbolic links are skipped. A file that fails does not stop
    // the others but turns the result to false, and so does a source folder that cannot be opened.
    for (const auto& item : fs::directory_iterator(from, ec)) {
        if (!item.is_regular_file(ec) || item.is_symlink(ec)) continue;
        const std::string target = to + "/" + item.path().filename().string();
        if (io_copy_file(item.path().c_str(), target.c_str()) < 0) ok = false;
    }
    return ok && !ec;
}

}  // namespace

// --- removing -------------------------------------------------------------------

int vuvod_delete_compound_if_empty(const char* base, const char* compound, int confirm) {
    // The name is joined into a path that may be removed as a tree, so it is checked first. The
    // result is 0 also when the compound still has spectra, does not exist, or the user declines;
    // -1 means bad arguments or a failed removal.
    if (!base || !compound || vuvod_name_check(compound) != 0) return -1;
    const std::string folder = std::string(base) + "/ref/" + compound;
    if (!maint_real_dir(folder)) return 0;
    std::error_code ec;
    // One subfolder with an entry in it keeps the compound. Loose files such as the info file or a
    // molecule do not count, nor do empty subfolders; they go with the tree below.
    for (const auto& item : fs::directory_iterator(folder, ec))
        if (item.is_directory(ec) && maint_has_entries(item.path().string())) return 0;
    // Only this mode asks; with any other value the leftover folder is removed at once.
    if (confirm == kDeleteConfirmEach &&
        !ask_yes_no(vuvod_format("there are no spectra existing for compound %s\ndo you want to remove info and molfile",
                                 compound)
                        .c_str()))
        return 0;
    return io_remove_tree(folder.c_str()) == 0 ? 0 : -1;
}

int vuvod_delete_entries(VuvodSelection* selection, char** paths, int count, int confirm) {
    if (!paths || count < 1) return 0;
    if (confirm == kDeleteAsk) {
        const std::string text = count == 1 ? std::string("Deleting complete experiment from spectra base.\n")
                                            : vuvod_format("Deleting %d complete experiments from spectra base.\n", count);
        // Index 1 is the second choice, to confirm each deletion. It is preset, so an index the
        // dialog leaves untouched leads to the cautious mode.
        int index = 1;
        if (ask_two_choices("Remove files from VUVOD", text.c_str(), "Remove all without confirmation",
                            "Confirm each deletation", &index) != 1)
            return -1;
        confirm = index == 1 ? kDeleteConfirmEach : kDeleteNoConfirm;
    }
    const bool progress = confirm == kDeleteNoConfirm;
    if (progress) show_progress("removing spectra from spectra base", 0, count);
    // The list is worked from its end while the progress counts up: with 5 entries, i = 4 shows 1
    // and i = 1 shows 4. The closing call after the loop shows 5.
    for (int i = count - 1; i >= 0; --i) {
        const char* path = paths[i];
        if (progress && i > 0) show_progress(path, count - i, count);
        MaintEntry e;
        // Entries whose path contains "db:" and paths that do not parse are passed over without a
        // message.
        if (!path || std::strstr(path, "db:") || !maint_parse(path, &e)) continue;
        if (confirm == kDeleteConfirmEach && !ask_yes_no(vuvod_format("Really delete\n   %s ? (yes)", path).c_str()))
            continue;
        maint_mark_holders(selection, path);
        // Only an entry of a spectrum folder takes its folder with it.
        const std::string folder = e.base + "/ref/" + e.compound + "/" + e.spectrum;
        // The parts test matters: with two parts the spectrum is empty and folder would be the
        // compound folder itself, which must not go as a whole. Such entries, and molecule files
        // in a spectrum folder, lose just the one file.
        if (e.parts == 3 && !maint_is_molecule(e.file) && maint_real_dir(folder))
            io_remove_tree(folder.c_str());
        else
            std::remove(path);
        MaintEntry next;
        // The check for an empty compound waits until the last of a run of entries from the same
        // compound. With c/s1 and c/s2 at indexes 0 and 1, it is put off at 1 and made at 0, so
        // the user is not asked about the compound while more of its entries are still to come.
        if (i > 0 && maint_parse(paths[i - 1], &next) && next.base == e.base && next.compound == e.compound) continue;
        vuvod_delete_compound_if_empty(e.base.c_str(), e.compound.c_str(), confirm);
    }
    if (progress) show_progress("removing spectra from ", count, count);
    return 0;
}

int vuvod_delete_command(VuvodSelection* selection) {
    PathList p(kVuvodCommandMost);
    if (vuvod_data_select(selection, p.list.data(), p.buffer, &p.count, kDataTypeNmr | kDataTypeMolecule, 3, 1, 1, 1,
                          1, 0) != 1)
        return -1;
    // Cleared so that afterwards the marks show just the slots whose folders hold entries taken
    // for deletion.
    maint_unmark(selection);
    if (p.count < 1) {
        msg_info("No files selected for deletion");
        return 1;
    }
    // The result is not passed on: 1 says that the selection was completed, also when the user
    // then cancels the deletion.
    vuvod_delete_entries(selection, p.list.data(), p.count, kDeleteAsk);
    return 1;
}

// --- copying ----------------------------------------------------------------------

int vuvod_copy_spectra(char** paths, int count, const char* target) {
    if (!paths || !target) return -2;
    int result = 0;
    if (count > 0) show_progress("copying spectra", 0, count);
    // Each path stands for its whole folder: all plain files beside it are copied. The loop also
    // ends at the first null pointer.
    for (int i = 0; i < count && paths[i]; ++i) {
        const std::string folder = maint_dir_of(paths[i]);
        std::size_t at = folder.find("/ref/");
        if (at == std::string::npos) at = folder.find("\\ref\\");
        if (at == std::string::npos) continue;
        // Everything from "/ref/" on is kept and put behind the target: "/b/ref/c/s" copied to
        // "/t" becomes "/t/ref/c/s".
        const std::string relative = folder.substr(at);
        if (i > 0) show_progress(relative.c_str(), i, count);
        const std::vector<std::string> parts = maint_split(relative);
        // A ".." component could lead the new folder out of the target base, and that folder may
        // be removed below.
        if (std::any_of(parts.begin(), parts.end(), [](const std::string& s) { return s == ".."; })) continue;
        // Room for a file name of nine characters is counted in, so files inside the new folder
        // stay within the limit too. An entry that is too long is reported and skipped without
        // changing the result.
        if (relative.size() + std::strlen(target) + std::strlen("Arr.cp256") >= kVuvodNameSize) {
            vuvod_say("%s%s : name is too long !\n", target, relative.c_str());
            continue;
        }
        const std::string fresh = std::string(target) + relative;
        // file_exists answers 0 when the path is there, here and in the other tests of this code.
        if (file_exists(fresh.c_str()) == 0) {
            if (!ask_yes_no(vuvod_format(" %s\n already exists !\n Do you want to overwrite it ? ", fresh.c_str()).c_str()))
                continue;
            // Copying only adds or replaces files; without this removal, files of the old entry
            // would remain among the new ones.
            if (maint_remove_tree(fresh) != 0) {
                vuvod_say("Cannot remove \n%s", fresh.c_str());
                result = -2;
                continue;
            }
        }
        // A failure is remembered as -2, but the remaining entries are still copied.
        if (io_make_dirs(fresh.c_str(), io_default_mode()) != 0 || !maint_copy_plain_files(folder, fresh)) result = -2;
    }
    if (count > 0) show_progress("", count, count);
    return result;
}

int vuvod_copy_compound(const char* target, const char* source, const char* compound, char** paths, int count) {
    if (!target || !source || !compound || vuvod_name_check(compound) != 0) return -2;
    const std::string to = std::string(target) + "/ref/" + compound;
    const std::string from = std::string(source) + "/ref/" + compound;
    bool own_files = true;
    CompoundNames kept{};
    // The target's own names must be read before anything is copied. They are written back at the
    // very end, after those of the source.
    const bool had_names = vuvod_read_compound_names(target, compound, &kept) > 0;
    // The question comes only when the compound is already in the target and the source has an
    // info or molecule file to bring. In all other cases own_files stays true and the plain files
    // are copied without asking.
    if (file_exists(to.c_str()) == 0) {
        std::vector<std::string> molecules;
        io_list_dir_pattern(from.c_str(), "*.mol", &molecules, 1, kListFiles);
        io_list_dir_pattern(from.c_str(), "*.sdf", &molecules, 1, kListFiles);
        if (file_exists((from + "/info").c_str()) == 0 || !molecules.empty())
            own_files = ask_yes_no("compound already exists in target VUVOD\nDo you want to copy molecule and info file");
    }
    if (own_files && (io_make_dirs(to.c_str(), io_default_mode()) != 0 || !maint_copy_plain_files(from, to))) return -2;
    const int result = vuvod_copy_spectra(paths, count, target);
    // After a failed spectra copy no names are written; the plain files copied before stay in the
    // target.
    if (result < 0) return result;
    CompoundNames names{};
    if (vuvod_read_compound_names(source, compound, &names) > 0)
        vuvod_write_compound_names(target, compound, 1, &names);
    if (had_names) vuvod_write_compound_names(target, compound, 1, &kept);
    return result;
}

int vuvod_copy_spectra_command(VuvodSelection* selection) {
    PathList p(kVuvodCommandMost);
    if (vuvod_data_select(selection, p.list.data(), p.buffer, &p.count, kMaintKinds, 0xff, 1, 1, 1, 1, 0) != 1 ||
        p.count < 1)
        return -1;
    // Has to come before maint_choose_target, which clears these marks.
    const std::vector<std::string> sources = vuvod_marked_folders(selection);
    std::string target;
    if (maint_choose_target(selection, &target) != 0) return -1;
    if (maint_in_folders(sources, target)) return vuvod_say("Source and target VUVOD identical");
    return vuvod_copy_spectra(p.list.data(), p.count, target.c_str());
}

int vuvod_copy_compound_command(VuvodSelection* selection) {
    PathList p(kVuvodCommandMost);
    if (vuvod_compound_data_select(selection, 1, p.list.data(), p.buffer, &p.count, kMaintKinds, 0xff, 0) < 1 ||
        p.count < 1)
        return -1;
    MaintEntry first;
    // The first path alone names the compound for the folder and its names; the spectra are copied
    // by their own paths.
    if (!maint_parse(p.list[0], &first)) return -1;
    const std::string source = maint_first_marked(selection);
    if (source.empty()) return -1;
    std::string target;
    if (maint_choose_target(selection, &target) != 0) return -1;
    if (maint_norm(source) == maint_norm(target)) return vuvod_say("Source and target VUVOD identical");
    return vuvod_copy_compound(target.c_str(), source.c_str(), first.compound.c_str(), p.list.data(), p.count);
}

// --- moving and renaming ----------------------------------------------------------------

namespace {

// The error number is an argument so that callers can also report EEXIST when no system call has
// failed. It must be read from errno before any other call can change it.
int maint_move_failed(const std::string& from, const std::string& to, int error) {
    return vuvod_say("Cannot move \n %s \n to \n %s \n%s", from.c_str(), to.c_str(), std::strerror(error));
}

// The message of a refused new name; true when both names may be used.
bool maint_names_usable(const char* compound, const char* experiment) {
    // A null name is not checked, which lets a compound rename pass just one name.
    const bool bad_compound = compound && vuvod_name_check(compound) != 0;
    const bool bad_experiment = experiment && vuvod_name_check(experiment) != 0;
    if (!bad_compound && !bad_experiment) return true;
    msg_info(bad_compound && bad_experiment ? "invalid compound and experiment name (must not contain wild char)"
             : bad_compound                 ? "invalid compound name (must not contain wild char)"
                                            : "invalid experiment type (must not contain wild char)");
    return false;
}

}  // namespace

int vuvod_move_spectrum(VuvodSelection* selection, const char* path) {
    MaintEntry e;
    // Three parts are required because the move renames a spectrum folder, and a file directly in
    // the compound folder has none.
    if (!selection || !maint_parse(path, &e) || e.parts != 3) return vuvod_say("No data selected");
    // The two filter fields carry the present names into the dialog and bring the edited ones
    // back, so the selection's former filters are overwritten even if the user cancels.
    str_copy_n(selection->compoundFilter, e.compound, kVuvodNameSize);
    str_copy_n(selection->experimentFilter, e.spectrum, kVuvodNameSize);
    if (ask_rename_compound(selection, e.base.c_str()) != 1) return -2;
    const std::string compound = selection->compoundFilter, experiment = selection->experimentFilter;
    if (!maint_names_usable(compound.c_str(), experiment.c_str())) return -1;
    // Counts only the base and the two names, not "/ref/" and the separators: 100 + 40 + 37 = 177
    // is already refused.
    if (e.base.size() + compound.size() + experiment.size() >= 177)
        return vuvod_say("new filename to long, can not rename");
    const std::string old_folder = e.base + "/ref/" + e.compound;
    const std::string new_folder = e.base + "/ref/" + compound;
    if (file_exists(new_folder.c_str()) == 0 && path_is_directory(new_folder.c_str()) != 1) {
        if (std::rename(old_folder.c_str(), new_folder.c_str()) != 0)
            return maint_move_failed(old_folder, new_folder, errno);
    }
    const std::string from = old_folder + "/" + e.spectrum, to = new_folder + "/" + experiment;
    if (io_make_dirs(new_folder.c_str(), io_default_mode()) != 0) return maint_move_failed(from, to, errno);
    // An existing experiment is never replaced or merged. Equal paths are let through, since
    // renaming a folder to itself changes nothing.
    if (file_exists(to.c_str()) == 0 && from != to) return maint_move_failed(from, to, EEXIST);
    if (std::rename(from.c_str(), to.c_str()) != 0) return maint_move_failed(from, to, errno);
    // The old compound folder goes only when nothing is left in it; another spectrum, an info file
    // or a molecule keeps it.
    if (old_folder != new_folder && maint_real_dir(old_folder) && !maint_has_entries(old_folder))
        fs::remove(old_folder);
    const std::string base = maint_norm(e.base);
    // Marks the slots of the base that was changed, comparing normalised folders as the registered
    // spelling may differ.
    for (int i = 0; i < kVuvodSlots; ++i)
        if (selection->slots[i].path[0] && maint_norm(selection->slots[i].path) == base) selection->selected[i] = 1;
    return 0;
}

int vuvod_move_spectrum_command(VuvodSelection* selection) {
    PathList p(1);
    if (vuvod_data_select(selection, p.list.data(), p.buffer, &p.count, kDataTypeNmr | kDataTypeMs, 0xff, 1, 1, 1, 1,
                          0) != 1 ||
        p.count < 1)
        return vuvod_say("No data selected");
    const std::string path = p.list[0];
    // Cleared so that after a successful move only slots of the affected base are marked.
    maint_unmark(selection);
    return vuvod_move_spectrum(selection, path.c_str());
}

int vuvod_rename_compound(const char* base, const char* old_name, const char* new_name) {
    if (!base || !old_name || !new_name) return -1;
    if (vuvod_name_check(old_name) != 0 || !maint_names_usable(new_name, nullptr)) return -1;
    const std::string from = std::string(base) + "/ref/" + old_name, to = std::string(base) + "/ref/" + new_name;
    int error = 0;
    // The target is tested first because a plain rename can replace an empty folder of that name
    // on POSIX systems. Both kinds of failure end in the same message.
    if (file_exists(to.c_str()) == 0)
        error = EEXIST;
    else if (std::rename(from.c_str(), to.c_str()) != 0)
        error = errno;
    if (error == 0) return 0;
    return vuvod_say("Cannot rename compound \n %s \n to \n %s \n%s", old_name, new_name, std::strerror(error));
}

int vuvod_rename_compound_command(VuvodSelection* selection) {
    // One name is wanted; the second pointer stays null as the end of the list.
    std::vector<char*> list(2, nullptr);
    std::vector<char> storage(2 * kVuvodNameSize, '\0');
    int count = 1;
    if (vuvod_compound_select(selection, 1, list.data(), storage, nullptr, &count, 1, 0) < 1 || count < 1 || !list[0])
        return -1;
    const std::string old_name = list[0];
    const std::string base = maint_norm(selection->currentVuvod);
    // Sets or clears every slot, so exactly those of the current base are marked. The selection is
    // saved before the name is asked for and keeps these marks even if the user cancels.
    for (int i = 0; i < kVuvodSlots; ++i)
        selection->selected[i] = selection->slots[i].path[0] && maint_norm(selection->slots[i].path) == base ? 1 : 0;
    vuvod_selection_save(selection);
    char preset[kSettingsTextSize] = "new_compound";
    settings_load("rename_vuvod_compound", "%s", preset);
    char answer[kVuvodNameSize] = "";
    if (ask_text("new compound name", "Rename Compound", preset, answer, 60, sizeof answer) != 1) return -1;
    // Stored before the rename is tried, so the next dialog offers this name even when the rename
    // fails.
    settings_save("rename_vuvod_compound", "%s", answer);
    return vuvod_rename_compound(selection->currentVuvod, old_name.c_str(), answer);
}

// --- export to the data tree ------------------------------------------------------------

namespace {

// The export's path record, kept for the session.
DataPathRecord& export_record() {
    // The defaults are filled in once, on the first call. Later exports get the same record by
    // reference and start from what the user last entered.
    static DataPathRecord record = [] {
        DataPathRecord r{};
        str_copy_n(r.partition, "u", kDataPathFieldSize);
        str_copy_n(r.dataDir, "data", kDataPathFieldSize);
        str_copy_n(r.user, "guest", kDataPathFieldSize);
        str_copy_n(r.spectroscopy, "nmr", kDataPathFieldSize);
        str_copy_n(r.expno, "1", kDataPathFieldSize);
        str_copy_n(r.pdata, "pdata", kDataPathFieldSize);
        str_copy_n(r.procno, "1", kDataPathFieldSize);
        return r;
    }();
    return record;
}

// A folder the export may clear: not the root, not the home folder, no "..".
bool export_target_usable(const std::string& folder) {
    // Stricter than a check for existence, because the export removes or empties this folder with
    // all its contents.
    const std::string n = maint_norm(folder);
    const std::vector<std::string> parts = maint_split(folder);
    return n != "/" && n != maint_norm(home_dir()) && !parts.empty() &&
           std::none_of(parts.begin(), parts.end(), [](const std::string& s) { return s == ".."; });
}

// Copies target/<name>s as <name>s and <name> two levels up and removes it.
void export_move_acquisition(const std::string& target, const char* name) {
    const std::string from = target + "/" + name + "s";
    if (file_exists(from.c_str()) != 0) return;
    // For a target ending in "c/1/pdata/1" and the name "acqu", the file "acqus" moves to
    // "c/1/acqus" and "c/1/acqu". A source without the file is simply skipped.
    const std::string up = maint_dir_of(maint_dir_of(target));
    io_copy_file(from.c_str(), (up + "/" + name + "s").c_str());
    io_copy_file(from.c_str(), (up + "/" + name).c_str());
    std::remove(from.c_str());
}

void export_set_path(SpectrumHeader* header, const std::string& path) {
    str_copy_n(header->path, path, sizeof header->path);
    // The length is taken from the stored text, not from the argument, so the two agree even if
    // the copy was cut short.
    header->path_length = static_cast<int32_t>(std::strlen(header->path));
}

}  // namespace

int vuvod_export_one(SpectrumHeader* header, const char* source, const char* target) {
    if (!header || !source || !target) return -1;
    if (io_make_dirs(target, io_default_mode()) != 0) return -1;
    // Everything in the target goes before the copy, so source and target must be different
    // folders. The files are copied before the data is expanded because the header is then pointed
    // into the target.
    io_clear_dir(target);
    if (!maint_copy_plain_files(source, target)) return -1;
    const std::string t = target;
    if (header->dim_code == 2) {
        export_set_path(header, t + "/2rr");
        if (cpr_expand_file(header, {}) != 0) return -1;
        // The compressed copy is dropped only after the expansion has succeeded.
        std::remove((t + "/Arr.cpr").c_str());
        // The results of these copies are not tested; a missing parameter file does not fail the
        // export.
        io_copy_file((t + "/procs").c_str(), (t + "/proc").c_str());
        io_copy_file((t + "/proc2s").c_str(), (t + "/proc2").c_str());
    } else {
        export_set_path(header, t + "/1r");
        // At least one point is allocated, so a zero or negative size cannot become an empty or
        // enormous vector.
        std::vector<std::int32_t> points(static_cast<std::size_t>(std::max(header->SI[0], 1)));
        if (io_read_1d(header, points) != 0) return -1;
        // Four bytes for each point, multiplied in 64 bits: 1024 points make 4096 bytes. Writing
        // any other number counts as failure.
        const auto bytes = static_cast<std::int64_t>(header->SI[0]) * 4;
        if (io_write_data_file(header, (t + "/1r").c_str(), std::span<const std::int32_t>(points), bytes, 0) != bytes)
            return -1;
        std::remove((t + "/1r.cpr").c_str());
        io_copy_file((t + "/procs").c_str(), (t + "/proc").c_str());
    }
    export_move_acquisition(t, "acqu");
    if (header->dim_code == 2) export_move_acquisition(t, "acqu2");
    return 0;
}

int vuvod_export_entries(char** paths, int count) {
    if (!paths || count < 1) return 0;
    DataPathRecord& record = export_record();
    str_copy_n(record.user, user_name(), kDataPathFieldSize);
    int batch = 0;
    // The first failure or refusal ends the whole run; entries exported before it stay in the data
    // tree.
    for (int i = 0; i < count && paths[i]; ++i) {
        set_info_line(paths[i]);
        MaintEntry e;
        if (!maint_parse(paths[i], &e) || e.parts != 3) return -2;
        str_copy_n(record.name, e.compound, kDataPathFieldSize);
        str_copy_n(record.dataType, e.file, kDataPathFieldSize);
        // The dialog appears for the first entry and, without batch mode, for each one. In batch
        // mode later entries change only name and dataType and keep the other fields from the
        // first dialog.
        if (i == 0 || batch == 0) {
            str_copy_n(record.expno, e.spectrum, kDataPathFieldSize);
            if (data_path_dialog(&record, "Enter the name of a new QAVO-NMRfile", nullptr, kDimsAnyFile, nullptr,
                                 nullptr, 0, nullptr, nullptr) != 1)
                return -1;
        }
        // Asked once, after the first dialog, and only when there is more than one entry; index 1
        // turns batch mode on.
        if (i == 0 && count > 1 &&
            ask_two_choices("Export VUVOD files", "Spectra names", "Select individual names",
                            "Set dataset name = compound name (batch mode)", &batch) != 1)
            return -1;
        char data_path[kVuvodPathSize] = "";
        if (build_data_path(&record, data_path) != 0) return -2;
        const std::string target = maint_dir_of(data_path);
        // Must stand before the removal below. The comma operator shows the message and still
        // returns -2, whatever vuvod_say gives.
        if (!export_target_usable(target)) return vuvod_say("Cannot remove \n%s", target.c_str()), -2;
        if (file_exists(target.c_str()) == 0) {
            if (!ask_yes_no(vuvod_format(" %s\n already exists !\n Do you want to overwrite it ? ", target.c_str()).c_str()))
                return -2;
            if (maint_remove_tree(target) != 0) return vuvod_say("Cannot remove \n%s", target.c_str()), -2;
        }
        SpectrumHeader header{};
        std::string data = paths[i];
        // The suffix is stripped in place, which needs a writable, null-terminated copy; the
        // unchanged path in data still gives the source folder.
        std::vector<char> name(data.begin(), data.end());
        name.push_back('\0');
        strip_companion_suffix(name.data(), "cpr");
        if (fb_read(&header, name.data()) != 0) return -2;
        if (vuvod_export_one(&header, maint_dir_of(data).c_str(), target.c_str()) != 0) return -2;
    }
    clear_info_line();
    return 0;
}

int vuvod_export_command(VuvodSelection* selection) {
    PathList p(kVuvodCommandMost);
    if (vuvod_data_select(selection, p.list.data(), p.buffer, &p.count, kDataTypeNmr, 3, 1, 1, 1, 1, 0) != 1 ||
        p.count < 1)
        return -1;
    return vuvod_export_entries(p.list.data(), p.count);
}
