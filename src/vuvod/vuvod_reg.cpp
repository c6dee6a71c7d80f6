/*
 * Keeps spectra bases and data projects in numbered sections of the installation settings and runs
 * the create, register, remove, clean and update commands on them. Folders are compared through
 * vuvod_reg_find, which normalises and lower-cases both sides, so one folder spelled in two ways
 * gets one slot. The slots are read anew on each call and nothing is cached here. Creating can
 * lead on to registering, which builds the contents file that cleaning later walks through.
 * Deleting from disk and cleaning both pass base_folder_usable first.
 */
#include "vuvod/vuvod_reg.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string_view>

#include "data/io_base_2.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_vexa.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "vuvod/vuvod_lib.h"
#include "data/vuvod_records.h"

// An unknown kind gives 0, so the slot loops, which start at 1 and run below this count, do
// nothing: a lookup then ends in 0 and an add in -1.
int vuvod_reg_slot_count(int kind) {
    return kind == kVuvodRegKindBase || kind == kVuvodRegKindProject ? kVuvodRegSlotCount : 0;
}

std::string vuvod_reg_value_name(int kind, int slot) {
    const char* stem = kind == kVuvodRegKindBase ? "VUVOD" : kind == kVuvodRegKindProject ? "PROJECT" : nullptr;
    return stem ? stem + std::to_string(slot) : std::string();
}

int vuvod_reg_list(char** names, char* buffer, int kind) {
    const int slots = vuvod_reg_slot_count(kind);
    // Found folders are packed without gaps: with only slots 1 and 4 in use they land at offsets 0
    // and 192 and names[2] becomes null. An index in the list is therefore no slot number.
    const bool fill = names && buffer;
    int count = 0;
    for (int slot = 1; slot < slots; ++slot) {
        const std::string section = vuvod_reg_value_name(kind, slot);
        // Starts empty so that a read that stores nothing counts as a free slot.
        char path[kVuvodRegNameSize] = "";
        read_registry(section.c_str(), path, nullptr, nullptr, nullptr, kVuvodRegNameSize);
        if (!path[0]) continue;
        if (fill) {
            char* out = buffer + static_cast<std::size_t>(count) * kVuvodRegNameSize;
            std::snprintf(out, kVuvodRegNameSize, "%s", path);
            names[count] = out;
        }
        ++count;
    }
    // The null pointer always fits: slots 1 to 31 give at most 31 entries, and names holds 32
    // pointers.
    if (fill) names[count] = nullptr;
    return count;
}

int vuvod_reg_list_sbases(char** names, char* buffer) { return vuvod_reg_list(names, buffer, kVuvodRegKindBase); }

int vuvod_reg_list_projects(char** names, char* buffer) {
    return vuvod_reg_list(names, buffer, kVuvodRegKindProject);
}

namespace {

std::string lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 can have.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string slot_folder(int kind, int slot) {
    char path[kVuvodRegNameSize] = "";
    read_registry(vuvod_reg_value_name(kind, slot).c_str(), path, nullptr, nullptr, nullptr, kVuvodRegNameSize);
    return path;
}

template <typename... A>
void message(const char* format, A... args) {
    // The first call only measures and the second writes. The one extra character takes the
    // terminator and is cut off again by the resize; a negative result from snprintf ends as an
    // empty text.
    const int n = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<std::size_t>(std::max(n, 0)) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<std::size_t>(std::max(n, 0)));
    msg_info(text.c_str());
}

// A folder that the remove and clean commands may work on: a spectra base
// (its contents file or its ref folder present) that is neither the root nor
// the home folder.
bool base_folder_usable(const char* folder) {
    // The normalised form ends in '/', so file names can be appended directly. An empty or null
    // folder also becomes "/" and is refused together with the root. Note the opposite answers:
    // file_exists gives 0 for an existing path, path_is_directory gives 1 for a directory.
    const std::string f = vuvod_reg_normalise(folder);
    const std::string home = vuvod_reg_normalise(home_dir());
    const bool is_base = file_exists((f + "vuvod.contents").c_str()) == 0 || path_is_directory((f + "ref").c_str()) == 1;
    if (f == "/" || f == home || !is_base) {
        message("%s is no spectra base folder: nothing removed", folder);
        return false;
    }
    return true;
}

