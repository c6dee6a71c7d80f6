/*
 * General helpers for bit masks, files, paths, strings, arrays, peak search and search patterns,
 * working on buffers and arrays the caller owns. Buffer sizes include the terminator, and bounded
 * copies go through copy_bounded, which cuts and terminates. Higher functions build on lower ones:
 * search_value_matches classifies its pattern with search_pattern_kind, and find_first_extremum
 * tests points with is_local_max and is_local_min. Offset lists made by the neighbour functions
 * end with kOffsetListEnd, which their users rely on. Shared state between calls is limited to the
 * random generator and the stopwatch.
 */
#include "toolkit/l_proc_lib.h"

#include "toolkit/PathUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>
#include <unordered_set>

namespace {

// Longest path io_make_dirs creates.
constexpr std::size_t kMakeDirsMaxPath = 383;

// Entry i has only bit i set. The array functions index it with n & 31, so that lookup cannot
// leave the table.
constexpr std::uint32_t kBitMasks[32] = {
    0x00000001u, 0x00000002u, 0x00000004u, 0x00000008u, 0x00000010u, 0x00000020u,
    0x00000040u, 0x00000080u, 0x00000100u, 0x00000200u, 0x00000400u, 0x00000800u,
    0x00001000u, 0x00002000u, 0x00004000u, 0x00008000u, 0x00010000u, 0x00020000u,
    0x00040000u, 0x00080000u, 0x00100000u, 0x00200000u, 0x00400000u, 0x00800000u,
    0x01000000u, 0x02000000u, 0x04000000u, 0x08000000u, 0x10000000u, 0x20000000u,
    0x40000000u, 0x80000000u,
};

// Both slash forms count as separators on every platform.
bool is_sep(char c) { return c == '/' || c == '\\'; }
// Changes ASCII letters only and ignores the locale, so bytes above 127, such as UTF-8 sequences,
// pass through unaltered.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_line_end(char c) { return c == '\0' || c == '\n' || c == '\r'; }

// Stops at the first terminator, line feed or carriage return; s must not be null.
std::size_t line_length(const char* s) {
    std::size_t n = 0;
    while (!is_line_end(s[n])) ++n;
    return n;
}

// Copies len characters (bounded by size) and terminates; returns the
// number copied.
std::size_t copy_bounded(char* out, std::size_t size, const char* text, std::size_t len) {
    if (!out || size == 0) return 0;
    // One byte is kept for the terminator: "abcdef" into four bytes gives "abc". memmove allows
    // the source to lie inside the destination.
    if (len >= size) len = size - 1;
    if (len) std::memmove(out, text, len);
    out[len] = '\0';
    return len;
}

// Lower-cases A..Z of the last path component of s.
void lower_last_component(std::string& s) {
    std::size_t start = 0;
    // Searches backwards for the last separator; without one the whole string is lower-cased.
    // "Dir/FILE.TXT" becomes "Dir/file.txt".
    for (std::size_t i = s.size(); i-- > 0;) {
        if (is_sep(s[i])) {
            start = i + 1;
            break;
        }
    }
    for (std::size_t i = start; i < s.size(); ++i) s[i] = lower(s[i]);
}

// The line of s with its last path component lower-cased.
std::string line_lower_filename(const char* s) {
    std::string out(s, line_length(s));
    lower_last_component(out);
    return out;
}

bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// A number as the C library's atof reads it (C locale), 0 when none.
double read_number(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    // from_chars does not accept a leading plus sign, so it is skipped by hand.
    if (*s == '+') ++s;
    double v = 0.0;
    const char* end = s + std::strlen(s);
    auto r = std::from_chars(s, end, v, std::chars_format::general);
    // A number outside the range of double also ends here and reads as 0.
    if (r.ec != std::errc()) return 0.0;
    return v;
}

// Reads leading digits and ignores what follows, so "12abc" gives 12. No number, or one too large
// for int, gives 0.
int int_at(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    if (*s == '+') ++s;
    int v = 0;
    const char* end = s + std::strlen(s);
    auto r = std::from_chars(s, end, v);
    if (r.ec != std::errc()) return 0;
    return v;
}

}  // namespace

// ---------------------------------------------------------------- bit masks

void bit_set(int i, std::uint32_t* mask) {
    // A bit number outside 0..31 is ignored, since it would read beyond the mask table.
    if (mask && i >= 0 && i < 32) *mask |= kBitMasks[i];
}

void bit_clear(int i, std::uint32_t* mask) {
    if (mask && i >= 0 && i < 32) *mask &= ~kBitMasks[i];
}

int bit_test(int i, std::uint32_t mask) {
    if (i < 0 || i >= 32) return 0;
    return (mask & kBitMasks[i]) ? 1 : 0;
}

// Counts from 1 so that 0 can mean an empty mask: mask 8 gives 4.
int bit_first_set(std::uint32_t mask) {
    for (int i = 0; i < 32; ++i)
        if (mask & kBitMasks[i]) return i + 1;
    return 0;
}

void bitarr_set(int n, std::uint32_t* array) {
    // n >> 5 picks the 32-bit word and n & 31 the bit in it: n = 37 is bit 5 of word 1. No length
    // is passed, so the caller must make sure the array reaches that word.
    if (array && n >= 0) array[n >> 5] |= kBitMasks[n & 31];
}

void bitarr_clear(int n, std::uint32_t* array) {
    if (array && n >= 0) array[n >> 5] &= ~kBitMasks[n & 31];
}

void bitarr_toggle(int n, std::uint32_t* array) {
    if (array && n >= 0) array[n >> 5] ^= kBitMasks[n & 31];
}

int bitarr_test(int n, const std::uint32_t* array) {
    if (!array || n < 0) return 0;
    return (array[n >> 5] & kBitMasks[n & 31]) ? 1 : 0;
}

int bitarr_intersects(const std::uint32_t* a, const std::uint32_t* b, int size_bytes) {
    if (!a || !b) return 0;
    // The size is in bytes but compared in whole words; with 10 bytes only the first two words are
    // looked at.
    for (int i = 0; i < size_bytes / 4; ++i)
        if (a[i] & b[i]) return 1;
    return 0;
}

// -------------------------------------------------------------------- files

int file_exists(const char* path) {
    if (!path || !*path) return -1;
    struct stat st;
    return ::stat(path, &st) == 0 ? 0 : -1;
}

// A record reference such as "a.sdf:7" is reduced to "a.sdf" before the test, because the record
// number is not part of a file name on disk.
int file_exists_sdf(const char* path) {
    if (!path || !*path) return -1;
    // As long as the input including its terminator, so the extracted file name is not cut.
    std::string file(std::strlen(path) + 1, '\0');
    if (sdf_record_ref(path, file.data(), file.size(), nullptr) == 1) return file_exists(file.c_str());
    return file_exists(path);
}

