/*
 * Finds files in two ways: by expanding wildcards one path component at a time, and by walking
 * whole trees and testing each name or path. wildcard_file_search chooses between them, gathers
 * the hits in a memory stream and then replaces the result file; search_files_to_list runs it and
 * parses that file back into fixed slots. The scan functions need no file and fill a vector
 * directly. Each tree walk carries a set of visited folders made anew for every top-level call,
 * while FsSearch carries the output stream and the count through the recursion.
 */
#include "data/file_search.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <set>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/io_base_2.h"
#include "platform/file_replace.h"
#include "toolkit/PathUtils.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WReport.h"
#include "toolkit/WMessage.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"

namespace {

// The code below looks for '/' alone, so paths pass through here first; a '\' inside a file name
// is taken as a separator too.
std::string fs_to_slashes(std::string_view text) {
    std::string s(text);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Folders already searched, so that links back up the tree end the descent.
class FsVisitedFolders {
public:
    // Identifies a folder by device and inode, so two paths to one folder count as the same. A
    // folder that cannot be examined gives false, the same answer as a repeat, and the walks leave
    // it out.
    bool first_visit(const std::string& folder) {
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0) return false;
        return seen_.insert({st.st_dev, st.st_ino}).second;
    }

private:
    std::set<std::pair<dev_t, ino_t>> seen_;
};

// One running search: the result stream and its found-file counter.
struct FsSearch {
    std::FILE* result = nullptr;
    int found = 0;
    bool progress = false;

    // Collapsing works in place on the string's buffer, so the string must be cut to its new end
    // afterwards. A hit counts even without a result stream, which lets a caller pass null just to
    // count.
    void add(std::string line) {
        path_collapse_separators(line.data());
        line.resize(std::strlen(line.c_str()));
        if (result) {
            std::fputs(line.c_str(), result);
            std::fputc('\n', result);
        }
        ++found;
        if (progress) file_search_progress(found);
    }
};

// folder + "/" + name, without doubling the separator of the root "/".
std::string fs_join(const std::string& folder, const std::string& name) {
    return folder == "/" ? folder + name : folder + "/" + name;
}

// A listing that fails gives an empty list, with any names already delivered dropped, so the
// search simply goes on with other folders.
std::vector<std::string> fs_list_entries(const std::string& dir, const std::string& pattern,
                                      int flags) {
    std::vector<std::string> names;
    if (io_list_dir_pattern(dir.c_str(), pattern.c_str(), &names, -1, flags) < 0) names.clear();
    return names;
}

// One entry of a folder for the recursive walks: folders by lstat, so that
// a symbolic link is never descended into (a link to a file counts as a
// file). Sorted by name; "." and ".." left out.
std::vector<FolderEntry> fs_list_tree(const std::string& dir) {
    std::vector<FolderEntry> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    const int fd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        struct stat st;
        // Names are resolved against the open folder's descriptor, so no path has to be built. An
        // entry that vanished since readdir returned it is skipped.
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            if (::fstatat(fd, e->d_name, &st, 0) != 0 || S_ISDIR(st.st_mode)) continue;
            out.push_back({e->d_name, false});
        } else {
            out.push_back({e->d_name, S_ISDIR(st.st_mode)});
        }
    }
    ::closedir(d);
    // readdir promises no order. Sorting makes results repeatable, and fs_scan_holding_tree
    // depends on it for which subfolders it reaches before its first match.
    std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return out;
}

// Position of the separator before the component holding the first wildcard
// (npos when that component is the first); npos in *wild without a wildcard.
std::size_t fs_wildcard_split_point(std::string_view pattern, std::size_t* wild) {
    std::size_t last_sep = std::string_view::npos;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '*' || c == '?') {
            *wild = i;
            return last_sep;
        }
        if (path_is_separator(c)) last_sep = i;
    }
    *wild = std::string_view::npos;
    return std::string_view::npos;
}

bool fs_split_wild(std::string_view pattern, std::string* head, std::string* tail) {
    std::size_t wild;
    const std::size_t sep = fs_wildcard_split_point(pattern, &wild);
    if (wild == std::string_view::npos) {
        head->clear();
        tail->clear();
        return false;
    }
    if (sep == std::string_view::npos) {
        head->clear();
        *tail = pattern;
    } else {
        *head = pattern.substr(0, sep);
        *tail = pattern.substr(sep + 1);
    }
    return true;
}

