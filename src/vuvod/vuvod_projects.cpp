/*
 * Manages projects, which are registered folders with a contents list of data set paths, and the
 * user-defined keys of both projects and spectra bases. Project commands start from a form over
 * the saved choice and then work through the marked folders one by one. Adding keys takes two
 * steps in fixed order: the keys are written at the spectra, then contents_apply_keys brings the
 * folder's contents in line. Renaming and removing keys is shared by both sorts of folder, told
 * apart by a kind argument. A cancel partway returns -1 and leaves earlier folders changed.
 */
#include "vuvod/vuvod_projects.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base_2.h"
#include "data/vuvod_records.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_3.h"
#include "forms/edit_vexa.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WReport.h"
#include "toolkit/WSelect.h"
#include "toolkit/WUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "vuvod/vuvod_key_editor.h"
#include "vuvod/vuvod_keys.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_reg.h"
#include "vuvod/vuvod_select.h"

namespace {

// Most data sets one command takes. The pointer lists get one element more, so that a full list
// still ends with a null pointer.
constexpr int kProjectMostData = 6144;
// The kind passed to the key functions for project folders; the spectra-base commands in this file
// pass 1.
constexpr int kProjectKindFolder = 2;
// Bytes per path in the selection buffer: 6144 slots of 192 bytes make 1179648 bytes.
constexpr std::size_t kProjectPathSlot = 192;

template <typename... A>
void project_message(const char* format, A... args) {
    // Longer texts are cut at 1023 characters. Arguments go to snprintf unchanged, so strings must
    // be passed as c_str().
    char text[1024];
    std::snprintf(text, sizeof text, format, args...);
    msg_info(text);
}

// The project form over the user's saved choice, saved when confirmed.
bool project_choose(ProjectSelection* record, int keys) {
    // Loaded first so that the form opens with the last confirmed choice; a cancelled form saves
    // nothing.
    project_defaults_load(record);
    if (select_project_data(record, keys, 0, 0) != 1) return false;
    project_defaults_save(record);
    return true;
}

// A contents line without its key part.
std::string project_line_path(const std::string& line) {
    // Lets a listed line be compared with a plain path: "e:\data\s1;KEY_x" gives "e:\data\s1", and
    // a line without keys comes back whole.
    const std::size_t keys = line.find(";KEY_");
    return keys == std::string::npos ? line : line.substr(0, keys);
}

bool project_folder_is_empty(const std::string& folder) {
    std::error_code ec;
    // A folder that cannot be examined, such as one already gone, counts as empty, so
    // project_remove does not ask about its contents.
    return std::filesystem::is_empty(folder, ec) || ec;
}

// Shared read-only by all chunks. It borrows the three vectors, which must stay alive and
// unchanged until the parallel run is over.
struct AddKeysJob {
    const std::vector<std::string>* paths;
    const std::vector<std::string>* names;
    const std::vector<std::string>* values;
    int first;
};

// One chunk of spectra: their user_keys files get the keys; the number
// that failed. The chunk that starts at the first spectrum reports progress.
int add_keys_chunk(void* argument, int from, int to) {
    const auto* job = static_cast<const AddKeysJob*>(argument);
    int failed = 0;
    for (int i = from; i < to; ++i) {
        // Progress covers this chunk alone, as a sample of the whole run: with 100 spectra in
        // chunks of 25 it counts to 25.
        if (from == job->first) show_progress("updating keys", i - from, to - from);
        if (vuvod_spectrum_set_keys((*job->paths)[static_cast<std::size_t>(i)].c_str(), *job->names, *job->values) !=
            0)
            ++failed;
    }
    if (from == job->first) show_progress("updating keys", to - from, to - from);
    return failed;
}

}  // namespace

// The marked folders in slot order. A null selection gives an empty list, the count is capped at
// the size of the arrays, and marked slots without a name are skipped.
std::vector<std::string> project_marked_folders(const ProjectSelection* selection) {
    std::vector<std::string> out;
    if (!selection) return out;
    for (int i = 0; i < std::min(selection->projectCount, kVuvodSlots); ++i)
        if (selection->selected[i] && selection->folders[i][0]) out.emplace_back(selection->folders[i]);
    return out;
}

