/*
 * Copies, lists and removes files on disk and tidies short texts, keeping no state between calls.
 * Paths given with either separator are turned to "/" before they reach the system. Listings split
 * the search text, read the matching entries and sort them; the directory copy and the pattern
 * removal are built on that listing. The copy functions all end in the single-file copy, which
 * fills a replacement for the target and commits it only after every block was read and written.
 */
#include "data/io_base_2.h"

#include "toolkit/PathUtils.h"
#include "platform/file_replace.h"
#include "toolkit/l_proc_lib.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr int kDirMode = 0775;            // mode of every directory the system creates
constexpr mode_t kCopyMode = 0644;        // copies: readable by all, never executable
// Limit for the whole file path handed to io_make_parent_dir, not just for its directory part.
constexpr std::size_t kParentDirMax = 191;
constexpr std::size_t kCopyBlock = 65536;
// One io_remove_files_matching call takes at most this many files, the first ones in sorted order.
constexpr int kRemoveMax = 6144;

// A path as the system passes it, with "\" separators turned into "/".
std::string to_native(const char* path) {
    std::string p(path ? path : "");
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

std::string join(const char* dir, const char* name) {
    // The separator is added even when dir already ends in one: "data/" and "proc" give
    // "data//proc", which the system reads as "data/proc".
    std::string p = to_native(dir);
    p += '/';
    p += to_native(name);
    return p;
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Wildcard match ('*' any run, '?' one character), case ignored as the
// platform's directory search does.
bool wildcard_match(const char* pat, const char* name) {
    // star is the last '*' seen and resume the place in name where its run ends for now. On a
    // mismatch the run grows by one character and the pattern restarts behind the star: "*ab" on
    // "aab" fails at the second 'a', moves resume to 1 and then matches.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pat == '*') {
            star = pat++;
            resume = name;
        } else if (*pat == '?' || (*pat && fold(*pat) == fold(*name))) {
            ++pat;
            ++name;
        } else if (star) {
            pat = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pat == '*') ++pat;
    // The name is used up, so the pattern fits only if nothing but stars was left of it.
    return *pat == '\0';
}

// Entries of dir matching pattern ("." and ".." left out), with whether
// they are directories (symbolic links count as what they point at).
struct Entry {
    std::string name;
    bool is_dir;
};

// Appends to out without clearing it; false only when the directory cannot be opened. Order is
// whatever readdir delivers.
bool read_entries(const std::string& dir, const std::string& pattern, std::vector<Entry>* out) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    // Only the exact pattern "*.*" is widened, so that it also finds names without a dot.
    std::string pat = pattern == "*.*" ? std::string("*") : pattern;
    const int fd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
        if (!wildcard_match(pat.c_str(), name)) continue;
        struct stat st;
        // Stays false when the entry cannot be examined, so a link whose target is gone is listed
        // as a file.
        bool is_dir = false;
        if (::fstatat(fd, name, &st, 0) == 0) is_dir = S_ISDIR(st.st_mode);
        out->push_back({name, is_dir});
    }
    ::closedir(d);
    return true;
}

// Splits a search text into directory and pattern.
void split_search(const char* dir, const char* pattern, std::string* directory, std::string* pat) {
    if (pattern) {
        *directory = to_native(dir);
        *pat = pattern;
        return;
    }
    const std::string text = to_native(dir);
    const std::size_t sep = text.find_last_of('/');
    if (sep == std::string::npos) {
        *directory = ".";
        *pat = text;
    } else {
        *directory = sep == 0 ? std::string("/") : text.substr(0, sep);
        *pat = text.substr(sep + 1);
    }
}

// Removes the entry name of the directory dir_fd; directories are emptied
// first, symbolic links are removed themselves.
int remove_entry_at(int dir_fd, const char* name) {
    struct stat st;
    // The link itself is examined, not its target, so a link to a directory is unlinked below and
    // the directory behind it stays untouched.
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(dir_fd, name, 0) == 0 ? 0 : -1;
    // O_NOFOLLOW makes the open fail if the name has become a link since the check above, which
    // keeps the descent inside the tree.
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* d = ::fdopendir(fd)) {
            // Names are gathered before anything is deleted, because readdir gives no firm promise
            // about entries removed during the scan. Each level of the recursion keeps one
            // descriptor open.
            std::vector<std::string> names;
            while (dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.emplace_back(e->d_name);
            // Results of the entries are not looked at: whatever remains makes the removal of the
            // directory below fail, and that gives the -1.
            for (const auto& n : names) remove_entry_at(::dirfd(d), n.c_str());
            ::closedir(d);  // closes fd
        } else {
            ::close(fd);
        }
    }
    return ::unlinkat(dir_fd, name, AT_REMOVEDIR) == 0 ? 0 : -1;
}

}  // namespace