int remove_base_from_disk(const char* folder) {
    set_info_line("Removing .....");
    int result = 0;
    if (io_remove_tree(folder) != 0) {
        // errno is read here, before clear_info_line runs, because later calls could overwrite it.
        message("Cannot remove spectra base directory: \n%s\n%s", folder, std::strerror(errno));
        result = -1;
    }
    clear_info_line();
    return result;
}

// The bases the user marks with the spectra-base form.
bool choose_bases(VuvodSelection* selection, const char* title) {
    // The form needs a folder buffer, but its text is dropped here; callers work from the marks
    // left in selection.
    char folder[kVuvodNameSize] = "";
    return select_sbases(std::span<char>(folder), selection, title, 0, 1, 0) == 1;
}

std::string default_create_folder() { return std::string(home_dir()) + "/My_vuvod"; }

}  // namespace

// For example "\data\b1\\" becomes "/data/b1/". Null, "" and "/" all become "/", which is why
// callers that must tell an empty folder from the root test for it before normalising.
std::string vuvod_reg_normalise(const char* folder) {
    std::string f(folder ? folder : "");
    std::replace(f.begin(), f.end(), '\\', '/');
    while (!f.empty() && f.back() == '/') f.pop_back();
    return f + "/";
}

int vuvod_reg_find(const char* folder, int kind) {
    // Without this test an empty folder would normalise to "/" and match a registered root.
    if (!folder || !*folder) return 0;
    const std::string wanted = lower(vuvod_reg_normalise(folder));
    for (int slot = 1; slot < vuvod_reg_slot_count(kind); ++slot) {
        const std::string path = slot_folder(kind, slot);
        // Free slots must be skipped for the same reason: their empty path would compare equal to
        // "/". The scan runs upwards, so the lowest matching slot wins.
        if (!path.empty() && lower(vuvod_reg_normalise(path.c_str())) == wanted) return slot;
    }
    return 0;
}

int vuvod_reg_find_vuvod(const char* folder) { return vuvod_reg_find(folder, kVuvodRegKindBase); }
int vuvod_reg_find_project(const char* folder) { return vuvod_reg_find(folder, kVuvodRegKindProject); }

int vuvod_reg_add(const char* folder, const char* user, int kind) {
    if (!folder || !*folder) return -1;
    // A folder already registered keeps its section as it is, including the user stored there.
    if (const int slot = vuvod_reg_find(folder, kind)) return slot;
    for (int slot = 1; slot < vuvod_reg_slot_count(kind); ++slot) {
        if (!slot_folder(kind, slot).empty()) continue;
        const std::string path = vuvod_reg_normalise(folder);
        // A failed write ends the search instead of trying the next slot, as all sections go to
        // the same ini file.
        if (registry_write_ini(vuvod_reg_value_name(kind, slot).c_str(), path.c_str(), nullptr, nullptr,
                               user ? user : "") != 1)
            return -1;
        return slot;
    }
    return -1;
}

int vuvod_reg_add_vuvod(const char* folder, const char* user) {
    return vuvod_reg_add(folder, user, kVuvodRegKindBase);
}
int vuvod_reg_add_project(const char* folder, const char* user) {
    return vuvod_reg_add(folder, user, kVuvodRegKindProject);
}

// Deletes the whole section, so vuvod_reg_add can hand the number out again. Other folders keep
// their slots; nothing moves up to close the gap.
int vuvod_reg_remove(const char* folder, int kind) {
    const int slot = vuvod_reg_find(folder, kind);
    if (slot > 0) registry_delete_ini_section(vuvod_reg_value_name(kind, slot).c_str());
    return slot;
}