// Registers folder as a project, or asks for one when folder is null. Returns 0, or -1 when
// cancelled, refused or failed. The folder has to exist before it is registered.
int project_create(const char* folder) {
    char chosen[kVuvodNameSize] = "";
    if (folder) {
        str_copy_n(chosen, folder, sizeof chosen);
    } else {
        str_copy_n(chosen, "e:\\My_project", sizeof chosen);
        settings_load("project_name", "%s", chosen);
        if (ask_project_folder(std::span<char>(chosen)) != 1) return -1;
        // Saved before the checks below, so a rejected name is offered again next time.
        settings_save("project_name", "%s", chosen);
    }
    if (vuvod_check_absolute(chosen) != 0) return -1;
    if (vuvod_reg_find_project(chosen) > 0) {
        project_message("%s is already registered", chosen);
        return -1;
    }
    std::error_code ec;
    // An existing folder is kept with its files after a yes; this function deletes nothing and
    // goes straight to the registration.
    if (std::filesystem::exists(chosen, ec)) {
        const std::string question = std::string(" ") + chosen + "\n already exists !\n Do you want to overwrite it ? ";
        if (ask_yes_no(question.c_str()) != 1) return -1;
    } else if (io_make_dirs(chosen, 0775) != 0) {
        project_message("Cannot create project : %s \n%s", chosen, std::strerror(errno));
        return -1;
    }
    if (vuvod_reg_add_project(chosen, user_name()) < 0) {
        project_message("Cannot create project : %s \n%s", chosen, "registration failed");
        return -1;
    }
    return 0;
}

// Adds the chosen data sets to the contents of each marked project. The data is chosen once and
// applied to all of them; the data sets themselves are not touched.
int project_add_data() {
    ProjectSelection record{};
    if (!project_choose(&record, 0)) return -1;
    std::vector<char*> list(kProjectMostData + 1, nullptr);
    // The pointers in list refer into this buffer, so it must outlive their use.
    std::vector<char> buffer(static_cast<std::size_t>(kProjectMostData) * kProjectPathSlot, '\0');
    const int chosen = general_data_select(list.data(), buffer.data(), kProjectMostData, kDataNmr, 3, kDataFromTree,
                                           "Select data for the project", nullptr);
    if (chosen < 1) return -1;
    for (const std::string& folder : project_marked_folders(&record)) {
        std::vector<std::string> lines;
        project_contents_read(folder.c_str(), &lines);
        // Known paths without their key parts, so that a data set already listed with keys is
        // recognised. The lines themselves keep their keys.
        std::set<std::string> listed;
        for (const std::string& l : lines) listed.insert(project_line_path(l));
        int added = 0;
        for (int i = 0; i < chosen && list[static_cast<std::size_t>(i)]; ++i) {
            const std::string path = list[static_cast<std::size_t>(i)];
            // insert fails both for a path already in the project and for one chosen twice. With 5
            // chosen and 2 of them listed, the message reads "3 new files (5 selected)".
            if (!listed.insert(path).second) continue;
            lines.push_back(path);
            ++added;
        }
        if (project_contents_write(folder.c_str(), lines) == 0)
            project_message("%d new files (%d selected) added to %s", added, chosen, folder.c_str());
        else
            project_message("Can't add %d new files to %s", added, folder.c_str());
    }
    return 0;
}

// Takes data sets off the contents lists of the marked projects; the data sets stay on disk.
int project_remove_data() {
    ProjectSelection record{};
    if (!project_choose(&record, 0)) return -1;
    for (const std::string& folder : project_marked_folders(&record)) {
        std::vector<std::string> lines;
        if (project_contents_read(folder.c_str(), &lines) <= 0) continue;
        std::vector<const char*> items;
        // These pointers refer into lines, which must not change while the list is shown.
        for (const std::string& l : lines) items.push_back(l.c_str());
        std::vector<int> marks(lines.size(), 0);
        int most = static_cast<int>(lines.size());
        // Leaving the list without confirming skips this project only; the next one is still
        // offered.
        if (SelectList(ToplevelGet(), "Select Project to remove", nullptr, items, marks, &most, {}) != 0) continue;
        // Nothing ticked removes nothing.
        if (std::none_of(marks.begin(), marks.end(), [](int m) { return m > 0; })) continue;
        std::vector<std::string> kept;
        // marks runs parallel to lines. Unticked lines are written back whole, keys included;
        // ticking all of them writes an empty list.
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (marks[i] <= 0) kept.push_back(lines[i]);
        const int count = static_cast<int>(kept.size());
        if (project_contents_write(folder.c_str(), kept) == 0)
            project_message("%d files (out of %d ) kept in %s", count, static_cast<int>(lines.size()), folder.c_str());
        else
            project_message("Can't keep %d files in %s", count, folder.c_str());
    }
    return 0;
}