// ------------------------------------------------------------- directories

int io_make_parent_dir(const char* file_path) {
    if (!file_path || !*file_path) return -1;
    // A bare name lies in the current directory, so there is nothing to create.
    if (!std::strpbrk(file_path, "/\\")) return 0;
    if (std::strlen(file_path) > kParentDirMax) return -1;
    std::string copy(file_path);
    // Each part of the path is at most as long as the path, so its size plus one for the
    // terminator suffices for both outputs.
    std::string dir(copy.size() + 1, '\0');
    std::string name(copy.size() + 1, '\0');
    path_split(copy.data(), dir.data(), dir.size(), name.data(), name.size());
    // Cuts the zero bytes behind the text; without this dir.empty() would never be true.
    dir.resize(std::strlen(dir.c_str()));
    if (dir.empty()) return 0;
    const std::string native = to_native(dir.c_str());
    if (path_is_directory(native.c_str()) == 1 || file_exists(native.c_str()) == 0) return 0;
    return io_make_dirs(native.c_str(), kDirMode);
}

// ------------------------------------------------------------------ copies

int io_copy_file(const char* source, const char* target) {
    // Returns a positive number after a copy, 0 when source and target are the same file, -1 on
    // failure. Callers therefore test the sign only.
    if (!source || !*source || !target || !*target) return -1;
    if (std::strcmp(source, target) == 0) {
        std::printf("source and target are identical\n");
        std::printf("%s\n", source);
        return 0;
    }
    const std::string src = to_native(source);
    const std::string dst = to_native(target);
    struct stat s_st, t_st;
    if (::stat(src.c_str(), &s_st) == 0 && ::stat(dst.c_str(), &t_st) == 0 && s_st.st_dev == t_st.st_dev &&
        s_st.st_ino == t_st.st_ino) {
        // the same file under another spelling: copying would empty it
        std::printf("source and target are identical\n");
        std::printf("%s\n", source);
        return 0;
    }
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return -1;
    // A copy is readable by all and never executable, whatever it replaces.
    ReplaceOptions options;
    options.new_file_mode = kCopyMode;
    options.force_mode = true;
    FileReplacement replacement;
    if (replacement.open(dst, options) != 0) {
        std::printf("Creating %s failed\n", target);
        ::close(in);
        return -1;
    }
    std::vector<char> block(kCopyBlock);
    int result = 1;
    bool failed = false;
    for (bool first = true;; first = false) {
        ssize_t n;
        // A read interrupted by a signal is repeated and does not count as an error.
        do {
            n = ::read(in, block.data(), block.size());
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            // An empty source prints this message with 0 bytes but is no failure: the empty target
            // is committed and the result stays 1.
            if (first) std::printf("Error: %d bytes read from %s\n", static_cast<int>(n), source);
            if (n < 0) failed = true;  // a read error, not the end of the file
            break;
        }
        if (fd_write_all(replacement.fd(), block.data(), static_cast<std::size_t>(n)) != 0) {
            if (first) std::printf("Error: %d bytes written to %s\n", -1, target);
            failed = true;
            break;
        }
        // Holds the size of the last block, not the total: a file of 100,000 bytes read in full
        // blocks gives 65,536 and then 34,464, which is returned.
        result = static_cast<int>(n);
    }
    ::close(in);
    if (failed || replacement.commit() != 0) return -1;
    return result;
}

int io_copy_file_to_dir(const char* src_dir, const char* dst_dir, const char* name) {
    if (!src_dir || !dst_dir || !name || !*name) return -1;
    const std::string from = join(src_dir, name);
    const std::string to = join(dst_dir, name);
    return io_copy_file(from.c_str(), to.c_str());
}