int vuvod_reg_remove_vuvod(const char* folder) { return vuvod_reg_remove(folder, kVuvodRegKindBase); }
int vuvod_reg_remove_project(const char* folder) { return vuvod_reg_remove(folder, kVuvodRegKindProject); }

int vuvod_is_absolute(const char* folder) { return folder && folder[0] == '/' ? 1 : 0; }

int vuvod_check_absolute(const char* folder) {
    if (vuvod_is_absolute(folder)) return 0;
    message("The specified directory must be an absolute pathname\n%s", folder ? folder : "");
    return -1;
}

int vuvod_create(const char* folder, int do_register, int no_ask) {
    char chosen[kVuvodNameSize] = "";
    if (folder) {
        str_copy_n(chosen, folder, sizeof chosen);
    } else {
        // The default goes in first so that it stays when no setting has been saved yet. The
        // answer is saved before it is checked, so a folder refused below is offered again next
        // time for correction.
        str_copy_n(chosen, default_create_folder(), sizeof chosen);
        settings_load("vuvod_create_path", "%s", chosen);
        if (ask_line(chosen, 60,
                     "Absolute directory name (e.g. e:\\My_vuvod) needed for VUVOD storage\nVUVOD directory",
                     "create new VUVOD", sizeof chosen) != 1)
            return -1;
        settings_save("vuvod_create_path", "%s", chosen);
    }
    if (vuvod_check_absolute(chosen) != 0) return -1;
    if (!no_ask && file_exists(chosen) == 0) {
        const std::string question = std::string(" ") + chosen + "\n already exists !\n Do you want to overwrite it ? ";
        if (ask_yes_no(question.c_str()) != 1) return -1;
    }
    // The empty first entry makes the base folder itself, before its subfolders. When one step
    // fails, the folders made so far stay on disk.
    for (const char* sub : {"", "/ref", "/pat", "/docu", "/info"}) {
        const std::string path = std::string(chosen) + sub;
        if (io_make_dirs(path.c_str(), 0775) != 0) {
            message("Cannot create spectra base: %s \n%s", chosen, std::strerror(errno));
            return -1;
        }
    }
    return do_register ? vuvod_register(chosen) : 0;
}

int vuvod_register(const char* folder) {
    char chosen[kVuvodNameSize] = "";
    if (folder) {
        str_copy_n(chosen, folder, sizeof chosen);
    } else {
        settings_load("vuvod_create_path", "%s", chosen);
        if (select_sbases(std::span<char>(chosen), nullptr, "Register VUVOD", 0, 1, 0) != 1) return -1;
    }
    // This test has to come before vuvod_reg_add_vuvod, which returns the existing slot for a
    // known folder and so would report a repeated registration as a success.
    if (vuvod_reg_find_vuvod(chosen) > 0) {
        message("%s is already registered", chosen);
        return -1;
    }
    if (vuvod_check_absolute(chosen) != 0) return -1;
    if (path_is_directory(chosen) != 1) {
        msg_info("The VUVOD directory does not exist");
        return -1;
    }
    set_info_line("Installing .....");
    if (vuvod_reg_add_vuvod(chosen, user_name()) < 0) {
        clear_info_line();
        message("Registration of VUVOD failed\nPerhaps you need Administrator rights to register the VUVOD on your "
                "system\nuser=%s, vuvod dir = %s",
                user_name(), chosen);
        return -1;
    }
    set_info_line("Updating the vuvod contents file ...");
    // The contents are built only once the slot is taken. The number of files is just printed; the
    // return value stays 0 whatever it is.
    const int files = vuvod_build_contents(chosen, 1);
    std::printf("files in content file: %d\n", files);
    std::fflush(stdout);
    clear_info_line();
    return 0;
}