// Unregisters the marked projects and removes their folders. The order matters: key values first,
// then the registration, the project files and last the directory.
int project_remove() {
    ProjectSelection record{};
    if (!project_choose(&record, 0)) return -1;
    for (const std::string& folder : project_marked_folders(&record)) {
        std::vector<UserKeyValues> keys;
        if (read_key_values(folder.c_str(), &keys, kProjectKindFolder) > 0) {
            int choice = 0;
            // Cancelling ends the whole command, with projects earlier in the list already
            // removed.
            if (ask_two_choices("Remove project", "User defined key values are stored at spectra",
                                "Keep key values at spectra", "Remove key values at spectra", &choice) != 1)
                return -1;
            // Must come before the project files go, because the command reads the key names from
            // the folder again. The last argument 1 removes every key without further questions.
            if (choice == 1) user_key_remove_command({folder}, kProjectKindFolder, 1);
        }
        vuvod_reg_remove_project(folder.c_str());
        // Removed ahead of the emptiness test, so that the project's own files do not trigger the
        // question below.
        io_remove_files_matching(folder.c_str(), "project.*");
        if (!project_folder_is_empty(folder)) {
            char question[512];
            std::snprintf(question, sizeof question, "Project directory %s not empty.\nDo you want to remove it?",
                          folder.c_str());
            // A no keeps the directory and what is left in it, but the project is already
            // unregistered.
            if (ask_yes_no(question) != 1) continue;
        }
        if (io_remove_tree(folder.c_str()) != 0)
            project_message("Cannot remove project directory: \n%s\n%s", folder.c_str(), std::strerror(errno));
    }
    return 0;
}

// Writes keys to chosen data sets of the marked projects. One form chooses projects and data
// together, hence no project_choose here.
int project_add_user_key() {
    ProjectSelection record{};
    project_defaults_load(&record);
    std::vector<char*> list(kProjectMostData + 1, nullptr);
    std::vector<char> buffer(static_cast<std::size_t>(kProjectMostData) * kProjectPathSlot, '\0');
    int count = 0;
    if (project_data_select(&record, list.data(), buffer.data(), &count, kProjectMostData) != 1 || count < 1) return -1;
    project_defaults_save(&record);
    const std::vector<std::string> folders = project_marked_folders(&record);
    // Null-terminated list for the editor, pointing into folders, which therefore has to outlive
    // it.
    std::vector<const char*> bases;
    for (const std::string& f : folders) bases.push_back(f.c_str());
    bases.push_back(nullptr);
    std::vector<std::string> names, values;
    if (edit_spectrum_user_keys(bases.data(), &names, &values, nullptr, 1, nullptr, kProjectKindFolder) != 1)
        return -1;
    // Confirmed without a key: nothing to write, and not an error.
    if (names.empty()) return 0;
    for (int i = 0; i < count && list[static_cast<std::size_t>(i)]; ++i) {
        show_progress("updating keys", i, count);
        vuvod_spectrum_set_keys(list[static_cast<std::size_t>(i)], names, values);
    }
    show_progress("updating keys", count, count);
    // After the spectra have their keys, each marked project's contents are brought up to date,
    // since a data set may be listed in several of them.
    for (const std::string& f : folders) contents_apply_keys(f.c_str(), 1, kProjectKindFolder);
    return 0;
}

int project_rename_user_key() {
    ProjectSelection record{};
    if (!project_choose(&record, 0)) return -1;
    return user_key_rename_command(project_marked_folders(&record), kProjectKindFolder);
}

int project_remove_user_key() {
    ProjectSelection record{};
    if (!project_choose(&record, 0)) return -1;
    // The final 0 makes the command ask for one key per project and confirm its removal.
    return user_key_remove_command(project_marked_folders(&record), kProjectKindFolder, 0);
}