// Has three answers, 1 for a directory, 0 for something else and -1 for nothing there, so callers
// compare with 1 instead of testing for non-zero.
int path_is_directory(const char* path) {
    if (!path || !*path) return -1;
    struct stat st;
    if (::stat(path, &st) != 0) return -1;
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

std::int64_t file_size(const char* path) {
    if (!path || !*path) return -1;
    struct stat st;
    if (::stat(path, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

int file_rename(const char* old_name, const char* new_name) {
    if (!old_name || !*old_name || !new_name || !*new_name) return -1;
    // rename() replaces an existing target in one step; on failure the
    // target is left as it was.
    return std::rename(old_name, new_name) == 0 ? 0 : -1;
}

// Octal permissions; the process umask can still take bits away when a directory is made.
int io_default_mode() { return 0775; }

// Tries the full path first and goes up one level only when a parent is missing. For "a/b/c" with
// just "a" present, the call for "a/b" succeeds and "c" is then created on the second try.
int io_make_dirs(const char* path, int mode) {
    if (!path || !*path) return -1;
    if (std::strlen(path) > kMakeDirsMaxPath) return -1;
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    if (::mkdir(p.c_str(), static_cast<mode_t>(mode)) == 0) return 0;
    // An existing name is a success only if it is a directory; a plain file of that name is a
    // failure.
    if (errno == EEXIST) return path_is_directory(p.c_str()) == 1 ? 0 : -1;
    if (errno != ENOENT) return -1;
    std::size_t sep = p.find_last_of('/');
    // With no parent left to create, recursion stops here.
    if (sep == std::string::npos || sep == 0) return -1;
    const std::string parent = p.substr(0, sep);
    if (io_make_dirs(parent.c_str(), mode) != 0) return -1;
    if (::mkdir(p.c_str(), static_cast<mode_t>(mode)) == 0) return 0;
    // Another process may have created the directory between the two attempts, which is as good as
    // creating it here.
    if (errno == EEXIST) return path_is_directory(p.c_str()) == 1 ? 0 : -1;
    return -1;
}

int file_touch(const char* path) {
    if (!path || !*path) return -1;
    // Null times mean the current time for both access and modification. A missing file is not
    // created.
    return ::utimensat(AT_FDCWD, path, nullptr, 0) == 0 ? 0 : -1;
}

// Gives the whole file or nothing: a failed or short read returns null and leaves *size_out at 0.
std::unique_ptr<char[]> file_read_all(const char* path, std::size_t* size_out) {
    if (size_out) *size_out = 0;
    if (!path || !*path) return nullptr;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // An empty file also gives null, so callers cannot tell it from an unreadable one by the
    // result alone.
    if (::fstat(fd, &st) != 0 || st.st_size <= 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    // The extra byte holds a terminator, so text files can be used as a C string; *size_out does
    // not count it.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size + 1]);
    if (!buffer) {
        ::close(fd);
        return nullptr;
    }
    std::size_t got = 0;
    // read may deliver less than asked, so the loop goes on until the size is reached. An
    // interrupted call is repeated, and a result of 0 means the file ended early.
    while (got < size) {
        const ssize_t n = ::read(fd, buffer.get() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != size) return nullptr;
    buffer[size] = '\0';
    if (size_out) *size_out = size;
    return buffer;
}

// A given header text decides alone and the stream is not touched. Otherwise the stream is left at
// its start, so a caller in the middle of a file loses its position.
int is_tagged_format(std::FILE* stream, const char* header) {
    if (header) return std::strncmp(header, "$##", 3) == 0 ? 1 : 0;
    if (!stream) return 0;
    char head[4] = {0, 0, 0, 0};
    std::rewind(stream);
    const std::size_t n = std::fread(head, 1, sizeof head, stream);
    std::rewind(stream);
    return (n >= 3 && std::strncmp(head, "$##", 3) == 0) ? 1 : 0;
}

int stream_write_line(const char* text, std::FILE* stream) {
    if (!stream) return -1;
    // Null text still writes the line feed and so gives an empty line.
    if (text && std::fputs(text, stream) == EOF) return -1;
    return std::fputc('\n', stream) == EOF ? -1 : 0;
}

// Returns the character that ended the line, "\n" or EOF. A last line without a line feed returns
// EOF although the buffer holds text, so look at the buffer before stopping.
int stream_read_line(char* buffer, std::size_t size, std::FILE* stream) {
    std::size_t n = 0;
    int c = EOF;
    if (stream) {
        while ((c = std::fgetc(stream)) != EOF && c != '\n') {
            // Carriage returns are dropped wherever they stand, not only before the line feed.
            if (c == '\r') continue;
            // Characters that no longer fit are read and dropped, so the next call starts on a new
            // line.
            if (buffer && n + 1 < size) buffer[n++] = static_cast<char>(c);
        }
    }
    if (buffer && size > 0) buffer[n] = '\0';
    return c;
}

void wait_for_return() {
    std::fputs("\nHit return to continue : ", stdout);
    std::fflush(stdout);
    (void)std::getchar();
}

// ------------------------------------------------------ data-set file names

std::string make_companion_name(std::string_view data_file, std::string_view ext) {
    std::string name(data_file);
    const std::size_t n = name.size();
    // A final 2rr has its digit replaced before the extension is added: "x/2rr" with "abc" becomes
    // "x/Arr.abc". Other names just get the extension.
    if (n >= 3 && (ends_with(name, "2rr") || ends_with(name, "2RR"))) name[n - 3] = 'A';
    name += '.';
    name += ext;
    return name;
}

int make_companion_name(const char* data_file, const char* ext, char* out, std::size_t out_size) {
    if (!out || out_size == 0) return -1;
    // Cleared first so that a failed call leaves an empty string. A name that is too long is
    // stored cut and reported as -1.
    out[0] = '\0';
    if (!data_file || !ext) return -1;
    const std::string name = make_companion_name(std::string_view(data_file), std::string_view(ext));
    copy_bounded(out, out_size, name.data(), name.size());
    return name.size() < out_size ? 0 : -1;
}

// Undoes make_companion_name in place: "x/Arr.abc" with "abc" becomes "x/2rr". Returns 0 and
// leaves the name alone when the suffix is not there.
int strip_companion_suffix(char* name, const char* ext) {
    if (!name || !ext || !*ext) return 0;
    std::string e(ext);
    // Three spellings are accepted: as given, all upper case and with a capital first letter, so
    // "abc" also matches "ABC" and "Abc" but not "aBC".
    std::string up(e);
    for (char& c : up) c = upper(c);
    std::string cap(e);
    cap[0] = upper(cap[0]);
    const std::string_view s(name);
    const std::string* found = nullptr;
    for (const std::string* cand : {&e, &up, &cap}) {
        // The dot before the extension is required; a name that merely ends in the same letters is
        // left alone.
        if (s.size() >= cand->size() + 1 && ends_with(s, *cand) && s[s.size() - cand->size() - 1] == '.') {
            found = cand;
            break;
        }
    }
    if (!found) return 0;
    std::size_t len = s.size() - found->size() - 1;
    name[len] = '\0';
    // The two letters after the A must agree in case, as the names built above do.
    if (len >= 3 && (name[len - 3] == 'A' || name[len - 3] == 'a') &&
        ((name[len - 2] == 'r' && name[len - 1] == 'r') || (name[len - 2] == 'R' && name[len - 1] == 'R')))
        name[len - 3] = '2';
    return 1;
}

// Classifies a name by its ending: 1, 2, 4 and 8 are kinds of data files, 0 is something
// recognised as not being one, and 512 is a name no rule covers. Besides the text, it asks the
// file system whether the name is a directory, so the answer can depend on what exists and on the
// working directory.
int data_file_kind(std::string_view name_view) {
    const std::size_t cut = name_view.find_first_of("\r\n");
    if (cut != std::string_view::npos) name_view = name_view.substr(0, cut);
    if (name_view.empty()) return 0;
    const std::string name(name_view);
    if (path_is_directory(name.c_str()) == 1) return 0;
    std::string low(name);
    // The endings below are written in lower case, so "X/2RR" is compared as "X/2rr" and gives 2.
    lower_last_component(low);

    if (ends_with(low, "1r") || ends_with(low, "uv1")) return 1;
    if (ends_with(low, "2rr") || ends_with(low, "uv2") || ends_with(low, "dad")) return 2;
    if (ends_with(low, "1r.cpr") || ends_with(low, "arr.cpr")) return 0;
    if (ends_with(low, "3rrr")) return 4;
    if (ends_with(low, "4rrrr")) return 8;

    // The forms need four characters; without this check a shorter name would make substr start
    // before the text.
    if (low.size() >= 4) {
        const std::string_view l4 = std::string_view(low).substr(low.size() - 4);
        // ? stands for any character
        static constexpr const char* kForms[] = {".p?l", "?.pl", ".c?l", "?.hl", "?.jl", "?.vl", "?.ql", "?.fb"};
        for (const char* form : kForms) {
            bool match = true;
            // Position by position, with "?" accepting anything: ".p?l" takes ".pxl", and "?.pl"
            // takes "a.pl".
            for (int i = 0; i < 4; ++i)
                if (form[i] != '?' && form[i] != l4[i]) match = false;
            if (match) return 0;
        }
        static constexpr const char* kLast4[] = {"p256", "evel", "luta", "meta", "n2r1", "n2r2",
                                                 "proc", "outd", "p2r1", "p2r2", "acqu", ".txt"};
        for (const char* t : kLast4)
            if (l4 == t) return 0;
    }
    static constexpr const char* kEnds[] = {
        "dsp",    "dsp.hdr", "dsp_low", "dsp_high", "int",    "intgap", "intrng",  "intmg",
        "peaks",  "peak2p",  "proc2",   "proc3",    "procs",  "title",  "proc2s",  "proc3s",
        "acqu2",  "acqu3",   "acqus",   "acqu2s",   "acqu3s", "curdat2", "parm.txt", "meta.ext"};
    for (const char* t : kEnds)
        if (ends_with(low, t)) return 0;

    const std::size_t h = low.find(".h");
    // The letter must be followed by a digit, as in "a.h1"; the length test keeps the index inside
    // the string.
    if (h != std::string::npos && h + 2 < low.size() && low[h + 2] >= '0' && low[h + 2] <= '9') return 0;
    const std::size_t sdot = low.find(".s");
    if (sdot != std::string::npos && sdot + 2 < low.size() && low[sdot + 2] >= '0' && low[sdot + 2] <= '9') return 0;
    return 512;
}

int data_file_kind(char* name) {
    if (!name) return 0;
    // Cuts the caller's own string at the line end before classifying it, so the name is also
    // cleaned for later use.
    name[std::strcspn(name, "\r\n")] = '\0';
    return data_file_kind(std::string_view(name));
}

int is_db_path(const char* name) {
    return (name && std::strstr(name, "db:")) ? 1 : 0;
}

// Without exact, only the path side is lower-cased, so name must be passed in lower case to match.
int path_ends_with(const char* path, const char* name, int exact) {
    if (!path || !name) return 0;
    const std::size_t lp = std::strlen(path);
    const std::size_t ln = std::strlen(name);
    if (lp < ln) return 0;
    std::string end(path + lp - ln, ln);
    // Works on the cut-off tail, so lower-casing applies to the last component within those
    // characters.
    if (!exact) lower_last_component(end);
    return end == name ? 1 : 0;
}

int file_name_equals(const char* path, const char* name, int exact) {
    if (!path || !name) return 0;
    const char* part = path;
    // In a "db:" name the file part starts after the last blank, otherwise after the last
    // separator. When neither is found the whole string is compared.
    if (std::strstr(path, "db:")) {
        if (const char* blank = std::strrchr(path, ' ')) part = blank + 1;
    } else {
        for (const char* p = path; *p; ++p)
            if (is_sep(*p)) part = p + 1;
    }
    std::string file(part);
    if (!exact)
        for (char& c : file) c = lower(c);
    return file == name ? 1 : 0;
}

// Splits a reference such as "a.sdf:7" into the file "a.sdf" and the number 7. The outputs are
// written only when the marker is found, and each may be null.
int sdf_record_ref(const char* name, char* file_out, std::size_t file_out_size, int* number_out) {
    if (!name) return 0;
    const char* marker = std::strstr(name, ".sdf:");
    if (!marker) marker = std::strstr(name, ".SDF:");
    if (!marker) return 0;
    // The marker is five characters long, so the number starts right after the colon; without
    // digits it is 0.
    if (number_out) *number_out = int_at(marker + 5);
    // Adding 4 keeps ".sdf" in the file name but leaves out the colon.
    if (file_out) copy_bounded(file_out, file_out_size, name, static_cast<std::size_t>(marker - name) + 4);
    return 1;
}

// -------------------------------------------------------------------- paths

int path_equal(const char* a, const char* b) {
    // Compares upper-cased, normalised copies, so case does not matter and the arguments are not
    // modified.
    if (!a || !b) return 0;
    auto prepare = [](const char* s) {
        std::string p(s);
        for (char& c : p) c = upper(c);
        // Gives path_normalise a few spare bytes to work in.
        p.resize(p.size() + 4, '\0');
        path_normalise(p.data(), p.size());
        // std::string compares its full length, so the padding after the terminator has to go
        // before the comparison.
        p.resize(std::strlen(p.c_str()));
        return p;
    };
    return prepare(a) == prepare(b) ? 1 : 0;
}

// Only tells equal (0) from different (-1) and gives no sort order. Separators and colons are
// skipped on both sides, while letter case counts.
int path_compare(const char* a, const char* b) {
    if (!a || !b) return -1;
    auto skip = [](const char* p) {
        while (*p == ':' || *p == '/' || *p == '\\') ++p;
        return p;
    };
    for (;;) {
        // Both sides skip before each comparison, so trailing separators do not matter: "/a/b/"
        // equals "a/b".
        a = skip(a);
        b = skip(b);
        if (!*a && !*b) return 0;
        if (*a != *b) return -1;
        ++a;
        ++b;
    }
}

int path_is_relative(const char* path) {
    if (!path) return 0;
    if (is_sep(path[0])) return 0;
    // A drive prefix such as "C:" makes a path absolute, even without a separator after it.
    if (path[0] && path[1] == ':') return 0;
    return 1;
}

void path_collapse_separators(char* path) {
    if (!path || !*path) return;
    // The first character is kept without a test, so a leading double separator survives:
    // "//host//a" becomes "//host/a". Writing in place works because out does not run ahead of i.
    std::size_t out = 1;
    for (std::size_t i = 1; path[i]; ++i) {
        if (is_sep(path[i]) && is_sep(path[i + 1])) continue;
        path[out++] = path[i];
    }
    path[out] = '\0';
}

// Finds where to start showing a path in at most n characters, preferably at a separator. For
// "/data/run/file" and n = 8 the plain cut is 6, inside "run/file", and the result is 9, the start
// of "/file".
int path_tail_start(const char* path, int n) {
    if (!path || n < 0) return 0;
    const std::size_t len = std::strlen(path);
    // A path that fits is shown from its beginning.
    if (len <= static_cast<std::size_t>(n)) return 0;
    const std::size_t start = len - static_cast<std::size_t>(n);
    for (std::size_t i = start; i < len; ++i)
        if (is_sep(path[i])) return static_cast<int>(i);
    return static_cast<int>(start);
}

int path_array_find(const char* const* list, const char* path, int n) {
    if (!list || !path) return -1;
    // Runs backwards, so with duplicates the highest index is returned.
    for (int i = n - 1; i >= 0; --i)
        if (list[i] && path_equal(list[i], path)) return i;
    return -1;
}

// ------------------------------------------------------------------ strings

int str_length(const char* s) {
    return s ? static_cast<int>(std::strlen(s)) : 0;
}

const char* str_find(const char* s, const char* sub) {
    // Unlike strstr, an empty search text finds nothing.
    if (!s || !sub || !*s || !*sub) return nullptr;
    return std::strstr(s, sub);
}

char* str_find(char* s, const char* sub) {
    return const_cast<char*>(str_find(static_cast<const char*>(s), sub));
}

// Returns the number of characters stored, not the length of the source; null is copied as an
// empty string.
int str_copy_n(char* dst, const char* src, std::size_t size) {
    if (!dst || size == 0) return 0;
    if (!src) src = "";
    return static_cast<int>(copy_bounded(dst, size, src, std::strlen(src)));
}

int str_copy_n(char* dst, std::string_view src, std::size_t size) {
    if (!dst || size == 0) return 0;
    return static_cast<int>(copy_bounded(dst, size, src.data(), src.size()));
}

// Returns the new end of the text, so calls can be chained, though the caller has to reduce the
// size by what is already used.
char* str_append_n(char* dst, std::size_t dst_size, const char* src, int n) {
    if (!dst || dst_size == 0) return dst;
    std::size_t len = strnlen(dst, dst_size);
    // No terminator was found within the buffer, so its last byte becomes one before anything is
    // appended.
    if (len >= dst_size) {
        len = dst_size - 1;
        dst[len] = '\0';
    }
    if (!src || n < 1) return dst + len;
    std::size_t add = strnlen(src, static_cast<std::size_t>(n));
    // Limits the addition to the free room: "abcde" in 8 bytes has room for 2 more, so appending
    // "xyz" gives "abcdexy".
    add = std::min(add, dst_size - 1 - len);
    std::memmove(dst + len, src, add);
    dst[len + add] = '\0';
    return dst + len + add;
}

// Returns the length of the source line even when the copy was cut, so a result of dst_size or
// more tells the caller that text was lost.
int str_copy_upper_line(char* dst, std::size_t dst_size, const char* src) {
    if (!src) src = "";
    const std::size_t len = line_length(src);
    const std::size_t n = copy_bounded(dst, dst_size, src, len);
    for (std::size_t i = 0; i < n; ++i) dst[i] = upper(dst[i]);
    return static_cast<int>(len);
}

int str_copy_capitalized_line(char* dst, std::size_t dst_size, const char* src) {
    if (!src) src = "";
    const std::size_t len = line_length(src);
    const std::size_t n = copy_bounded(dst, dst_size, src, len);
    if (n > 0) dst[0] = upper(dst[0]);
    return static_cast<int>(len);
}

int copy_line_lower_filename(char* dst, std::size_t dst_size, const char* src) {
    if (!src) src = "";
    const std::size_t len = line_length(src);
    // The line is built in a separate string first, so dst may be the same buffer as src.
    std::string line = line_lower_filename(src);
    copy_bounded(dst, dst_size, line.data(), line.size());
    return static_cast<int>(len);
}

void str_pad_blanks(char* s, std::size_t size, int width) {
    if (!s || size == 0) return;
    std::size_t len = strnlen(s, size);
    // An empty string stays empty, and one without a terminator inside the buffer is left alone.
    if (len == 0 || len >= size) return;
    while (static_cast<int>(len) < width && len + 1 < size) s[len++] = ' ';
    s[len] = '\0';
}

void str_pad_blanks(std::string& s, int width) {
    // Empty strings are left as they are, and a string longer than width is not shortened.
    if (s.empty() || width < 0) return;
    if (s.size() < static_cast<std::size_t>(width)) s.resize(static_cast<std::size_t>(width), ' ');
}

namespace {

// Every buffer in the list must have capacity bytes. The padding stops one byte short of that to
// leave room for the terminator, even when width is larger.
void pad_buffers(char* const* list, std::size_t count, std::size_t width, std::size_t capacity) {
    if (capacity == 0) return;
    for (std::size_t i = 0; i < count; ++i) {
        char* s = list[i];
        if (!s) continue;
        std::size_t len = strnlen(s, capacity);
        if (len >= capacity) continue;
        while (len < width && len + 1 < capacity) s[len++] = ' ';
        s[len] = '\0';
    }
}

}  // namespace

// The list ends at a null pointer. The width is the longest text plus two blanks, which leaves a
// gap between columns: "ab" and "abcd" both become six characters.
void str_list_pad(char* const* list, std::size_t capacity) {
    if (!list) return;
    std::size_t n = 0;
    std::size_t longest = 0;
    for (; list[n]; ++n) longest = std::max(longest, strnlen(list[n], capacity));
    pad_buffers(list, n, longest + 2, capacity);
}

void str_list_pad(std::span<std::string> list) {
    std::size_t longest = 0;
    for (const auto& s : list) longest = std::max(longest, s.size());
    for (auto& s : list) s.resize(longest + 2, ' ');
}

int str_array_max_length(const char* const* list, int n) {
    if (!list) return 0;
    int longest = 0;
    for (int i = 0; i < n; ++i) longest = std::max(longest, str_length(list[i]));
    return longest;
}

// Pads to exactly the longest text, without the gap of str_list_pad, and takes a count instead of
// a null end, so null entries are allowed.
void str_array_pad(char* const* list, int n, std::size_t capacity) {
    if (!list || n < 1) return;
    const int longest = str_array_max_length(list, n);
    pad_buffers(list, static_cast<std::size_t>(n), static_cast<std::size_t>(longest), capacity);
}

void str_array_pad(std::span<std::string> list) {
    std::size_t longest = 0;
    for (const auto& s : list) longest = std::max(longest, s.size());
    for (auto& s : list) s.resize(longest, ' ');
}

int str_array_find(const char* const* list, const char* s, int n) {
    if (!list || !s) return -1;
    // The last equal entry wins when the list has duplicates.
    for (int i = n - 1; i >= 0; --i)
        if (list[i] && std::strcmp(list[i], s) == 0) return i;
    return -1;
}

int str_array_find_containing(const char* const* list, const char* s, int n) {
    // An empty text is refused because it would be contained in every entry.
    if (!list || !s || !*s) return -1;
    for (int i = n - 1; i >= 0; --i)
        if (list[i] && std::strstr(list[i], s)) return i;
    return -1;
}

void str_replace_char(char* s, char from, char to) {
    if (!s) return;
    for (; *s; ++s)
        if (*s == from) *s = to;
}

int str_count_char(const char* s, char c) {
    if (!s) return 0;
    int n = 0;
    for (; *s; ++s)
        if (*s == c) ++n;
    return n;
}

int str_has_letter(const char* s) {
    if (!s) return 0;
    for (; *s; ++s) {
        const auto c = static_cast<unsigned char>(*s);
        // The range runs from "A" to "z" and so includes the six characters between "Z" and "a",
        // among them the underscore. search_pattern_kind depends on this test to tell text from
        // numbers.
        if (c >= 65 && c <= 122) return 1;
    }
    return 0;
}

int name_has_letter(const char* s) { return str_has_letter(s); }

int str_has_alnum(const char* s) {
    if (!s) return 0;
    for (; *s; ++s) {
        const auto c = static_cast<unsigned char>(*s);
        if ((c >= 65 && c <= 122) || (c >= '0' && c <= '9')) return 1;
    }
    return 0;
}

// Checks the characters, not the form: at least one digit is needed, and signs, points and blanks
// may stand anywhere. "1e5" is refused because of the letter.
int str_is_number(const char* s) {
    if (!s) return 0;
    bool digit = false;
    for (; *s; ++s) {
        const char c = *s;
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != ' ' && c != '+' && c != '-' && c != '.')
            return 0;
    }
    return digit ? 1 : 0;
}

int str_has_invalid_name_char(const char* s) {
    if (!s) return 0;
    for (; *s; ++s) {
        const auto c = static_cast<unsigned char>(*s);
        // The upper limit rejects braces, the bar, the tilde and every byte above 127. A blank is
        // allowed, since only codes below it are refused.
        if (c == '+' || c == '?' || c == '`' || c == '[' || c == ']' || c == '*' || c < ' ' || c > 'z')
            return 1;
    }
    return 0;
}

int str_has_blank_or_control(const char* s) {
    if (!s) return 0;
    // Codes up to 32 are control characters and the blank; the cast keeps bytes above 127 from
    // counting as negative.
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) < 33) return 1;
    return 0;
}

int is_number_char(int c) {
    return ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') ? 1 : 0;
}

void common_prefix(const char* a, const char* b, char* out, std::size_t out_size) {
    if (!out || out_size == 0) return;
    if (!a || !b) {
        out[0] = '\0';
        return;
    }
    std::size_t n = 0;
    while (a[n] && a[n] == b[n]) ++n;
    copy_bounded(out, out_size, a, n);
}

// Starts with the whole first text and can only shrink: "run1", "run2" and "run10" leave "run". A
// null entry counts as empty and reduces the prefix to nothing.
void common_prefix_list(const char* const* list, int n, char* out, std::size_t out_size) {
    if (!out || out_size == 0) return;
    out[0] = '\0';
    if (!list || n < 1 || !list[0]) return;
    std::size_t len = std::strlen(list[0]);
    for (int i = 1; i < n; ++i) {
        const char* s = list[i] ? list[i] : "";
        std::size_t k = 0;
        while (k < len && s[k] == list[0][k]) ++k;
        len = k;
    }
    copy_bounded(out, out_size, list[0], len);
}

// Joins the numbers with single blanks, as in "3 -1 7". When the buffer is too small the text is
// cut at the limit, possibly inside a number.
void int_array_to_string(const std::int32_t* values, int n, char* out, std::size_t out_size) {
    if (!out || out_size == 0) return;
    std::string text;
    for (int i = 0; values && i < n; ++i) {
        if (i) text += ' ';
        text += std::to_string(values[i]);
    }
    copy_bounded(out, out_size, text.data(), text.size());
}

// Takes one line from *cursor and moves the cursor past its line feed. The result is 0 only at the
// end of the text, so it can drive a loop.
int text_next_line(char* dst, int size, const char** cursor) {
    if (dst && size > 0) dst[0] = '\0';
    if (!cursor || !*cursor || !**cursor) return 0;
    const char* p = *cursor;
    std::size_t len = 0;
    while (p[len] && p[len] != '\n') ++len;
    *cursor = p[len] == '\n' ? p + len + 1 : p + len;
    std::size_t keep = len;
    // Removes the carriage return of a CR LF line end from the copy; the cursor has already passed
    // it.
    if (keep > 0 && p[keep - 1] == '\r') --keep;
    std::size_t copied = 0;
    if (dst && size > 0) {
        // At most size - 2 characters are kept, so a buffer of 10 takes 8. The rest of a longer
        // line is skipped, not returned by the next call.
        const std::size_t room = size >= 2 ? static_cast<std::size_t>(size - 2) : 0;
        copied = copy_bounded(dst, static_cast<std::size_t>(size), p, std::min(keep, room));
    }
    // An empty line returns 1 instead of 0 so that it is not mistaken for the end; dst shows which
    // case it is.
    return copied > 0 ? static_cast<int>(copied) : 1;
}

// Copies the text into buffer and cuts it there, so the returned pointers are valid only as long
// as the buffer. Text beyond the buffer size is lost.
int text_split_lines(char** lines_out, const char* text, char* buffer, int size, int max) {
    if (!buffer || size < 1) return 0;
    if (!text) text = "";
    copy_bounded(buffer, static_cast<std::size_t>(size), text, std::strlen(text));
    int count = 0;
    // Stops counting at max, so the result does not exceed the number of pointers stored.
    // lines_out may be null when only the count is wanted.
    auto record = [&](char* line) {
        if (count < max) {
            if (lines_out) lines_out[count] = line;
            ++count;
        }
    };
    // The first entry is the buffer start, even when the text is empty or begins with a line end.
    record(buffer);
    for (char* p = buffer; *p;) {
        // A run of line ends is treated as one break, so blank lines give no entries: "a\n\nb"
        // yields "a" and "b".
        if (*p == '\n' || *p == '\r') {
            while (*p == '\n' || *p == '\r') *p++ = '\0';
            if (*p) record(p);
        } else {
            ++p;
        }
    }
    return count;
}

// ------------------------------------------------------------------- memory

void copy_bytes(const void* src, void* dst, std::size_t n) {
    // The source comes first, the reverse of memmove. Overlapping ranges are allowed.
    if (!src || !dst || n == 0) return;
    std::memmove(dst, src, n);
}

void fill_words(std::int32_t* p, std::size_t n, std::int32_t value) {
    if (!p) return;
    std::fill(p, p + n, value);
}

void fill_memory(void* p, std::size_t bytes, std::int32_t value) {
    if (!p || bytes == 0) return;
    // An address not aligned to 4 is filled bytewise with the low byte of value. Only values made
    // of four equal bytes, such as 0 and -1, give the same words on both paths.
    if (reinterpret_cast<std::uintptr_t>(p) % 4 != 0) {
        std::memset(p, value, bytes);
        return;
    }
    fill_words(static_cast<std::int32_t*>(p), bytes / 4, value);
}

// Transposes in place through a full copy; afterwards the matrix has cols rows of length rows. In
// a 2 x 3 matrix, element (0, 2) moves from index 2 to 2 * 2 + 0 = 4.
int matrix_transpose_int(std::int32_t* m, int rows, int cols) {
    if (!m || rows < 1 || cols < 1) return 0;
    const auto r = static_cast<std::size_t>(rows);
    const auto c = static_cast<std::size_t>(cols);
    std::vector<std::int32_t> copy;
    try {
        copy.assign(m, m + r * c);
    } catch (const std::bad_alloc&) {
        // The copy is made before any element is written, so on failure the matrix is unchanged.
        return -1;
    }
    for (std::size_t i = 0; i < r; ++i)
        for (std::size_t j = 0; j < c; ++j) m[j * r + i] = copy[i * c + j];
    return 0;
}

// ---------------------------------------------------- arrays and statistics

void int_array_min_max(const std::int32_t* a, std::int32_t* min, std::int32_t* max, int n) {
    // With no elements the outputs are left untouched, so the caller should preset them.
    if (!a || n < 1) return;
    const auto [lo, hi] = std::minmax_element(a, a + n);
    if (min) *min = *lo;
    if (max) *max = *hi;
}

void float_array_min_max(const float* a, float* min, float* max, int n) {
    if (!a || n < 1) return;
    float lo = a[0], hi = a[0];
    // A NaN loses these comparisons and is passed over, unless it is the first element, which then
    // stays the result.
    for (int i = 1; i < n; ++i) {
        lo = std::min(lo, a[i]);
        hi = std::max(hi, a[i]);
    }
    if (min) *min = lo;
    if (max) *max = hi;
}

void double_array_min_max(const double* a, double* min, double* max, int n) {
    if (!a || n < 1) return;
    double lo = a[0], hi = a[0];
    for (int i = 1; i < n; ++i) {
        lo = std::min(lo, a[i]);
        hi = std::max(hi, a[i]);
    }
    if (min) *min = lo;
    if (max) *max = hi;
}

std::int32_t int_array_max(const std::int32_t* a, int n) {
    // The smallest int stands for "no elements" and cannot be told from an array that really holds
    // it as its maximum.
    if (!a || n < 1) return INT32_MIN;
    return *std::max_element(a, a + n);
}

double double_array_max(const double* a, int n) {
    if (!a || n < 1) return DBL_MIN;
    double hi = a[0];
    for (int i = 1; i < n; ++i) hi = std::max(hi, a[i]);
    return hi;
}

double double_array_min(const double* a, int n) {
    if (!a || n < 1) return DBL_MAX;
    double lo = a[0];
    for (int i = 1; i < n; ++i) lo = std::min(lo, a[i]);
    return lo;
}

// Summing in double avoids the overflow an int sum would have, and stays exact up to 2^53.
double int_array_sum(const std::int32_t* a, int n) {
    double sum = 0.0;
    for (int i = 0; a && i < n; ++i) sum += a[i];
    return sum;
}

double double_array_sum(const double* a, int n) {
    double sum = 0.0;
    for (int i = 0; a && i < n; ++i) sum += a[i];
    return sum;
}

void double_array_normalize_max(double* a, int n) {
    if (!a || n < 1) return;
    // Scales by the largest signed value, not the largest magnitude: 2, 4, -8 becomes 0.5, 1, -2.
    const double hi = double_array_max(a, n);
    // A maximum of 0 cannot be divided by, so the values stay as they are.
    if (hi == 0.0) return;
    for (int i = 0; i < n; ++i) a[i] /= hi;
}

void double_array_step_range(const double* a, double* min, double* max, int n) {
    double lo = DBL_MAX, hi = DBL_MIN;
    for (int i = 1; a && i < n; ++i) {
        // The absolute difference makes rising and falling arrays equal: 1, 3, 4 has a smallest
        // step of 1 and a largest of 2.
        const double d = std::fabs(a[i] - a[i - 1]);
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    if (min) *min = lo;
    if (max) *max = hi;
}

double int_array_stddev(const std::int32_t* a, int n) {
    if (!a || n < 1) return 0.0;
    const double mean = int_array_sum(a, n) / n;
    double sq = 0.0;
    for (int i = 0; i < n; ++i) sq += (a[i] - mean) * (a[i] - mean);
    // Divides by n, not n - 1, so this is the deviation of the whole set: 1 and 3 give 1, and a
    // single value gives 0.
    return std::sqrt(sq / n);
}

double double_array_stddev(const double* a, int n, double* mean_out) {
    // Set first so that an empty array reports a mean of 0.
    if (mean_out) *mean_out = 0.0;
    if (!a || n < 1) return 0.0;
    const double mean = double_array_sum(a, n) / n;
    double sq = 0.0;
    for (int i = 0; i < n; ++i) sq += (a[i] - mean) * (a[i] - mean);
    if (mean_out) *mean_out = mean;
    return std::sqrt(sq / n);
}

// Every value, taken relative to the maximum, must reach f in magnitude: 2 and 4 pass with f =
// 0.5. An empty array passes, while a maximum of 0 fails.
int double_array_all_above(const double* a, int n, double f) {
    if (!a || n < 1) return 1;
    const double hi = double_array_max(a, n);
    if (hi == 0.0) return 0;
    // Written as a negated >= so that a NaN also fails.
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(a[i] / hi) >= f)) return 0;
    return 1;
}

double int_array_noise_level(const std::int32_t* a, int n, double f) {
    if (!a) return 0.0;
    if (n < 1) return a[0];
    const double mean = int_array_sum(a, n) / n;
    // The level lies f standard deviations above the mean: for 1 and 3 with f = 3 it is 2 + 3 * 1
    // = 5.
    return mean + f * int_array_stddev(a, n);
}

int int_array_unique(const std::int32_t* a, int n, std::int32_t* out) {
    if (!a || !out || n < 1) return 0;
    std::unordered_set<std::int32_t> seen;
    int count = 0;
    // insert reports whether the value is new, so the first appearance is kept in order: 5, 2, 5
    // gives 5, 2. out needs room for n values when there are no duplicates.
    for (int i = 0; i < n; ++i)
        if (seen.insert(a[i]).second) out[count++] = a[i];
    return count;
}

int int_list_contains(const std::int32_t* list, std::int32_t v) {
    if (!list) return 0;
    // Any negative value ends the list, so a list without one would be read past its end, and a
    // negative v is not found.
    for (; *list >= 0; ++list)
        if (*list == v) return 1;
    return 0;
}

// Gives a power of ten two places below the leading digit count, but at least 1: 350 has three
// digits, so 1000 / 100 = 10, and 12345 gives 1000.
void decimal_scale_step(double v, double* step) {
    if (!step) return;
    const double a = std::fabs(v);
    // The negated comparison also catches NaN, and the second test keeps infinity out of the digit
    // loop, which would not end.
    if (!(a > 10.0) || !std::isfinite(a)) {
        *step = 1.0;
        return;
    }
    int digits = 0;
    for (double x = std::floor(a); x >= 1.0; x = std::floor(x / 10.0)) ++digits;
    double p = std::pow(10.0, digits);
    if (p > 10.0) p /= 100.0;
    *step = p;
}

// ---------------------------------------------- peak-picking neighbourhoods

void neighbour_offsets_5x5(std::int32_t* offsets, std::int32_t* rows_off, std::int32_t* cols_off, int r) {
    // Ordered from the inside out: the centre, the 8 direct neighbours, then the 16 cells of the
    // outer ring. A search that takes the first hit therefore prefers points near the centre.
    static constexpr int kDxDy[25][2] = {
        {0, 0},   {-1, 0},  {-1, -1}, {0, -1},  {1, -1}, {1, 0},   {1, 1},  {0, 1},  {-1, 1},
        {-2, 0},  {-2, -1}, {-2, -2}, {-1, -2}, {0, -2}, {1, -2},  {2, -2}, {2, -1}, {2, 0},
        {2, 1},   {2, 2},   {1, 2},   {0, 2},   {-1, 2}, {-2, 2},  {-2, 1},
    };
    for (int k = 0; k < 25; ++k) {
        const int dx = kDxDy[k][0];
        const int dy = kDxDy[k][1];
        // r is the row length of the map: dy = 1 and dx = -1 with r = 100 gives 99.
        if (offsets) offsets[k] = dy * r + dx;
        if (rows_off) rows_off[k] = dy;
        if (cols_off) cols_off[k] = dx;
    }
    // offsets needs 26 places because of the end mark; the row and column lists need 25.
    if (offsets) offsets[25] = kOffsetListEnd;
}

// offsets must hold (2 * radius + 1)^3 + 1 values when the centre is included, 28 for radius 1.
// The returned count leaves out the end mark, which t1 to t3 do not get.
int neighbour_offsets_cube(std::int32_t* offsets, int radius, std::int32_t* t1, std::int32_t* t2,
                           std::int32_t* t3, int rows_per_plane, int row_length, int with_centre) {
    if (!offsets) return 0;
    if (radius < 0) radius = 0;
    int k = 0;
    auto put = [&](int dz, int dy, int dx) {
        // A plane is rows_per_plane * row_length cells: with 10 rows of 20, one plane up and one
        // cell back is 200 - 1 = 199.
        offsets[k] = dz * rows_per_plane * row_length + dy * row_length + dx;
        if (t1) t1[k] = dz;
        if (t2) t2[k] = dy;
        if (t3) t3[k] = dx;
        ++k;
    };
    // The centre is put first and left out of the loops, so it cannot appear twice.
    if (with_centre) put(0, 0, 0);
    for (int dz = -radius; dz <= radius; ++dz)
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (dz || dy || dx) put(dz, dy, dx);
    offsets[k] = kOffsetListEnd;
    return k;
}

// The offsets are followed without a bounds check, so the point must lie far enough from the map's
// edges for all of them.
int is_local_max(const std::int32_t* point, const std::int32_t* offsets) {
    if (!point || !offsets) return 0;
    for (; *offsets != kOffsetListEnd; ++offsets) {
        if (*offsets == 0) continue;  // the point itself
        // Strictly greater, so no point of a flat top with equal neighbours counts as a maximum.
        if (!(point[0] > point[*offsets])) return 0;
    }
    return 1;
}

int is_local_min(const std::int32_t* point, const std::int32_t* offsets) {
    if (!point || !offsets) return 0;
    for (; *offsets != kOffsetListEnd; ++offsets) {
        if (*offsets == 0) continue;
        if (!(point[0] < point[*offsets])) return 0;
    }
    return 1;
}

// Returns the position in the candidate list, not the offset, so the caller can look up the
// matching row and column lists. The order of the candidates decides which extremum wins.
int find_first_extremum(const std::int32_t* point, const std::int32_t* candidates,
                        const std::int32_t* neighbours) {
    if (!point || !candidates || !neighbours) return -1;
    for (int k = 0; candidates[k] != kOffsetListEnd; ++k) {
        const std::int32_t* p = point + candidates[k];
        // Positive points must be maxima and negative ones minima; a point with value 0 is passed
        // over.
        if (*p > 0 && is_local_max(p, neighbours)) return k;
        if (*p < 0 && is_local_min(p, neighbours)) return k;
    }
    return -1;
}

// Measures the run of non-zero cells through one point, along its row and its column only, not the
// whole outline of the region.
void segment_extent(const std::int32_t* map, int rows, int row_length, int row, int col,
                    double* row_lo, double* row_hi, double* col_lo, double* col_hi) {
    int s_left = 0, s_right = 0, s_up = 0, s_down = 0;
    // A point outside the map, or no map, leaves all four counts at 0, and the result is the
    // extent of one cell.
    if (map && row >= 0 && row < rows && col >= 0 && col < row_length) {
        auto at = [&](int r, int c) {
            return map[static_cast<std::size_t>(r) * static_cast<std::size_t>(row_length) + static_cast<std::size_t>(c)];
        };
        while (col - s_left - 1 >= 0 && at(row, col - s_left - 1) != 0) ++s_left;
        while (col + s_right + 1 < row_length && at(row, col + s_right + 1) != 0) ++s_right;
        while (row - s_up - 1 >= 0 && at(row - s_up - 1, col) != 0) ++s_up;
        while (row + s_down + 1 < rows && at(row + s_down + 1, col) != 0) ++s_down;
    }
    // Limits are cell edges in 1-based coordinates, hence + 1 and the half: column index 4 with
    // one filled cell to the left and two to the right gives 3.5 to 7.5.
    if (col_lo) *col_lo = col + 1 - s_left - 0.5;
    if (col_hi) *col_hi = col + 1 + s_right + 0.5;
    if (row_lo) *row_lo = row + 1 - s_up - 0.5;
    if (row_hi) *row_hi = row + 1 + s_down + 0.5;
}

// ---------------------------------------------------------- search patterns

int search_pattern_kind(char* pattern) {
    if (!pattern || !*pattern) return kSearchAny;
    if (!std::strcmp(pattern, "*") || !std::strcmp(pattern, "any") || !std::strcmp(pattern, "all"))
        return kSearchAny;
    if (!std::strcmp(pattern, "1d") || !std::strcmp(pattern, "1D")) {
        // Three bytes copy the terminator too; the replacement has the same length as the
        // original, so it fits.
        std::memcpy(pattern, "1r", 3);
        return kSearch1D;
    }
    if (!std::strcmp(pattern, "2d") || !std::strcmp(pattern, "2D")) {
        std::memcpy(pattern, "rr", 3);
        return kSearch2D;
    }
    const int stars = str_count_char(pattern, '*');
    // Two or more stars, as in "*abc*", mean the text may stand anywhere.
    if (stars >= 2) return kSearchContains;
    if (stars == 1) {
        const std::size_t len = std::strlen(pattern);
        // A star stands for the part that may vary, so "*abc" asks for the ending and "abc*" for
        // the beginning.
        if (pattern[0] == '*') return kSearchEndsWith;
        if (pattern[len - 1] == '*') return kSearchStartsWith;
        return kSearchContains;
    }
    // Without a star, a letter makes the pattern a text; digits, ranges such as "2..5" and
    // comparisons such as ">=3" are numeric.
    if (str_has_letter(pattern)) return kSearchText;
    return kSearchNumeric;
}

int search_value_matches(const char* value, const char* pattern, int exact) {
    if (!value || !pattern) return 0;
    std::string v, p;
    if (exact) {
        v = value;
        p = pattern;
    } else {
        // Lower-cases the last path component of both sides only, so directory names still have to
        // match in case. Both are also cut at the first line end.
        v = line_lower_filename(value);
        p = line_lower_filename(pattern);
    }
    // Works on the local copy p, so the caller's pattern stays as it is.
    const int kind = search_pattern_kind(p.data());
    p.resize(std::strlen(p.c_str()));
    switch (kind) {
    case kSearchText:
        return v == p ? 1 : 0;
    case kSearchContains:
    case kSearchEndsWith:
    case kSearchStartsWith: {
        // Takes the text between the stars: in "*abc*" it runs from 1 to 4. A pattern of stars
        // alone has no text and does not match.
        const std::size_t b = p.find_first_not_of('*');
        if (b == std::string::npos) return 0;
        const std::size_t e = p.find('*', b);
        const std::string core = p.substr(b, e == std::string::npos ? std::string::npos : e - b);
        if (core.empty()) return 0;
        if (kind == kSearchContains) return v.find(core) != std::string::npos ? 1 : 0;
        if (kind == kSearchStartsWith) return v.compare(0, core.size(), core) == 0 ? 1 : 0;
        // ends with: some occurrence of the core is followed by the end of
        // the value (or a line-end control character)
        for (std::size_t at = v.find(core); at != std::string::npos; at = v.find(core, at + 1)) {
            const std::size_t after = at + core.size();
            if (after >= v.size() || static_cast<unsigned char>(v[after]) <= 10) return 1;
        }
        return 0;
    }
    case kSearchAny:
        return 1;
    case kSearchNumeric: {
        // A value without a readable number counts as 0.
        const double x = read_number(v.c_str());
        const char* ps = p.c_str();
        // The range includes both ends, and its limits may come in either order: "5..2" is read as
        // 2 to 5.
        if (const char* dots = std::strstr(ps, "..")) {
            double lo = read_number(ps);
            double hi = read_number(dots + 2);
            if (hi < lo) std::swap(lo, hi);
            return (lo <= x && x <= hi) ? 1 : 0;
        }
        // The two-character operators must be tested before the single ones: ">=5" also contains
        // ">", and the "=5" left after it would read as 0.
        if (const char* op = std::strstr(ps, ">=")) return x >= read_number(op + 2) ? 1 : 0;
        if (const char* op = std::strstr(ps, "<=")) return x <= read_number(op + 2) ? 1 : 0;
        if (const char* op = std::strchr(ps, '>')) return x > read_number(op + 1) ? 1 : 0;
        if (const char* op = std::strchr(ps, '<')) return x < read_number(op + 1) ? 1 : 0;
        return x == read_number(ps) ? 1 : 0;
    }
    default:
        return 0;
    }
}

// ---------------------------------------------- numbers, time and processes

int power_of_two_exponent(int v) {
    if (v < 1) return 0;
    int n = 0;
    while (!(v & 1)) {
        v >>= 1;
        ++n;
    }
    return n;
}

int next_power_of_two(int v) {
    if (v < 1) return 1;
    // Larger values are capped at 2^30, since doubling p once more would overflow int.
    if (v > 0x40000000) return 0x40000000;
    int p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Gives 1 for n below 2, is exact only while the product fits 53 bits, and becomes infinite above
// 170.
double factorial(int n) {
    double f = 1.0;
    for (int i = 2; i <= n; ++i) f *= i;
    return f;
}

double binomial(int n, int k) {
    if (k < 0 || k > n) return 0.0;
    if (k == 0 || k == n) return 1.0;
    // Cancelling the larger factorial keeps the products short: for 5 over 2, m is 3, the
    // numerator 4 * 5 = 20, and 20 / 2! = 10.
    const int m = std::max(k, n - k);
    double num = 1.0;
    for (int i = m + 1; i <= n; ++i) num *= i;
    return num / factorial(n - m);
}

namespace {
// Starting at 1 makes an unseeded run give the same sequence as random_seed(1).
std::uint32_t g_random_state = 1;
std::clock_t g_stopwatch = 0;
}  // namespace

void random_seed(unsigned s) { g_random_state = s; }

double random_unit() {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. All callers share the
    // one state, so calls elsewhere shift the sequence.
    g_random_state = g_random_state * 214013u + 2531011u;
    // Takes 15 bits from the upper half, so there are 32768 possible results and both 0 and 1 can
    // occur. From state 1 the new state is 2745024, value 41 and the result about 0.00125.
    const unsigned value = (g_random_state >> 16) & 0x7fffu;
    return value / 32767.0;
}

void sleep_seconds(int n) {
    if (n > 0) std::this_thread::sleep_for(std::chrono::seconds(n));
}

// clock measures processor time, so time spent sleeping or waiting does not show up in the printed
// seconds.
void stopwatch_start() { g_stopwatch = std::clock(); }

void stopwatch_print(std::FILE* stream, const char* label) {
    const double seconds = static_cast<double>(std::clock() - g_stopwatch) / CLOCKS_PER_SEC;
    std::fprintf(stream ? stream : stdout, "%-40s %6.2f s\n", label ? label : "", seconds);
}

// Returns true when at least one character was read, which separates an empty line from the end of
// the file. A last line without a line feed is still delivered; line must not be null.
bool read_text_line(std::FILE* f, std::string* line) {
    line->clear();
    if (!f) return false;
    int c = 0;
    bool any = false;
    while ((c = std::getc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        line->push_back(static_cast<char>(c));
    }
    // Removes a single carriage return at the end only; others inside the line stay.
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return any;
}

// The limits are tested before the cast because converting NaN or an out-of-range double is
// undefined.
std::int32_t truncate_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
    // The sum is formed in 64 bits, where two 32-bit values cannot overflow, and then limited:
    // INT32_MAX + 1 stays INT32_MAX.
    const std::int64_t s = static_cast<std::int64_t>(a) + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, INT32_MIN, INT32_MAX));
}