// names ends with a null pointer; alternatives and required, when given, are read at the same
// index and must be as long. Result -2 means the target directory could not be made, -1 that a
// required file and its alternative both failed, otherwise 1. A required file without an
// alternative is only reported.
int io_copy_file_list(const char* src_dir, const char* dst_dir, const char* const* names,
                      const char* const* alternatives, const int* required) {
    if (!dst_dir || io_make_dirs(dst_dir, kDirMode) != 0) {
        // The mode is printed in decimal, so 0775 appears as 509.
        std::printf("Can't create %s with access %d\n", dst_dir ? dst_dir : "", kDirMode);
        return -2;
    }
    int result = 1;
    for (int i = 0; names && names[i]; ++i) {
        if (io_copy_file_to_dir(src_dir, dst_dir, names[i]) >= 0) continue;
        // Optional files may be missing without a message; a null required makes all of them
        // optional.
        if (!required || !required[i]) continue;
        std::printf("copy of %s to %s failed\n", join(src_dir, names[i]).c_str(), dst_dir);
        if (alternatives && alternatives[i]) {
            // The alternative is stored under its own name, not under the name it stands in for.
            if (io_copy_file_to_dir(src_dir, dst_dir, alternatives[i]) < 0) {
                std::printf("alternative copy of %s to %s failed\n", join(src_dir, alternatives[i]).c_str(),
                            dst_dir);
                result = -1;
            }
        }
    }
    return result;
}

int io_copy_dir_files(const char* src_dir, const char* dst_dir) {
    if (!src_dir || !*src_dir || !dst_dir || !*dst_dir) return -1;
    std::vector<std::string> names;
    // The -1 lifts the limit on the count. Only files are asked for, so subdirectories are neither
    // copied nor entered.
    if (io_list_dir_pattern(src_dir, "*", &names, -1, kListFiles) < 0) return -1;
    int result = 0;
    // A failed file does not stop the loop; the rest are still copied and the result becomes -1.
    for (const auto& n : names)
        if (io_copy_file_to_dir(src_dir, dst_dir, n.c_str()) < 0) result = -1;
    return result;
}

void io_copy_par_files(const char* data_file, const char* target_dir, int kind) {
    static constexpr const char* k1D[] = {"proc", "procs", "title", nullptr};
    static constexpr const char* k2D[] = {"level", "luta",   "meta",   "n2r1",  "n2r2",  "outd", "p2r1",
                                          "p2r2",  "proc",   "proc2",  "proc2s", "procs", "title", nullptr};
    if (!data_file || !target_dir) return;
    const char* const* list = kind == 1 ? k1D : kind == 2 ? k2D : nullptr;
    if (!list) return;
    std::string dir(data_file);
    const std::size_t sep = dir.find_last_of("/\\");
    // The separator is kept so that a file directly under the root gives "/" and not an empty
    // directory.
    dir = sep == std::string::npos ? std::string(".") : dir.substr(0, sep + 1);
    // With no required list, parameter files that the data set lacks are skipped silently.
    io_copy_file_list(dir.c_str(), target_dir, list, nullptr, nullptr);
}

// ---------------------------------------------------------------- listings

int io_list_dir_pattern(const char* dir, const char* pattern, std::vector<std::string>* names, int maximum,
                        int flags) {
    // Cleared before any check, so a failed call leaves the list empty.
    if (names) names->clear();
    if (!dir || !*dir) return -1;
    std::string directory, pat;
    split_search(dir, pattern, &directory, &pat);
    std::vector<Entry> entries;
    if (!read_entries(directory, pat, &entries)) return -1;
    std::vector<std::string> found;
    for (auto& e : entries)
        if ((e.is_dir && (flags & kListDirectories)) || (!e.is_dir && (flags & kListFiles)))
            found.push_back(std::move(e.name));
    // Sorting comes before the cut, so a maximum keeps the first names in byte order and not a
    // random choice of readdir.
    std::sort(found.begin(), found.end());
    if (maximum >= 0 && found.size() > static_cast<std::size_t>(maximum)) found.resize(static_cast<std::size_t>(maximum));
    // Taken before found is moved away.
    const int count = static_cast<int>(found.size());
    if (names) *names = std::move(found);
    return count;
}

int io_list_dir_pattern(const char* dir, const char* pattern, char** names, int maximum, char* buffer,
                        std::size_t buffer_size, int flags) {
    std::vector<std::string> found;
    // A negative maximum means no limit in the vector form, but here it becomes 0, since the
    // caller's array has a fixed size.
    const int n = io_list_dir_pattern(dir, pattern, &found, maximum < 0 ? 0 : maximum, flags);
    if (n < 0) return -1;
    if (!names) return n;
    int count = 0;
    std::size_t used = 0;
    for (const auto& name : found) {
        // Terminator plus one spare byte: "proc" occupies 5 bytes and advances used by 6.
        const std::size_t need = name.size() + 2;
        // Stops at the first name that does not fit, even if a later one would, so the count can
        // be below the number found.
        if (!buffer || used + need > buffer_size) break;
        std::memcpy(buffer + used, name.c_str(), name.size() + 1);
        names[count++] = buffer + used;
        used += need;
    }
    // The closing null needs a slot of its own: names must have room for maximum + 1 pointers,
    // even for maximum 0. The pointers lead into buffer, which has to outlive them.
    names[count] = nullptr;
    return count;
}