// Renames one key in each folder, asking anew per folder. Returns 0, or -1 at the first folder
// without keys, a cancel or a bad name; folders after that are not visited.
int user_key_rename_command(const std::vector<std::string>& folders, int kind) {
    for (const std::string& folder : folders) {
        std::vector<UserKeyValues> keys;
        if (read_key_values(folder.c_str(), &keys, kind) <= 0) {
            project_message("No user defined keys found in\n%s", folder.c_str());
            return -1;
        }
        std::vector<const char*> names;
        for (const UserKeyValues& k : keys) names.push_back(k.name.c_str());
        int choice = 0;
        if (ask_key_name(names.data(), static_cast<int>(names.size()), &choice, "rename user defined key") != 1)
            return -1;
        // Guards the index below against a confirmed form without a valid choice.
        if (choice < 0 || choice >= static_cast<int>(keys.size())) return -1;
        const std::string& old_name = keys[static_cast<std::size_t>(choice)].name;
        char new_name[kUserKeyNameSize] = {};
        str_copy_n(new_name, old_name.c_str(), sizeof new_name);
        if (edit_key_rename(old_name.c_str(), std::span<char>(new_name)) != 1) return -1;
        // An unchanged name needs no rewrite; the next folder follows.
        if (old_name == new_name) continue;
        if (vuvod_key_name_check(new_name) != 0) {
            msg_info("A key name must not contain non-printable character");
            return -1;
        }
        // A new name with 1 renames; the removal command passes null and 0 to the same function.
        key_change_all(folder.c_str(), old_name.c_str(), new_name, 1, kind);
    }
    return 0;
}

// Removes keys from each folder: with remove_all every key without asking, otherwise one chosen
// and confirmed key per folder.
int user_key_remove_command(const std::vector<std::string>& folders, int kind, int remove_all) {
    for (const std::string& folder : folders) {
        std::vector<UserKeyValues> keys;
        if (read_key_values(folder.c_str(), &keys, kind) <= 0) {
            // When everything is to go, a folder without keys is already done; in the interactive
            // case it ends the command with a message.
            if (remove_all) continue;
            project_message("No user defined keys found in\n%s", folder.c_str());
            return -1;
        }
        if (remove_all) {
            for (const UserKeyValues& k : keys) key_change_all(folder.c_str(), k.name.c_str(), nullptr, 0, kind);
            continue;
        }
        std::vector<const char*> names;
        for (const UserKeyValues& k : keys) names.push_back(k.name.c_str());
        int choice = 0;
        if (ask_key_name(names.data(), static_cast<int>(names.size()), &choice, "remove user defined key") != 1)
            return -1;
        if (choice < 0 || choice >= static_cast<int>(keys.size())) return -1;
        const std::string& name = keys[static_cast<std::size_t>(choice)].name;
        char question[512];
        std::snprintf(question, sizeof question, "Do you really want to remove key \"%s\" from %s", name.c_str(),
                      folder.c_str());
        // A no keeps the key and moves on to the next folder, while a cancelled choice above ends
        // the command.
        if (ask_yes_no(question) == 1) key_change_all(folder.c_str(), name.c_str(), nullptr, 0, kind);
    }
    return 0;
}

// Adds the keys to every spectrum listed in the base's contents. Returns the number of spectra
// that failed, 0 also for a null base or one without listed spectra.
int vuvod_add_keys_to_all(const char* base, const std::vector<std::string>& names,
                          const std::vector<std::string>& values) {
    if (!base) return 0;
    std::vector<std::string> paths;
    if (std::FILE* contents = std::fopen(vuvod_contents_path(base, 1).c_str(), "r")) {
        char path[kVuvodEntryMax + 256];
        // Spectra only: molecule files carry no keys.
        while (vuvod_contents_next_path(contents, base, path, sizeof path) == 0) {
            int kind = 0, dims = 0;
            vuvod_entry_kind(path, &kind, &dims);
            if (kind != kDataTypeMolecule) paths.emplace_back(path);
        }
        std::fclose(contents);
    }
    if (paths.empty()) return 0;
    // The 0 must equal the start index given to AppParallelChunks, otherwise no chunk would match
    // job.first and progress would not be shown.
    AddKeysJob job{&paths, &names, &values, 0};
    int failed = 0;
    // If the parallel run itself fails, the count is not usable and every spectrum is taken as
    // failed.
    if (AppParallelChunks(&add_keys_chunk, &job, 0, static_cast<int>(paths.size()), &failed) != 0 || failed < 0)
        failed = static_cast<int>(paths.size());
    // Runs once after the parallel part, so that the chunks do not touch the shared contents, and
    // also when some spectra failed.
    contents_apply_keys(base, 1, 1);
    if (failed > 0) project_message("could not add keys to %d spectra", failed);
    return failed;
}

