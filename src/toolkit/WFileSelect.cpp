/*
 * Puts up the platform's file and folder dialogs and hands the choice back through two static
 * buffers, g_file and g_folder. FileSelect also builds the proposed name in g_file before the
 * dialog runs and then writes the result over it, so the buffer has two roles within one call. On
 * cancel the buffer is left empty and null is returned.
 */
#include "toolkit/WFileSelect.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/filedlg.h"
#include "platform/win_system.h"
#include "toolkit/PathUtils.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr std::size_t kPathBuffer = 260;

char g_file[kPathBuffer] = "";
char g_folder[kPathBuffer] = "";

// Where the folder browser starts: the home folder, else the root.
std::string browser_start() {
    const char* home = std::getenv("HOME");
    // file_exists returns 0 for a path that exists.
    if (home && *home && file_exists(home) == 0) return home;
    return "/";
}

}  // namespace

const char* FileSelect(plat::Window /*parent*/, const char* title, const char* start_path, const char* start_name,
                       const char* filter, int save) {
    // Cleared before start_path is read, so an earlier result passed back in as start_path would
    // count as empty.
    g_file[0] = '\0';
    plat::FileDialogRequest request;
    request.mode = save == 1 ? plat::FileDialogMode::Save : plat::FileDialogMode::Open;
    request.title = title ? title : "";

    if (start_path) {
        const std::size_t len = std::strlen(start_path);
        if (len > 1 && start_path[len - 1] != ':' && file_exists(start_path) == 0) {
            request.folder = start_path;
            str_copy_n(g_file, start_path, sizeof g_file);
            path_collapse_separators(g_file);
        }
    }
    if (start_name) path_join(g_file, sizeof g_file, start_name);
    request.proposed = g_file;
    request.filters = plat::file_filters_parse(filter);
    if (request.filters.empty()) request.filters.push_back({"all", "*.*"});
    request.owner = plat::focus_get();

    const std::optional<std::string> chosen = plat::file_dialog_run(request);
    // A path of 260 characters or more is refused rather than cut, since a shortened one would
    // name another file; 259 still fit with the terminator.
    if (!chosen || chosen->size() >= kPathBuffer) {
        g_file[0] = '\0';
        return nullptr;
    }
    str_copy_n(g_file, *chosen, sizeof g_file);
    return g_file;
}

const char* FolderSelect(plat::Window parent, const char* title) {
    g_folder[0] = '\0';
    plat::FileDialogRequest request;
    request.mode = plat::FileDialogMode::Folder;
    request.title = title ? title : "";
    request.folder = browser_start();
    request.owner = parent && plat::window_valid(parent) ? parent : plat::focus_get();

    const std::optional<std::string> chosen = plat::file_dialog_run(request);
    if (!chosen || chosen->empty() || chosen->size() >= kPathBuffer) return nullptr;
    str_copy_n(g_folder, *chosen, sizeof g_folder);
    return g_folder;
}