int io_list_dir(const char* dir, char** names, int maximum, char* buffer, std::size_t buffer_size, int flags) {
    return io_list_dir_pattern(dir, "*", names, maximum, buffer, buffer_size, flags);
}

// ---------------------------------------------------------------- removals

void io_remove_files_matching(const char* dir, const char* pattern) {
    std::vector<std::string> names;
    if (io_list_dir_pattern(dir, pattern ? pattern : "*", &names, kRemoveMax, kListFiles) <= 0) return;
    // Links to files are removed themselves; links to directories count as directories in the
    // listing and stay.
    for (const auto& n : names) ::unlink(join(dir, n.c_str()).c_str());
}

int io_remove_tree(const char* dir) {
    if (!dir || !*dir) return -1;
    // Trailing separators are dropped because "link/" would be resolved to the directory behind
    // the link. A lone "/" is kept.
    std::string p = to_native(dir);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return remove_entry_at(AT_FDCWD, p.c_str());
}

// Removes the entries directly in dir that are not directories, links to directories included;
// subdirectories stay with their contents. Gives 0 even when dir cannot be opened or an entry
// cannot be removed; -1 is only for a null or empty dir.
int io_clear_dir(const char* dir) {
    if (!dir || !*dir) return -1;
    const std::string d = to_native(dir);
    const int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return 0;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(listing))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.emplace_back(e->d_name);
    for (const auto& n : names) {
        struct stat st;
        if (::fstatat(::dirfd(listing), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            ::unlinkat(::dirfd(listing), n.c_str(), 0);
    }
    ::closedir(listing);
    return 0;
}

// ------------------------------------------------------------ path and text

void path_split_default(const char* path, char* dir_out, std::size_t dir_size, char* name_out,
                        std::size_t name_size) {
    const std::string p = path ? path : "";
    const std::size_t sep = p.find_last_of("/\\");
    std::string dir, name;
    // A bare name gets "." as its directory. Either output may be null when the caller needs just
    // one part.
    if (sep == std::string::npos) {
        dir = ".";
        name = p;
    } else {
        dir = to_native(p.substr(0, sep).c_str());
        name = p.substr(sep + 1);
    }
    if (dir_out) str_copy_n(dir_out, dir.c_str(), dir_size);
    if (name_out) str_copy_n(name_out, name.c_str(), name_size);
}

// Turns bytes outside 33 to 127 into blanks and cuts blanks at the end, but keeps at least one
// character: "ab\n" becomes "ab", "\n" becomes a single blank.
void str_blank_controls(char* text) {
    if (!text || !*text) return;
    std::size_t len = 0;
    for (; text[len]; ++len) {
        // Unsigned, so that bytes above 127 do not compare as negative numbers.
        const auto c = static_cast<unsigned char>(text[len]);
        if (c < 33 || c > 127) text[len] = ' ';
    }
    while (len > 1 && text[len - 1] == ' ') --len;
    text[len] = '\0';
}

// Drops leading blanks and control bytes, everything from '#' on, and blanks at the end: "  a b #
// c" becomes "a b". A line with only a remark becomes empty.
void str_clean_line(char* text) {
    if (!text || !*text) return;
    const char* p = text;
    while (*p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 33 && c <= 127) break;
        ++p;
    }
    // The text is moved down in place; len never gets ahead of p, so no byte is overwritten before
    // it is read.
    std::size_t len = 0;
    for (; *p && *p != '#'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        text[len++] = (c < 32 || c > 127) ? ' ' : static_cast<char>(c);
    }
    while (len > 0 && text[len - 1] == ' ') --len;
    text[len] = '\0';
}

// Right-aligns text to column before, then fills with blanks up to column after: "abc" with 5 and
// 8 gives two blanks, the text and three blanks. Longer text is printed whole, never cut.
void io_print_padded(std::FILE* stream, const char* text, int before, int after) {
    if (!stream) return;
    if (!text) text = "";
    const int len = static_cast<int>(std::strlen(text));
    int width = 0;
    for (; width < before - len; ++width) std::fputc(' ', stream);
    std::fputs(text, stream);
    width += len;
    for (; width < after; ++width) std::fputc(' ', stream);
}