// Asks for keys once per run of neighbouring paths of the same base and returns the number of runs
// updated, or -1 on cancel. Paths should come grouped by base: A, A, B opens two forms, but A, B,
// A opens three.
int vuvod_add_keys_to_paths(const std::vector<std::string>& paths) {
    int updated = 0;
    std::size_t at = 0;
    while (at < paths.size()) {
        char base[kVuvodEntryMax + 256] = {}, compound[kVuvodEntryMax + 256] = {};
        char spectrum[kVuvodEntryMax + 256] = {}, file[kVuvodEntryMax + 256] = {};
        vuvod_split_ref_path(paths[at].c_str(), base, compound, spectrum, file);
        std::size_t end = at + 1;
        for (; end < paths.size(); ++end) {
            char other[kVuvodEntryMax + 256] = {};
            // Only the base counts here; compound, spectrum and file are scratch space for the
            // split.
            vuvod_split_ref_path(paths[end].c_str(), other, compound, spectrum, file);
            if (std::strcmp(other, base) != 0) break;
        }
        std::error_code ec;
        // Runs whose path gave no base, or whose base folder is not there, are passed over without
        // a message.
        if (base[0] && std::filesystem::is_directory(base, ec)) {
            const char* const bases[] = {base, nullptr};
            std::vector<std::string> names, values;
            // A cancel stops here; runs handled before it keep their new keys.
            if (edit_spectrum_user_keys(bases, &names, &values, nullptr, 1, nullptr, 1) != 1) return -1;
            if (!names.empty()) {
                for (std::size_t i = at; i < end; ++i) {
                    show_progress("updating keys", static_cast<int>(i - at), static_cast<int>(end - at));
                    vuvod_spectrum_set_keys(paths[i].c_str(), names, values);
                }
                show_progress("updating keys", static_cast<int>(end - at), static_cast<int>(end - at));
                contents_apply_keys(base, 1, 1);
                ++updated;
            }
        }
        at = end;
    }
    return updated;
}

int vuvod_add_user_key_command() {
    auto selection = std::make_unique<VuvodSelection>();
    vuvod_selection_load(selection.get());
    std::vector<char*> list(kProjectMostData + 1, nullptr);
    // One slot of kVuvodEntryMax + 2 bytes per entry, larger than the project slots.
    std::vector<char> buffer(static_cast<std::size_t>(kProjectMostData) * (kVuvodEntryMax + 2), '\0');
    // Starts at the list's capacity, unlike the count in project_add_user_key, which starts at 0.
    int count = kProjectMostData;
    if (vuvod_data_select(selection.get(), list.data(), buffer, &count, kDataNmr, 3, 1, 1, 1, 1, 0) != 1) return -1;
    std::vector<std::string> paths;
    for (int i = 0; i < count && list[static_cast<std::size_t>(i)]; ++i) paths.emplace_back(list[static_cast<std::size_t>(i)]);
    // The number of updated runs is folded into 0, so confirming without any key also counts as
    // success.
    return vuvod_add_keys_to_paths(paths) < 0 ? -1 : 0;
}

int vuvod_rename_user_key_command() {
    auto selection = std::make_unique<VuvodSelection>();
    vuvod_selection_load(selection.get());
    if (select_sbases(std::span<char>(), selection.get(), "rename user defined key", 0, 1, 0) != 1) return -1;
    // The marks set in the form decide which bases are visited; 1 is the kind for spectra bases.
    return user_key_rename_command(vuvod_marked_folders(selection.get()), 1);
}

int vuvod_remove_user_key_command() {
    auto selection = std::make_unique<VuvodSelection>();
    vuvod_selection_load(selection.get());
    if (select_sbases(std::span<char>(), selection.get(), "remove user defined key", 0, 1, 0) != 1) return -1;
    // The 0 selects the interactive removal, one confirmed key per marked base.
    return user_key_remove_command(vuvod_marked_folders(selection.get()), 1, 0);
}