std::string fs_current_folder() {
    std::vector<char> buf(4096);
    // ERANGE means the path did not fit, so the buffer doubles from 4096 until it does. After any
    // other error "." stands in, and the paths found are then relative.
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return ".";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

void fs_expand(FsSearch& search, const std::string* base, const std::string& pattern) {
    EventsProcessPending();
    std::string full;
    if (base) {
        full = *base;
        full += '/';
    }
    full += pattern;

    // Files matching the last component.
    const std::size_t last = full.find_last_of('/');
    if (last != std::string::npos) {
        const std::string prefix = full.substr(0, last);
        const std::string dir = prefix.empty() ? std::string("/") : prefix;
        for (const auto& name : fs_list_entries(dir, full.substr(last + 1), kListFiles))
            search.add(prefix + "/" + name);
    }

    // Descend into the folders matching the first wildcard component.
    std::string head, tail;
    fs_split_wild(pattern, &head, &tail);
    const std::size_t tail_sep = tail.find('/');
    // An empty tail means no wildcard is left, and a tail without '/' means the wildcard is in the
    // last component, which the listing above has dealt with. Both end the recursion.
    if (tail.empty() || tail_sep == std::string::npos) return;
    std::string folder;
    if (base) {
        folder = *base;
        folder += '/';
    }
    folder += head;
    folder += '/';
    const std::string rest = tail.substr(tail_sep);
    for (const auto& name : fs_list_entries(folder, tail.substr(0, tail_sep), kListDirectories)) {
        const std::string sub = folder + name;
        fs_expand(search, &sub, rest);
    }
}

// Tries each name as an exact match, then as contained text after a leading '*', then byte by byte
// without regard to case. The '*' test accepts the rest anywhere, so "*.cdf" also takes
// "x.cdf.old", and "*" alone takes every entry.
bool fs_name_matches(const std::string& entry, const char* const* names) {
    for (const char* const* n = names; *n; ++n) {
        const char* name = *n;
        if (entry == name) return true;
        if (name[0] == '*' && entry.find(name + 1) != std::string::npos) return true;
        const std::size_t len = std::strlen(name);
        if (len == entry.size()) {
            bool equal = true;
            for (std::size_t i = 0; i < len && equal; ++i)
                equal = std::tolower(static_cast<unsigned char>(entry[i])) ==
                        std::tolower(static_cast<unsigned char>(name[i]));
            if (equal) return true;
        }
    }
    return false;
}

// folder is passed by value because it is normalised in place. The two passes over the entries
// report a folder's own files before its subfolders are entered.
void fs_search_tree_names(FsSearch& search, std::string folder, const char* const* names, FsVisitedFolders& visited) {
    path_collapse_separators(folder.data());
    folder.resize(std::strlen(folder.c_str()));
    if (!visited.first_visit(folder)) return;
    EventsProcessPending();
    const std::vector<FolderEntry> entries = fs_list_tree(folder);
    for (const FolderEntry& e : entries)
        if (!e.folder && fs_name_matches(e.name, names)) search.add(fs_join(folder, e.name));
    for (const FolderEntry& e : entries)
        if (e.folder) fs_search_tree_names(search, fs_join(folder, e.name), names, visited);
}

bool fs_ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Tests the end of the whole path rather than the file name, so "1r" also accepts a file "11r".
// For "fid.Txt" the accepted endings are "fid.Txt", "fid.txt" and "Fid.Txt".
struct FsScanMatch {
    bool all;
    std::string exact, lower, capital;

    explicit FsScanMatch(const char* pattern) : all(std::strcmp(pattern, "*") == 0), exact(pattern) {
        lower = exact;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        capital = exact;
        if (!capital.empty())
            capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
    }
    bool operator()(const std::string& path) const {
        return all || fs_ends_with(path, exact) || fs_ends_with(path, lower) || fs_ends_with(path, capital);
    }
};

void fs_scan_tree(const std::string& folder, const FsScanMatch& match, std::vector<std::string>& list,
                  FsVisitedFolders& visited) {
    if (!visited.first_visit(folder)) return;
    EventsProcessPending();
    const std::vector<FolderEntry> entries = fs_list_tree(folder);
    for (const FolderEntry& e : entries) {
        if (e.folder) continue;
        std::string path = fs_join(folder, e.name);
        // One byte of a slot is needed for the terminating null, so a path of 191 characters
        // passes and one of 192 does not.
        if (path.size() < static_cast<std::size_t>(kSearchPathSize) && match(path))
            list.push_back(std::move(path));
    }
    for (const FolderEntry& e : entries)
        if (e.folder) fs_scan_tree(fs_join(folder, e.name), match, list, visited);
}

// Adds the folders that hold a matching file. With "*" a folder is added
// once and its subfolders are still scanned; with any other name pattern
// the scan of a folder stops at its first match.
void fs_scan_holding_tree(const std::string& folder, const FsScanMatch& match, std::vector<std::string>& list,
                          FsVisitedFolders& visited) {
    if (!visited.first_visit(folder)) return;
    EventsProcessPending();
    bool added = false;
    // Files and folders are taken in one pass, and their name order decides what is reached. Given
    // a folder "a", a file "m.txt" and a folder "z", the pattern "m.txt" scans "a", adds this
    // folder and returns before "z". With "*" the file only sets added, and "z" is still scanned.
    for (const FolderEntry& e : fs_list_tree(folder)) {
        if (e.folder) {
            fs_scan_holding_tree(fs_join(folder, e.name), match, list, visited);
            continue;
        }
        if (added || !match(fs_join(folder, e.name))) continue;
        // A folder whose path is too long is not listed, yet its match still ends the scan or sets
        // added.
        if (folder.size() < static_cast<std::size_t>(kSearchPathSize)) list.push_back(folder);
        if (!match.all) return;
        added = true;
    }
}

std::string fs_scan_root(const char* pattern) {
    std::string root = fs_to_slashes(pattern);
    const std::size_t wild = root.find_first_of("*?");
    if (wild != std::string::npos) root.resize(wild);
    if (root.empty()) root = ".";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

// Cleans a line of the result file: leading blanks and control characters
// dropped, a '#' and what follows cut, control characters made blanks,
// trailing blanks cut. Bytes of non-ASCII file names are kept.
void fs_clean_result_line(std::string& line) {
    std::size_t start = 0;
    while (start < line.size() && static_cast<unsigned char>(line[start]) <= ' ') ++start;
    line.erase(0, start);
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    // Control characters become blanks before the trailing cut, so a CR or tab at the end goes
    // too: " /d/x", a tab and "#note" leave "/d/x". The unsigned cast keeps bytes above 127 from
    // comparing as negative and being blanked.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < ' ' || c == 127) c = ' ';
    while (!line.empty() && line.back() == ' ') line.pop_back();
}

// Reads the next line (any length) without its LF; false at the end.
bool fs_read_line(std::FILE* in, std::string& line) {
    line.clear();
    char chunk[256];
    bool any = false;
    // fgets delivers at most 255 characters here, so a line of 300 arrives as 255 and then 45 with
    // its LF. A last line without LF is still returned as a line.
    while (std::fgets(chunk, sizeof chunk, in)) {
        any = true;
        const std::size_t n = std::strlen(chunk);
        if (n > 0 && chunk[n - 1] == '\n') {
            line.append(chunk, n - 1);
            return true;
        }
        line.append(chunk, n);
    }
    return any;
}

// Removes path when it exists; false when it exists and cannot be removed.
bool fs_remove_old(const char* path) {
    // No path counts as nothing to remove, so wildcard_file_search can be called without an error
    // file.
    if (!path || !*path) return true;
    return std::remove(path) == 0 || errno == ENOENT;
}

}  // namespace

std::vector<FolderEntry> list_folder_entries(const std::string& folder) { return fs_list_tree(folder); }

// A null pattern is handled like an empty one: both parts come out empty and the result is 0.
int split_at_wildcard(const char* pattern, char* head, char* tail) {
    std::string h, t;
    const bool wild = fs_split_wild(pattern ? pattern : "", &h, &t);
    str_copy_n(head, h, kSearchPathSize);
    str_copy_n(tail, t, kSearchPathSize);
    return wild ? 1 : 0;
}

// A count of 1 would map to position 0, so the clamp raises it to 1. From 1024 files on the
// position stays at 1023, below the full scale that file_search_progress_close reports.
void file_search_progress(int count) {
    char text[48];
    std::snprintf(text, sizeof text, "files found :%5d", count);
    // Position 0 would start a new run: the window is opened by the search.
    show_progress(text, std::clamp(count - 1, 1, kSearchProgressScale - 1), kSearchProgressScale);
    EventsProcessPending();
}

void file_search_progress_close() { show_progress("", kSearchProgressScale, kSearchProgressScale); }

// A given base is put in front of the pattern even when the pattern is absolute. Without a base,
// an absolute pattern is expanded from its own text.
int wildcard_expand(std::FILE* result, const char* base, const char* pattern, int progress) {
    if (!pattern) return 0;
    FsSearch search{result, 0, progress != 0};
    const std::string pat = fs_to_slashes(pattern);
    if (base) {
        const std::string b = fs_to_slashes(base);
        fs_expand(search, &b, pat);
    } else if (path_is_relative(pat.c_str()) == 1) {
        // Relative patterns are searched from the current folder, so that
        // every found path names the file from anywhere.
        const std::string cwd = fs_current_folder();
        fs_expand(search, &cwd, pat);
    } else {
        fs_expand(search, nullptr, pat);
    }
    return search.found;
}

int wildcard_search_names(std::FILE* result, const char* folder, const char* const* names) {
    if (!folder || !names || !names[0]) return 0;
    std::string pattern(folder);
    pattern += '/';
    pattern += names[0];
    return wildcard_expand(result, nullptr, pattern.c_str(), 1);
}

// Unlike wildcard_search_names, this takes folder literally: a wildcard in it is not expanded.
int exact_name_search(std::FILE* result, const char* folder, const char* const* names) {
    if (!folder || !*folder || !names) return 0;
    FsSearch search{result, 0, true};
    FsVisitedFolders visited;
    fs_search_tree_names(search, fs_to_slashes(folder), names, visited);
    return search.found;
}

int exact_name_search_tree(std::FILE* result, const char* folder, const char* const* names) {
    return exact_name_search(result, folder, names);
}

namespace {

// Null selects the search in wildcard_file_search itself. The pointer is atomic so that it can be
// exchanged while another thread starts a search.
std::atomic<WildcardSearchRun> g_wildcard_search_run{nullptr};

}  // namespace

WildcardSearchRun wildcard_file_search_set_run(WildcardSearchRun run) { return g_wildcard_search_run.exchange(run); }

int wildcard_file_search(char* pattern, const char* result_path, const char* error_path,
                         int kind) {
    // The pointer is loaded once, so the value tested is the value called even if it is exchanged
    // in between. A run put in here also takes over the argument checks and the removal of old
    // files.
    if (const WildcardSearchRun run = g_wildcard_search_run.load()) return run(pattern, result_path, error_path, kind);
    if (!pattern || !*pattern || !result_path || !*result_path) return -1;
    if (!fs_remove_old(result_path) || !fs_remove_old(error_path)) return -1;
    // Cuts the caller's text, and must come before the "#" line is written so that this line shows
    // the folder part actually searched.
    if (kind != kSearchKindAny) path_split(pattern, nullptr, 0, nullptr, 0);

    // The list is made in memory and written whole.
    MemoryStream stream;
    std::FILE* result = stream.get();
    if (!result) {
        SystemErrorShow(result_path);
        return -1;
    }
    std::fprintf(result, "#%s\n", pattern);
    const bool progress = kind != kSearchKindAny;
    if (progress) show_progress("files found :    0", 0, kSearchProgressScale);

    int found = 0;
    switch (kind) {
    case kSearchKind1D:
    case kSearchKind2D:
    case kSearchKind3D:
    case kSearchKind4D: {
        const char* file = kind == kSearchKind1D   ? "1r"
                           : kind == kSearchKind2D ? "2rr"
                           : kind == kSearchKind3D ? "3rrr"
                                                   : "4rrrr";
        const char* names[] = {file, nullptr};
        found = wildcard_search_names(result, pattern, names);
        break;
    }
    case kSearchKindAny:
        if (std::strstr(pattern, "Analysis.ascii") || std::strstr(pattern, ".cdf") ||
            std::strstr(pattern, ".Cdf") || std::strstr(pattern, ".CDF")) {
            // path_split cuts its argument in place, so a copy is split and both strings are then
            // resized to their new ends. The name buffer has room for the whole pattern and its
            // null, enough even when there is no folder part.
            std::string folder(pattern);
            std::string name(folder.size() + 1, '\0');
            path_split(folder.data(), nullptr, 0, name.data(), name.size());
            folder.resize(std::strlen(folder.c_str()));
            name.resize(std::strlen(name.c_str()));
            const char* names[] = {name.c_str(), nullptr};
            found = exact_name_search(result, folder.empty() ? "." : folder.c_str(), names);
        } else {
            found = wildcard_expand(result, nullptr, pattern, 0);
        }
        break;
    // An unknown kind finds nothing, but the result file is still written with its "#" line alone.
    default:
        break;
    }

    if (progress) file_search_progress_close();
    std::string text;
    // The stream keeps its error state, so one test here covers all earlier writes. The tests run
    // in this order so that the file is replaced only with text from a stream without errors.
    if (std::ferror(result) || !stream.take(&text) || replace_file_atomically(result_path, text) != 0) {
        SystemErrorShow(result_path);
        return -1;
    }
    return found;
}

// buffer must hold maximum * kSearchPathSize bytes and outlive list, whose entries point into it.
// list is ended before the other arguments are checked, so it can be walked even after -1.
int search_files_to_list(const char* pattern, char** list, char* buffer, int maximum) {
    if (!list) return -1;
    list[0] = nullptr;
    if (!pattern || !*pattern || !buffer || maximum < 0) return -1;

    char result_path[kSessionPathSize];
    char error_path[kSessionPathSize];
    if (session_file_path(result_path, sizeof result_path, "filesearch") != 0 ||
        session_file_path(error_path, sizeof error_path, "filesearch.error") != 0)
        return -1;
    // Should a run put in by wildcard_file_search_set_run write no file, the open below fails
    // instead of reading an earlier result.
    std::remove(result_path);

    std::string work(pattern);
    if (wildcard_file_search(work.data(), result_path, error_path, kSearchKindAny) < 0)
        return -1;

    std::FILE* in = std::fopen(result_path, "rb");
    if (!in) return -1;
    int count = 0;
    std::string line;
    while (count < maximum && fs_read_line(in, line)) {
        // Skips the pattern line before cleaning; the second empty test catches lines that
        // cleaning reduced to nothing.
        if (line.empty() || line[0] == '#') continue;
        fs_clean_result_line(line);
        // A path that does not fit into a slot names no usable file.
        if (line.empty() || line.size() >= static_cast<std::size_t>(kSearchPathSize)) continue;
        // Slots are kSearchPathSize apart, so the third path starts at byte 384. Skipped lines
        // leave no gap, as count grows only with an accepted path.
        char* slot = buffer + static_cast<std::size_t>(count) * kSearchPathSize;
        str_copy_n(slot, line, kSearchPathSize);
        list[count++] = slot;
    }
    std::fclose(in);
    list[count] = nullptr;
    return count;
}

int scan_matching_files(const char* pattern, const char* name_pattern,
                        std::vector<std::string>& list) {
    list.clear();
    if (!pattern || !*pattern || !name_pattern || !*name_pattern) return -1;
    const std::string root = fs_scan_root(pattern);
    // Running out of memory midway leaves no partial list: the collected paths are dropped and
    // shrink_to_fit asks for their storage to be released.
    try {
        FsVisitedFolders visited;
        fs_scan_tree(root, FsScanMatch(name_pattern), list, visited);
    } catch (const std::bad_alloc&) {
        list.clear();
        list.shrink_to_fit();
        return -1;
    }
    return static_cast<int>(list.size());
}

// directory also passes through fs_scan_root, so a wildcard in it cuts the starting folder at that
// point.
int scan_directory_files(const char* directory, const char* pattern,
                         std::vector<std::string>& list) {
    return scan_matching_files(directory, pattern, list);
}

int scan_folders_holding_file(const char* pattern, const char* name_pattern, std::vector<std::string>& list) {
    list.clear();
    if (!pattern || !*pattern || !name_pattern || !*name_pattern) return -1;
    try {
        FsVisitedFolders visited;
        // Subfolders that sort before a folder's first matching file are scanned first, so they
        // can precede their parent in list.
        fs_scan_holding_tree(fs_scan_root(pattern), FsScanMatch(name_pattern), list, visited);
    } catch (const std::bad_alloc&) {
        list.clear();
        list.shrink_to_fit();
        return -1;
    }
    return static_cast<int>(list.size());
}

