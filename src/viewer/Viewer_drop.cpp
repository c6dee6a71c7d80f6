/*
 * Turns a drop on a tool window into load_objects calls. Dropped files are gathered and loaded
 * together at the end, while a dropped folder is searched and its finds loaded as soon as it is
 * met. The search walks through the patterns and folder depths; a path that exists is taken
 * directly, and any other goes to a wildcard search whose result file is read back line by line.
 * Found names lie in the caller's slots and the out list only points into them, so the slots must
 * outlive the list.
 */
#include "viewer/Viewer_drop.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/file_search.h"
#include "data/io_base_2.h"
#include "display/multi_window.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_loader.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/Viewer_window.h"

// The order is a priority: a search that reaches its limit drops the finds of the later patterns.
const char* const kDataFilePatterns[] = {"1r",    "*.tsv", "2rr",   "1r.cpr", "Arr.cpr",     "3rrr",  "*.ft2",
                                         "*.dx",  "*.mol", "*.sdf", "*.histogram", "*.hist", "*.hdx", nullptr};

namespace {

// Search kind of the wildcard search: the pattern as it stands.
constexpr int kSearchPatternAsGiven = 512;
// Origin code of dropped data sets.
constexpr int kDropOrigin = 64;

// The process's own work files of the search; removed again after use.
struct SearchWorkFiles {
    char result[kSessionPathSize] = {};
    char error[kSessionPathSize] = {};
    bool ok = false;

    // When the first call fails the second is not made, so error stays empty and the destructor
    // skips it.
    SearchWorkFiles() {
        ok = session_process_file_path(result, sizeof result, "file_search") == 0 &&
             session_process_file_path(error, sizeof error, "file_search.error") == 0;
    }
    ~SearchWorkFiles() {
        if (result[0]) std::remove(result);
        if (error[0]) std::remove(error);
    }
    // A copy's destructor would remove the work files while the first object still uses them.
    SearchWorkFiles(const SearchWorkFiles&) = delete;
    SearchWorkFiles& operator=(const SearchWorkFiles&) = delete;
};

// Where found names go, and how many more fit.
struct FoundList {
    std::span<char*> out;
    std::span<char> slots;
    // Must not exceed the slots or the entries of out, because add checks nothing else before it
    // writes.
    int max = 0;
    int count = 0;

    bool full() const { return count >= max; }
    void add(const std::string& name) {
        if (full()) return;
        // Slots are used in order: with count 2 the name goes to offset 2 * 192 = 384.
        char* slot = slots.data() + static_cast<std::size_t>(count) * kFoundNameSize;
        str_copy_n(slot, name, kFoundNameSize);  // longer names are cut to the slot
        out[static_cast<std::size_t>(count++)] = slot;
    }
};

bool path_exists(const std::string& path) {
    struct stat st {};
    // stat takes "*" literally, so a wildcard path normally fails here and goes on to the wildcard
    // search.
    return ::stat(path.c_str(), &st) == 0;
}

// Runs the wildcard search on path in the quiet mode and takes its result
// lines.
void search_one_path(const std::string& path, const SearchWorkFiles& work, FoundList& found) {
    // The search takes a writable, zero-terminated buffer, hence the copy of the const path.
    std::vector<char> pattern(path.begin(), path.end());
    pattern.push_back('\0');
    const int saved_mode = ui_mode;
    ui_mode = kFileSearchUiMode;
    wildcard_file_search(pattern.data(), work.result, work.error, kSearchPatternAsGiven);
    // The mode is global, so it is put back before the early return below can leave the program in
    // the quiet mode.
    ui_mode = saved_mode;

    std::FILE* in = std::fopen(work.result, "rb");
    if (!in) return;
    std::string line;
    while (!found.full() && read_text_line(in, &line)) {
        if (line.find('#') != std::string::npos) continue;
        str_clean_line(line.data());
        // Cleaning works on the characters in place; the string's size has to be set to the new
        // terminating zero before the empty test.
        line.resize(std::strlen(line.c_str()));
        if (!line.empty()) found.add(line);
    }
    std::fclose(in);
}

// The path searched at depth levels below the folder.
std::string search_path(const std::string& folder, int depth, const char* pattern) {
    std::string path = folder;
    for (int d = 0; d < depth; ++d) path += "/*";
    path += '/';
    path += pattern;
    return path;
}

// The dropped path without its trailing blanks and line ends.
std::string trimmed_drop_path(const char* name) {
    std::string path(name);
    while (!path.empty() && std::isspace(static_cast<unsigned char>(path.back()))) path.pop_back();
    return path;
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    // A path that stat cannot read also gives false, and drop_files then handles it as a folder.
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Searches a dropped folder and loads what it holds in one call.
void load_folder(ShellRecord* window, const std::string& folder) {
    // The extra entry is for the closing null.
    std::vector<char*> found(kDropMaxNames + 1, nullptr);
    std::vector<char> slots(static_cast<std::size_t>(kDropMaxNames) * kFoundNameSize, '\0');
    const int count = search_data_files(folder.c_str(), found, slots, kDropMaxNames);
    if (count > 0) load_objects(found.data(), count, nullptr, 0, 0, 0, kDropOrigin, 1, window, nullptr, nullptr);
}

}  // namespace

int file_search(const char* folder, const char* const* patterns, std::span<char*> out, std::span<char> slots,
                int max) {
    if (out.empty()) return 0;
    // One entry of out is kept for the end: 257 entries and 256 slots give room for 256 names.
    const int room = static_cast<int>(std::min<std::size_t>(out.size() - 1, slots.size() / kFoundNameSize));
    FoundList found{out, slots, std::clamp(max, 0, room), 0};
    if (folder && *folder && patterns) {
        // Created only when there is something to search; the work files are removed at the end of
        // this block.
        const SearchWorkFiles work;
        const std::string base(folder);
        for (int p = 0; patterns[p] && !found.full() && work.ok; ++p) {
            // All depths of one pattern are searched before the next pattern, nearest level first.
            for (int depth = 0; depth < kFileSearchDepths && !found.full(); ++depth) {
                const std::string path = search_path(base, depth, patterns[p]);
                if (path_exists(path))
                    found.add(path);
                else
                    search_one_path(path, work, found);
            }
        }
    }
    // In bounds because count never passes room, which is at most out.size() - 1.
    out[static_cast<std::size_t>(found.count)] = nullptr;
    return found.count;
}

int search_data_files(const char* folder, std::span<char*> out, std::span<char> slots, int max) {
    return file_search(folder, kDataFilePatterns, out, slots, max);
}

void drop_files(ShellRecord* window, char** names) {
    if (!window || !begin_command(window, kCommandBusy, 0)) return;
    std::vector<std::string> files;
    for (int i = 0; names && names[i]; ++i) {
        // Only plain files count towards this limit, but reaching it ends the whole loop, so
        // folders later in the drop are not loaded either.
        if (static_cast<int>(files.size()) >= kDropMaxNames) break;
        const std::string path = trimmed_drop_path(names[i]);
        // An empty path would search the root folder.
        if (path.empty()) continue;
        if (is_regular_file(path))
            files.push_back(path);
        else
            load_folder(window, path);
    }
    // Loaded after the folders, whatever the order of the drop.
    if (!files.empty()) load_objects(files, nullptr, 0, 0, 0, kDropOrigin, 1, window, nullptr, nullptr);
    end_command(window);
    redraw_viewer(nullptr, window, nullptr);
}

void focus_lost(plat::Window, ShellRecord*, void*) { crosshair_stop(); }