int vuvod_remove(VuvodSelection* selection, int ask) {
    if (!selection) return -1;
    // Cancelling the form is no error and gives 0. With ask 0 the marks already in selection are
    // used.
    if (ask && !choose_bases(selection, "Remove VUVOD")) return 0;
    int result = 0;
    for (int i = 0; i < kVuvodSlots; ++i) {
        const char* folder = selection->slots[i].path;
        if (!selection->selected[i] || !folder[0]) continue;
        // The fixed words take 36 characters, so the 64 spare ones leave room for them and the
        // terminator beside a folder of kVuvodNameSize.
        char text[kVuvodNameSize + 64];
        std::snprintf(text, sizeof text, "The spectra base %s was unregistered.\n", folder);
        int choice = 0;
        // The question comes before anything is changed. Cancelling it ends the whole command:
        // this base and the later ones stay registered, while those already handled remain
        // removed.
        if (ask_two_choices("Remove VUVOD from disk", text, "Do not remove VUVOD from disk", "Remove VUVOD from disk",
                            &choice) != 1)
            break;
        // Checked before unregistering, so a refused folder keeps its slot and the loop goes on
        // with the next base. Choice 0 touches no files and needs no check.
        if (choice == 1 && !base_folder_usable(folder)) {
            result = -1;
            continue;
        }
        // The slot is freed first. If the deletion then fails, the base is no longer registered
        // although files may remain, and the result is -1.
        vuvod_reg_remove_vuvod(folder);
        if (choice == 1 && remove_base_from_disk(folder) != 0) result = -1;
    }
    return result;
}

int vuvod_clean(const char* base) {
    if (!base || !base_folder_usable(base)) return -1;
    std::FILE* in = std::fopen(vuvod_contents_path(base, kContentsKindBase).c_str(), "rb");
    // A base whose contents file cannot be opened has no entries to walk through and counts as
    // done.
    if (!in) return 0;
    int total = 1024;
    int count = 0;
    char entry[kVuvodPathSize];
    show_progress("Cleaning ", 0, total);
    while (vuvod_contents_next_path(in, base, entry, sizeof entry) == 0) {
        // The number of entries is unknown, so the total is a guess that doubles in time: at entry
        // 1023 it goes from 1024 to 2048, and the bar never looks full before the end.
        if (++count > total - 2) total *= 2;
        const std::string text = std::string("Cleaning \n") + entry;
        show_progress(text.c_str(), std::min(count, total - 1), total);
        // Only files inside the base: an entry that climbs out is left alone.
        const std::string_view below = std::string_view(entry).substr(std::min(std::strlen(base), std::strlen(entry)));
        if (below.find("..") != std::string_view::npos || !strip_companion_suffix(entry, "cpr")) continue;
        // "cpr" itself is not in the list, so the compressed spectrum stays. The result of remove
        // is ignored because a companion file may well not exist.
        for (const char* ending : {"cp256", "cpress", "cpr.fb"})
            std::remove(make_companion_name(std::string_view(entry), ending).c_str());
    }
    std::fclose(in);
    show_progress("", total, total);
    return 0;
}

int vuvod_clean_selected(VuvodSelection* selection) {
    if (!selection || !choose_bases(selection, "Clean VUVOD")) return 0;
    // A base that fails does not stop the others; it only turns the result into -1.
    int result = 0;
    for (int i = 0; i < kVuvodSlots; ++i)
        if (selection->selected[i] && selection->slots[i].path[0] && vuvod_clean(selection->slots[i].path) != 0)
            result = -1;
    return result;
}

int vuvod_update(const VuvodSelection* selection) {
    if (!selection) return 0;
    for (int i = 0; i < kVuvodSlots; ++i) {
        const char* folder = selection->slots[i].path;
        // Database paths are passed over, since the rebuild works on folders on disk.
        if (!selection->selected[i] || !folder[0] || is_db_path(folder)) continue;
        const std::string text = std::string("Updating ") + folder + " ...";
        set_info_line(text.c_str());
        vuvod_build_contents(folder, 1);
    }
    set_info_line("");
    return 0;
}
